// Fetching through the entry points: every fetch type, bound and unbound columns in their
// delivered forms, pieces, memos, outer rows, the corpus tables, and refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "krdbf/frame/connection.h"
#include "krdbf/frame/entry_guard.h"
#include "krdbf/frame/entry_points.h"
#include "krdbf/frame/statement.h"
#include "krdbf/messages.h"
#include "krdbf/storage/memo_file.h"
#include "krdbf/storage/table_test_fixture.h"
#include "platform/ui.h"

namespace krdbf {
namespace {

using storage::testing::TableBytes;

// Each test gets a fresh PEOPLE table and a connection. SetUp writes the table's bytes itself, so
// every expected row, count and packed value below can be worked out from the record number. Tests
// go through Prepare, fetch with DbFetch and read a column with Text or DbGetData.
class FetchTest : public storage::testing::TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        std::vector<std::string> records;
        for (int number = 1; number <= 25; ++number) {
            std::string name = "Name" + std::to_string(number);
            name.resize(25, ' ');
            std::string amount = std::to_string(number) + ".50";
            // Numeric fields are right-aligned: "1.50" gets four blanks in front, "25.50" three,
            // so both fill the 8 bytes of AMOUNT.
            amount.insert(0, 8 - amount.size(), ' ');
            // The first byte is the deletion mark, then the fields follow without separators.
            // Record 13 carries "*", so Name14 is the 13th live row, and even numbers hold a true
            // OK.
            records.push_back((number == 13 ? "*" : " ") + name + amount + "19990131" +
                              (number % 2 == 0 ? "T" : "N"));
        }
        WriteHostFile(
            "PEOPLE.DBF",
            TableBytes({{"NAME", 'C', 25}, {"AMOUNT", 'N', 8, 2}, {"DAY", 'D', 8}, {"OK", 'L', 1}},
                       records));
        ConnectOptions options;
        options.defaults = kOptRecordLocking;
        connection_ = CreateConnection(options);
        ASSERT_NE(connection_, nullptr);
    }

    void TearDown() override {
        // Closing the connection comes before the base teardown, as most tests leave their
        // statements open.
        CloseConnection(connection_);
        TableTest::TearDown();
    }

    // EXPECT is used because ASSERT cannot return from a function that gives back a value; after a
    // failure the test goes on with whatever handle it has.
    DBHANDLE Prepare(const char* text) {
        DBHANDLE statement = 0;
        EXPECT_EQ(DbPrepare(connection_->handle, text, &statement), kResultOk) << text;
        EXPECT_EQ(DbExecute(statement), kResultOk);
        return statement;
    }

    // The current row's text column as delivered (or "<null>").
    std::string Text(DBHANDLE statement, int16_t column) {
        // Meant for values that fit whole in 300 bytes: -2 is the only negative length handled
        // here, not the -1 of a partial piece.
        char buffer[300];
        int32_t length = sizeof buffer;
        EXPECT_EQ(DbGetData(statement, column, buffer, &length), kResultOk);
        return length == -2 ? "<null>" : std::string(buffer, static_cast<size_t>(length));
    }

    Connection* connection_ = nullptr;
};

TEST_F(FetchTest, EveryFetchTypeMovesAsItSays) {
    const DBHANDLE statement = Prepare("SELECT NAME FROM people");

    struct Case {
        int16_t type;
        int32_t argument;
        int16_t result;
        const char* name;  // the row's name, trimmed; "" when none
    };

    // The cases share one cursor, so their order matters. Over 24 live rows, type 6 with 5 goes
    // from row 12 to row 17, which is Name18, and -3 then gives row 14, Name15. Absolute row 0
    // leaves the cursor before the first row, so the next fetch gives Name1 and the one before
    // that has no data.
    const Case cases[] = {
        {1, 0, 0, "Name1"},  {1, 0, 0, "Name2"},  {2, 0, 0, "Name1"},  {5, 12, 0, "Name12"},
        {1, 0, 0, "Name14"}, {4, 0, 0, "Name12"}, {6, 5, 0, "Name18"}, {6, -3, 0, "Name15"},
        {3, 0, 0, "Name25"}, {1, 0, -5, ""},      {5, 30, -5, ""},     {5, 24, 0, "Name25"},
        {5, 0, -5, ""},      {1, 0, 0, "Name1"},  {4, 0, -5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.argument));
        // Starts at a value no fetch reports, so a call that leaves it unset fails the check.
        int32_t found = 7;
        ASSERT_EQ(DbFetch(statement, c.type, c.argument, &found), c.result);
        EXPECT_EQ(found, c.result == 0 ? 1 : 0);
        if (c.result == 0) {
            std::string name = Text(statement, 1);
            name.erase(name.find_last_not_of(' ') + 1);
            EXPECT_EQ(name, c.name);
        }
    }
    EXPECT_EQ(DbCount(statement), 24);  // record 13 is marked deleted
    EXPECT_EQ(DbFetch(statement, 9, 0, nullptr), kResultBadFetchType);
}

TEST_F(FetchTest, BoundAndUnboundColumnsComeInTheirDeliveredForms) {
    const DBHANDLE statement = Prepare("SELECT NAME, AMOUNT, DAY, OK FROM people");
    char name[10];
    // The length goes in as the buffer's size and comes back as the delivered length, so it must
    // be set before each use.
    int32_t nameLength = sizeof name;
    uint8_t amount[8];
    int32_t amountLength = sizeof amount;
    ASSERT_EQ(DbBindCol(statement, 1, name, &nameLength), kResultOk);
    ASSERT_EQ(DbBindCol(statement, 2, amount, &amountLength), kResultOk);
    int32_t found = 0;
    ASSERT_EQ(DbFetch(statement, 5, 2, &found), kResultOk);
    EXPECT_EQ(nameLength, -1);  // 25 characters into 10 bytes: more remains
    EXPECT_EQ(std::string(name, 10), "Name2     ");
    EXPECT_EQ(amountLength, 4);  // 7 digits and the sign: 0 0 0 0 0 2 5 0 +
    // Two digits to a byte, with the sign in the last half: 00 00 25 0C is +2.50 at two decimals.
    EXPECT_EQ(std::vector<uint8_t>(amount, amount + 4),
              (std::vector<uint8_t>{0x00, 0x00, 0x25, 0x0C}));
    EXPECT_EQ(Text(statement, 3), "1999-01-31 00:00:00.000000");
    int16_t logical = -1;
    int32_t length = sizeof logical;
    ASSERT_EQ(DbGetData(statement, 4, &logical, &length), kResultOk);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(logical, 1);

    // Pieces: 10, 10 and the last 5 characters of the name.
    std::string pieces;
    // The pieces start at the first character, although the bound fetch has already delivered ten
    // of them.
    for (int piece = 0; piece < 3; ++piece) {
        char buffer[10];
        length = sizeof buffer;
        ASSERT_EQ(DbGetData(statement, 1, buffer, &length), kResultOk);
        EXPECT_EQ(length, piece < 2 ? -1 : 5);
        pieces.append(buffer, piece < 2 ? 10 : 5);
    }
    EXPECT_EQ(pieces, "Name2" + std::string(20, ' '));
    length = 0;  // a zero-size buffer only measures
    ASSERT_EQ(DbGetData(statement, 3, nullptr, &length), kResultOk);
    EXPECT_EQ(length, 26);
    EXPECT_EQ(DbGetData(statement, 5, nullptr, &length), kResultBadColumn);
}

TEST_F(FetchTest, MemosComeInPiecesAndBlankFieldsAsNull) {
    // A table with a memo field, written through the table layer so that it has its .DBT.
    std::vector<storage::NewField> fields = {{"NAME", 'C', 5, 0}, {"TEXT", 'M', 10, 0}};
    storage::CreateTableFile("C:\\NOTES.DBF", fields, 3, false);
    TableDescriptor* table = storage::OpenTable(owner_, "NOTES", false);
    RecordCursor cursor(*table);
    std::memcpy(cursor.Record() + 1, "first", 5);
    storage::AppendRecord(cursor);
    // The memo's reference goes into the TEXT field, at offset 6 after the mark and the five bytes
    // of NAME. The record was already appended, so it is marked dirty and written again.
    storage::TableMemo(*table).Write(std::string(700, 'm') + "end", cursor.Record() + 6, false);
    cursor.dirty = true;
    storage::WriteRecord(cursor, false);
    // The cursor still holds the first record; without blanking both fields the second would
    // repeat its name and memo reference.
    std::memcpy(cursor.Record() + 1, "     ", 5);
    std::memset(cursor.Record() + 6, ' ', 10);
    storage::AppendRecord(cursor);
    storage::CloseFirstTable(owner_);

    const DBHANDLE statement = Prepare("SELECT NAME, TEXT FROM notes");
    ASSERT_EQ(DbFetch(statement, 1, 0, nullptr), kResultOk);
    std::string memo;
    int32_t length = -1;
    do {
        char buffer[256];
        length = sizeof buffer;
        ASSERT_EQ(DbGetData(statement, 2, buffer, &length), kResultOk);
        // At -1 the whole buffer is filled, otherwise length counts the last piece: 703 bytes come
        // as 256, 256 and 191.
        memo.append(buffer, length == -1 ? sizeof buffer : static_cast<size_t>(length));
    } while (length == -1);
    EXPECT_EQ(memo, std::string(700, 'm') + "end");
    ASSERT_EQ(DbFetch(statement, 1, 0, nullptr), kResultOk);
    EXPECT_EQ(Text(statement, 1), "<null>");
    EXPECT_EQ(Text(statement, 2), "<null>");
}

TEST_F(FetchTest, WhatIsNotBuiltYetIsRefusedNeverAnsweredWrong) {
    for (const char* text : {"SELECT NAME FROM people FOR UPDATE OF NAME"}) {
        SCOPED_TRACE(text);
        const DBHANDLE statement = Prepare(text);
        // Prepare and execute both succeed; the refusal comes only at the fetch, with its number
        // kept on the statement.
        EXPECT_EQ(DbFetch(statement, 1, 0, nullptr), kResultError);
        int32_t number = 0;
        int16_t length = 0;
        EXPECT_EQ(DbError(connection_->handle, statement, nullptr, &number, nullptr, &length), 0);
        EXPECT_EQ(number, kMsgNotYetSupported);
        EXPECT_EQ(DbEndStatement(statement), kResultOk);
    }
}

TEST_F(FetchTest, EscapeCancelsWithoutAnErrorAndTheNextFetchGoesOn) {
    const DBHANDLE statement = Prepare("SELECT NAME FROM people");
    platform::HeadlessUiHost host;
    platform::SetUiHost(&host);
    // The key is queued before the fetch, so it is already waiting when the move to the last row
    // begins.
    host.PushKey(platform::kVkEscape);
    EXPECT_EQ(DbFetch(statement, 3, 0, nullptr), kResultCancelled);
    // The host is a local object, so it is unhooked before it goes out of scope.
    platform::SetUiHost(nullptr);
    int16_t length = 0;
    EXPECT_EQ(DbError(connection_->handle, statement, nullptr, nullptr, nullptr, &length),
              kResultNoData);
    EXPECT_EQ(DbFetch(statement, 3, 0, nullptr), kResultOk);
    // The cancelled fetch must not leave a partial count behind: all 24 live rows are still
    // counted.
    EXPECT_EQ(DbCount(statement), 24);
}

}  // namespace
}  // namespace krdbf
