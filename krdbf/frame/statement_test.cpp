// Statements through the driver's entry points: prepare (with date escapes and a trailing
// ";"), describe, bind, count and end, errors queued where they belong, and the tables a
// statement used released into the connection's cache.
#include "krdbf/frame/statement.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "krdbf/frame/connection.h"
#include "krdbf/frame/entry_guard.h"
#include "krdbf/frame/entry_points.h"
#include "krdbf/messages.h"
#include "krdbf/storage/table_test_fixture.h"
#include "krutil/runtime/pool.h"

namespace krdbf {
namespace {

using storage::testing::TableBytes;

// Gives each test a connection of its own over two small tables. CUST has a column of every type
// letter the describe test needs; OTHER has one column and no rows.
class StatementTest : public storage::testing::TableTest {
protected:
    void SetUp() override {
        // The base class goes first, as the host files below are written through it.
        TableTest::SetUp();
        WriteHostFile("CUST.DBF", TableBytes({{"CUSTNO", 'N', 6},
                                              {"NAME", 'C', 20},
                                              {"BALANCE", 'N', 10, 2},
                                              {"SINCE", 'D', 8},
                                              {"ACTIVE", 'L', 1},
                                              {"RATE", 'F', 8, 3},
                                              {"NOTES", 'M', 10}},
                                             {" 1 Ann"}));
        WriteHostFile("OTHER.DBF", TableBytes({{"A", 'C', 1}}, {}));
        Connect();
    }

    void TearDown() override {
        // The connection is closed before the base class cleans up. A test that closed it itself
        // must set the pointer to null, or it would be closed twice here.
        if (connection_ != nullptr) {
            CloseConnection(connection_);
        }
        TableTest::TearDown();
    }

    // Can be called again within a test to go on with another cache size; the earlier connection,
    // with its statements, is closed first.
    void Connect(int32_t fileOpenCache = -1) {
        if (connection_ != nullptr) {
            CloseConnection(connection_);
        }
        ConnectOptions options;
        options.defaults = kOptRecordLocking;
        options.fileOpenCache = fileOpenCache;
        connection_ = CreateConnection(options);
        ASSERT_NE(connection_, nullptr);
    }

    DBHANDLE Prepare(const char* text) {
        DBHANDLE statement = 0;
        // A failure is only recorded, with the SQL text, and the test goes on with handle 0. Tests
        // that cannot continue then check the handle themselves.
        EXPECT_EQ(DbPrepare(connection_->handle, text, &statement), kResultOk) << text;
        return statement;
    }

    // The message DBERROR hands out next for the connection (statement 0) or a statement.
    std::string NextError(DBHANDLE statement = 0) {
        int16_t errorClass = 0;
        int32_t number = 0;
        char buffer[600] = {};
        int16_t length = sizeof buffer;
        // Any result other than 0, such as no error waiting, becomes an empty string, so a test
        // can compare against "". Otherwise the text is the number, a space and the message, which
        // lets a test match on the number alone.
        if (DbError(connection_->handle, statement, &errorClass, &number, buffer, &length) != 0) {
            return "";
        }
        return std::to_string(number) + " " + buffer;
    }

    // Walks the connection's list of tables, which also holds the ones no statement uses any more
    // but the cache keeps open.
    size_t OpenTables() const {
        size_t count = 0;
        for (TableDescriptor* table = connection_->tables; table != nullptr; table = table->next) {
            ++count;
        }
        return count;
    }

    Connection* connection_ = nullptr;
};

TEST_F(StatementTest, DescribesEveryColumnKind) {
    // The table name is in lower case and the text ends in ";", so this also shows that both are
    // accepted. The eighth item is a calculation, which takes the path without a field.
    const DBHANDLE statement =
        Prepare("SELECT CUSTNO, NAME, BALANCE, SINCE, ACTIVE, RATE, NOTES, BALANCE * 2 FROM cust;");
    ASSERT_NE(statement, 0u);
    EXPECT_EQ(DbNumCols(statement), 8);

    struct Case {
        int16_t column;
        const char* name;
        int16_t dbType;
        uint32_t width;
        int16_t valueType;
    };

    // Numbers show their precision in the width: BALANCE, 10 wide with 2 decimals, gives
    // 0x80020009, and CUSTNO, 6 wide with none, gives 0x80000006. BALANCE * 2 has an empty name
    // and is a plain 8-byte float.
    const Case cases[] = {
        {1, "CUSTNO", 3, 0x80000006u, 3},  {2, "NAME", 1, 20, 1},
        {3, "BALANCE", 3, 0x80020009u, 3}, {4, "SINCE", 111, 9, 8},
        {5, "ACTIVE", 110, 2, 5},          {6, "RATE", 1000, 0x80030007u, 3},
        {7, "NOTES", 100, 65535, 2},       {8, "", 7, 8, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        char name[32] = {};
        int16_t nameLength = sizeof name;
        int16_t dbType = 0;
        uint32_t dbWidth = 0;
        int16_t valueType = 0;
        uint32_t valueWidth = 0;
        int16_t nullable = 0;
        ASSERT_EQ(DbDescribeCol(statement, c.column, name, &nameLength, &dbType, &dbWidth,
                                &valueType, &valueWidth, &nullable),
                  kResultOk);
        // The string is built from the returned length because the name comes without a
        // terminator.
        EXPECT_EQ(std::string(name, static_cast<size_t>(nameLength)), c.name);
        EXPECT_EQ(dbType, c.dbType);
        EXPECT_EQ(dbWidth, c.width);
        EXPECT_EQ(valueWidth, c.width);
        EXPECT_EQ(valueType, c.valueType);
        EXPECT_EQ(nullable, -1);
    }
    // A four-byte name buffer gets four bytes and no terminator.
    char name[8];
    // The filler makes a stray write visible: the fifth byte must still be # after four bytes were
    // copied.
    std::memset(name, '#', sizeof name);
    int16_t nameLength = 4;
    ASSERT_EQ(
        DbDescribeCol(statement, 1, name, &nameLength, nullptr, nullptr, nullptr, nullptr, nullptr),
        kResultOk);
    EXPECT_EQ(nameLength, 4);
    EXPECT_EQ(std::string(name, 5), "CUST#");
    // Columns 0 and 9 lie just outside the valid range of 1 to 8.
    EXPECT_EQ(
        DbDescribeCol(statement, 0, name, &nameLength, nullptr, nullptr, nullptr, nullptr, nullptr),
        kResultBadColumn);
    EXPECT_EQ(
        DbDescribeCol(statement, 9, name, &nameLength, nullptr, nullptr, nullptr, nullptr, nullptr),
        kResultBadColumn);
    int32_t length = 10;
    char buffer[10];
    EXPECT_EQ(DbBindCol(statement, 2, buffer, &length), kResultOk);
    EXPECT_EQ(DbBindCol(statement, 9, buffer, &length), kResultBadColumn);
    EXPECT_EQ(DbExecute(statement), kResultOk);
    // Executing alone finds no rows, since a SELECT runs at its first fetch.
    EXPECT_EQ(DbCount(statement), 0);
    EXPECT_EQ(DbEndStatement(statement), kResultOk);
    // The ended handle no longer resolves, so the call returns the null handle result and not a
    // column count.
    EXPECT_EQ(DbNumCols(statement), kResultNullHandle);  // ended
}

TEST_F(StatementTest, FailedPreparesQueueOnTheConnectionAndLeaveNothing) {
    struct Case {
        const char* text;
        const char* error;
    };

    const Case cases[] = {
        {"SELECT NOSUCH FROM cust", "3903 "},
        {"SELECT * FROM missing", "30040 "},
        {"DELETE FROM cust", "3800 "},
        {"", "3800 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts at a value other than 0, so the check below proves that the failed call cleared
        // it.
        DBHANDLE statement = 77;
        EXPECT_EQ(DbPrepare(connection_->handle, c.text, &statement), kResultError);
        EXPECT_EQ(statement, 0u);
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // message begins with the expected number.
        EXPECT_EQ(NextError().rfind(c.error, 0), 0u) << NextError();
        EXPECT_TRUE(connection_->statements.empty());
        // A table opened by a failed prepare may stay in the list, but no reference bit may be
        // left on it, or it would count as in use with no statement to release it.
        for (TableDescriptor* table = connection_->tables; table != nullptr; table = table->next) {
            EXPECT_EQ(table->referenceMask, 0);
        }
    }
    // A connection handle of 0 is turned down before the text is parsed.
    EXPECT_EQ(DbPrepare(0, "SELECT * FROM cust", nullptr), kResultNullHandle);
}

TEST_F(StatementTest, DateEscapesAreRewrittenBeforeParsing) {
    // The escape is accepted with its time part, while the same date without one is refused below.
    const DBHANDLE statement =
        Prepare("SELECT * FROM cust WHERE SINCE = [d'1993-05-17 00:00:00.000000']");
    EXPECT_NE(statement, 0u);
    DBHANDLE bad = 0;
    EXPECT_EQ(
        DbPrepare(connection_->handle, "SELECT * FROM cust WHERE SINCE = [d'1993-05-17']", &bad),
        kResultError);
    EXPECT_NE(NextError(), "");
}

TEST_F(StatementTest, DbErrorRefusesAStatementOfAnotherConnection) {
    const DBHANDLE statement = Prepare("SELECT * FROM cust");
    Connection* other = CreateConnection(ConnectOptions{});
    ASSERT_NE(other, nullptr);
    int16_t length = 0;
    // The statement is alive but belongs to the first connection, so the second must treat its
    // handle as unknown. Through its own connection the same handle is accepted and merely has no
    // error waiting.
    EXPECT_EQ(DbError(other->handle, statement, nullptr, nullptr, nullptr, &length),
              kResultNullHandle);
    EXPECT_EQ(DbError(connection_->handle, statement, nullptr, nullptr, nullptr, &length),
              kResultNoData);
    CloseConnection(other);
}

TEST_F(StatementTest, AStatementThatCannotBeListedLeavesNothingBehind) {
    const DBHANDLE first = Prepare("SELECT * FROM cust");  // the table is open and cached now
    // The test depends on a full list: only when size and capacity are equal must the next push
    // allocate, which is the step meant to fail.
    ASSERT_EQ(connection_->statements.size(), connection_->statements.capacity());
    TableDescriptor* table = connection_->tables;
    ASSERT_NE(table, nullptr);
    // The first statement still uses the table, so its bits are not zero. They are remembered here
    // to compare with after the failure.
    const uint16_t bits = table->referenceMask;
    // The new statement's pool and object are the next two allocations; listing it, which
    // must grow the list, is the third and fails.
    krutil::FailAllocationsForTesting(2);
    DBHANDLE second = 77;
    const int16_t result = DbPrepare(connection_->handle, "SELECT * FROM cust", &second);
    // Turns the forced failures off again before the checks, which may need memory themselves.
    krutil::FailAllocationsForTesting(-1);
    EXPECT_EQ(result, kResultError);
    // The handle is handed out only after listing succeeded, so it keeps the 0 set at the start of
    // the call.
    EXPECT_EQ(second, 0u);
    // (The 1503 it raised could not be queued either: every allocation after the third fails.)
    EXPECT_EQ(connection_->statements, (std::pmr::vector<DBHANDLE>{first}));
    EXPECT_EQ(table->referenceMask, bits);  // the failed statement's reference bit is free again
    EXPECT_EQ(DbEndStatement(first), kResultOk);
}

TEST_F(StatementTest, EndedStatementsReleaseTheirTablesIntoTheCache) {
    for (const int32_t cache : {0, 4}) {
        SCOPED_TRACE(cache);
        // Each round gets a fresh connection with its own cache size, so no table from the round
        // before is counted.
        Connect(cache);
        const DBHANDLE first = Prepare("SELECT * FROM cust, other");
        EXPECT_EQ(OpenTables(), 2u);
        EXPECT_EQ(connection_->statements.size(), 1u);
        EXPECT_EQ(DbEndStatement(first), kResultOk);
        EXPECT_TRUE(connection_->statements.empty());
        // With no room in the cache both tables are closed when the statement ends; with room for
        // 4 both stay open for later use.
        EXPECT_EQ(OpenTables(), cache == 0 ? 0u : 2u);
    }
    // Closing the connection ends what is still listed.
    Prepare("SELECT * FROM cust");
    Prepare("SELECT * FROM other");
    EXPECT_EQ(connection_->statements.size(), 2u);
    CloseConnection(connection_);
    // Keeps TearDown from closing the same connection again.
    connection_ = nullptr;
}

}  // namespace
}  // namespace krdbf
