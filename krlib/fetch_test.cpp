// Fetching forward, backward and by number, through the driver or the fetch log, counting
// rows, delivering bound columns, and the fetch log's files.
#include "krlib/fetch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "krlib/connection.h"
#include "krlib/messages.h"
#include "krlib/statement.h"
#include "krlib/statement_test_support.h"
#include "krlib/values.h"
#include "platform/dos.h"

namespace krlib {
namespace {

using test::ScriptedDriver;
using test::StatementTest;

class FetchTest : public StatementTest {
protected:
    // The current row's text in column 1.
    std::string Current(KRHANDLE statement) {
        const char* text = ValChar(statement, 1, nullptr, 0);
        return text != nullptr ? text : "(error " + std::to_string(Err()) + ")";
    }

    // A statement over 10 rows "row n" with random access.
    KRHANDLE Scrolling(const char* driver) {
        ScriptedDriver(driver).Rows(10);
        const KRHANDLE statement = Run(driver);
        EXPECT_EQ(FetchSetOptions(statement, kOptionRandomAccess), 0);
        return statement;
    }
};

TEST_F(FetchTest, ForwardThroughTheBoundRowBuffer) {
    rows_.Rows(3);
    const KRHANDLE statement = Run("tdrvrows");
    EXPECT_EQ(ValChar(statement, 1, nullptr, 0), nullptr);  // no current row yet
    EXPECT_EQ(Err(), -5);
    for (int row = 1; row <= 3; ++row) {
        ASSERT_EQ(FetchNext(statement), 0);
        EXPECT_EQ(Current(statement), "row " + std::to_string(row));
    }
    EXPECT_EQ(FetchNext(statement), -5);
    EXPECT_EQ(Err(), -5);
    EXPECT_EQ(Message(), "");
    EXPECT_EQ(ValChar(statement, 1, nullptr, 0), nullptr);
    EXPECT_EQ(rows_.Calls("DBBINDCOL"), 1);  // bound once, at the first fetch
    EXPECT_EQ(rows_.Calls("DBFETCH"), 4);
    EXPECT_EQ(rows_.Calls("DBGETDATA"), 0);
    // The count is known now: no further driver call.
    EXPECT_EQ(FetchNext(statement), -5);
    EXPECT_EQ(rows_.Calls("DBFETCH"), 4);
    // Each slot's length lies on a 4-byte boundary.
    for (const ColumnEntry& column : Handle(statement).columnTable) {
        EXPECT_EQ(column.slotOffset % 4, 0u);
    }
}

TEST_F(FetchTest, ScrollingNeedsRandomAccess) {
    rows_.Rows(3);
    const KRHANDLE statement = Run("tdrvrows");
    EXPECT_EQ(FetchPrev(statement), kMsgNoRandomAccess);
    EXPECT_EQ(FetchRandom(statement, 2), kMsgNoRandomAccess);
    const KRHANDLE scrolling = Scrolling("tdrvrows");
    EXPECT_EQ(FetchPrev(scrolling), -5);  // row 0 does not exist
    EXPECT_EQ(FetchRandom(scrolling, 0), -5);
    EXPECT_EQ(FetchRandom(scrolling, 4), 0);
    EXPECT_EQ(Current(scrolling), "row 4");
    EXPECT_EQ(FetchPrev(scrolling), 0);
    EXPECT_EQ(Current(scrolling), "row 3");
    EXPECT_EQ(FetchRandom(scrolling, 11), -5);
    EXPECT_EQ(FetchNext(scrolling), 0);  // from the row before the failed fetch
    EXPECT_EQ(Current(scrolling), "row 4");
}

TEST_F(FetchTest, AForwardOnlyDriverScrollsThroughTheLog) {
    const KRHANDLE statement = Scrolling("tdrvfwd");
    EXPECT_EQ(Handle(statement).state & kStateFetchLog, kStateFetchLog);
    ASSERT_EQ(FetchRandom(statement, 5), 0);
    EXPECT_EQ(forward_.Calls("DBFETCH"), 5);  // rows 1 to 5, each logged
    EXPECT_EQ(Current(statement), "row 5");
    ASSERT_EQ(FetchRandom(statement, 3), 0);
    EXPECT_EQ(forward_.Calls("DBFETCH"), 5);  // read from the log
    EXPECT_EQ(Current(statement), "row 3");
    ASSERT_EQ(FetchPrev(statement), 0);
    EXPECT_EQ(Current(statement), "row 2");
    ASSERT_EQ(FetchRandom(statement, 7), 0);
    EXPECT_EQ(forward_.Calls("DBFETCH"), 7);
    EXPECT_EQ(Current(statement), "row 7");
    // Closed between fetches, the log opens again on the next one.
    const std::string rowFile = Handle(statement).logNames[0];
    EXPECT_EQ(rowFile.find("KR"), rowFile.rfind('\\') + 1) << rowFile;
    EXPECT_EQ(FetchLogClose(statement), 0);
    EXPECT_EQ(Handle(statement).logFile, 0);
    ASSERT_EQ(FetchPrev(statement), 0);
    EXPECT_EQ(Current(statement), "row 6");
    uint16_t attributes = 0;
    EXPECT_EQ(platform::dos::GetAttributes(rowFile.c_str(), &attributes), 0);
    EXPECT_EQ(EndSql(statement), 0);
    EXPECT_EQ(platform::dos::GetAttributes(rowFile.c_str(), &attributes),
              platform::dos::kErrFileNotFound);  // deleted with the statement
}

TEST_F(FetchTest, CountingKeepsTheCurrentRow) {
    for (const char* driver : {"tdrvrows", "tdrvfwd"}) {
        SCOPED_TRACE(driver);
        const KRHANDLE statement = Scrolling(driver);
        const ScriptedDriver script(driver);
        for (int row = 1; row <= 3; ++row) {
            ASSERT_EQ(FetchNext(statement), 0);
        }
        EXPECT_EQ(FetchNumRecs(statement), 10);
        EXPECT_EQ(Err(), 0);
        EXPECT_EQ(Handle(statement).currentRow, 3);
        // The statement stands on row 3 again: its value, not the last row's.
        EXPECT_EQ(Current(statement), "row 3");
        ASSERT_EQ(FetchNext(statement), 0);
        EXPECT_EQ(Current(statement), "row 4");
        const int32_t fetches = script.Calls("DBFETCH");
        EXPECT_EQ(FetchRandom(statement, 11), -5);
        EXPECT_EQ(script.Calls("DBFETCH"), fetches);  // beyond the count: no driver call
        EXPECT_EQ(FetchNumRecs(statement), 10);
        EXPECT_EQ(script.Calls("DBFETCH"), fetches);
    }
}

TEST_F(FetchTest, CountingBeforeTheFirstFetch) {
    const KRHANDLE statement = Scrolling("tdrvfwd");
    EXPECT_EQ(FetchNumRecs(statement), 10);
    ASSERT_EQ(FetchNext(statement), 0);
    EXPECT_EQ(Current(statement), "row 1");
}

TEST_F(FetchTest, AForwardOnlyStatementWithoutLogIsNotCounted) {
    forward_.Rows(4);
    const KRHANDLE statement = Run("tdrvfwd");
    ASSERT_EQ(FetchNext(statement), 0);
    EXPECT_EQ(FetchNumRecs(statement), -1);
    EXPECT_EQ(Err(), kMsgNoRandomAccess);
    ASSERT_EQ(FetchNext(statement), 0);  // nothing was consumed
    EXPECT_EQ(Current(statement), "row 2");
    EXPECT_EQ(FetchNumRecs(0), -1);
}

// Only "no further row" fixes the count: after a cancel or an error the next fetch asks the
// driver again and goes on.
TEST_F(FetchTest, ACancelOrErrorDoesNotEndTheResult) {
    for (const char* driver : {"tdrvrows", "tdrvfwd"}) {
        SCOPED_TRACE(driver);
        const ScriptedDriver script(driver);
        script.Rows(4);
        const KRHANDLE statement = Run(driver);
        ASSERT_EQ(FetchNext(statement), 0);
        script.FailFetch(2, 2);
        EXPECT_EQ(FetchNext(statement), 2);  // cancelled: nothing queued
        EXPECT_EQ(Err(), 2);
        EXPECT_EQ(ValChar(statement, 1, nullptr, 0), nullptr);
        EXPECT_EQ(Err(), -5);
        ASSERT_EQ(FetchNext(statement), 0);
        EXPECT_EQ(Current(statement), "row 2");
        script.FailFetch(3, 3);
        script.Queue(4, 1203, "Satz gesperrt");
        EXPECT_EQ(FetchNext(statement), 4);
        EXPECT_EQ(DbErr(), 1203);
        EXPECT_EQ(Message(), "Satz gesperrt");
        ASSERT_EQ(FetchNext(statement), 0);
        EXPECT_EQ(Current(statement), "row 3");
        EXPECT_EQ(Handle(statement).rowCount, -1);
    }
}

// A value cut to a bound text buffer is terminated after the bytes delivered, with or
// without the fetch log; a NULL leaves an empty text.
TEST_F(FetchTest, BoundTextIsAlwaysTerminated) {
    for (int32_t options : {0, kOptionKeepLog}) {
        SCOPED_TRACE(options);
        rows_.Result(2, 2);
        rows_.Column(1, "LONGNAME", BCV_CHAR, 10);
        rows_.Column(2, "N", BCV_INT32, 0);
        rows_.Text(1, 1, "abcdefghij");
        rows_.Binary<int32_t>(1, 2, 42);
        rows_.Null(2, 1);
        rows_.Binary<int32_t>(2, 2, -7);
        const KRHANDLE statement = Run("tdrvrows");
        ASSERT_EQ(FetchSetOptions(statement, options), 0);
        char text[6];
        std::memset(text, 'x', sizeof text);
        int32_t textLength = sizeof text;
        int32_t number = 0;
        int32_t numberLength = sizeof number;
        ASSERT_EQ(BindCol(statement, 1, text, &textLength), 0);
        ASSERT_EQ(BindCol(statement, 2, &number, &numberLength), 0);
        ASSERT_EQ(FetchNext(statement), 0);
        EXPECT_EQ(textLength, -1);
        EXPECT_STREQ(text, "abcde");
        EXPECT_EQ(numberLength, 4);
        EXPECT_EQ(number, 42);
        ASSERT_EQ(FetchNext(statement), 0);
        EXPECT_EQ(textLength, -2);
        EXPECT_STREQ(text, "");
        EXPECT_EQ(number, -7);
    }
}

TEST_F(FetchTest, AColumnAbove1000BytesIsLong) {
    rows_.Result(2, 1);
    rows_.Column(1, "A", BCV_CHAR, 1000);
    rows_.Column(2, "B", BCV_CHAR, 1001);
    const KRHANDLE statement = Run("tdrvrows");
    ASSERT_EQ(FetchNext(statement), 0);
    const HandleRecord& record = Handle(statement);
    EXPECT_EQ(record.columnTable[0].flags, 0);
    EXPECT_EQ(record.columnTable[0].slotLength, 1000u);
    EXPECT_EQ(record.columnTable[1].flags, kColumnLong);
    EXPECT_NE(record.kind & kKindLongColumns, 0);
    EXPECT_EQ(rows_.Calls("DBBINDCOL"), 0);  // with long columns nothing is bound
}

TEST_F(FetchTest, RowsAbove65535BytesAreReadValueByValue) {
    rows_.Result(70, 2);
    for (int16_t column = 1; column <= 70; ++column) {
        rows_.Column(column, "C", BCV_CHAR, 1000);
        rows_.Text(1, column, "r1c" + std::to_string(column));
        rows_.Text(2, column, std::string(1000, static_cast<char>('a' + column % 26)));
    }
    const KRHANDLE statement = Run("tdrvrows");
    ASSERT_EQ(FetchNext(statement), 0);
    EXPECT_NE(Handle(statement).kind & kKindRowTooLarge, 0);
    EXPECT_TRUE(Handle(statement).rowBuffer.empty());
    EXPECT_STREQ(ValChar(statement, 2, nullptr, 0), "r1c2");
    EXPECT_STREQ(ValChar(statement, 70, nullptr, 0), "r1c70");
    ASSERT_EQ(FetchNext(statement), 0);
    EXPECT_EQ(std::string(ValChar(statement, 1, nullptr, 0)), std::string(1000, 'b'));
}

TEST_F(FetchTest, ALogThatCannotBeWrittenFailsTheFetch) {
    struct Case {
        platform::dos::FaultOp op;
        uint16_t dosError;
        int16_t code;
    };

    const Case cases[] = {
        {platform::dos::FaultOp::Create, 5, kMsgCannotCreateFile},
        {platform::dos::FaultOp::Write, 5, kMsgFileIo},
        {platform::dos::FaultOp::Write, 39, kMsgDiskFull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const KRHANDLE statement = Scrolling("tdrvfwd");
        platform::dos::InjectFault(c.op, 1, c.dosError);
        EXPECT_EQ(FetchNext(statement), c.code);
        char expected[512];
        LoadMessage(static_cast<uint16_t>(c.code), expected, sizeof expected);
        EXPECT_EQ(Message(), expected);
        EXPECT_EQ(ValChar(statement, 1, nullptr, 0), nullptr);
        if (c.op == platform::dos::FaultOp::Write) {
            // The driver delivered row 1 and cannot go back: the log cannot go on in order,
            // so no later row is taken for row 1.
            EXPECT_EQ(FetchNext(statement), kMsgFileIo);
        }
        platform::dos::ClearFaults();
    }
    // A driver that fetches by number is asked for the row again.
    rows_.Rows(3);
    const KRHANDLE logged = Run("tdrvrows");
    ASSERT_EQ(FetchSetOptions(logged, kOptionKeepLog), 0);
    platform::dos::InjectFault(platform::dos::FaultOp::Write, 1, 5);
    EXPECT_EQ(FetchNext(logged), kMsgFileIo);
    ASSERT_EQ(FetchNext(logged), 0);
    EXPECT_EQ(Current(logged), "row 1");
}

// Disconnecting frees every statement record of the connection, also one whose log file
// cannot be deleted, so that no record outlives its driver.
TEST_F(FetchTest, DisconnectFreesEveryStatement) {
    forward_.Rows(3);
    const KRHANDLE connection = Open("tdrvfwd");
    const KRHANDLE first = ExecSql(connection, "SELECT 1");
    const KRHANDLE second = ExecSql(connection, "SELECT 2");
    ASSERT_EQ(FetchSetOptions(first, kOptionKeepLog), 0);
    ASSERT_EQ(FetchNext(first), 0);
    ASSERT_EQ(FetchNext(second), 0);
    const std::string rowFile = Handle(first).logNames[0];
    platform::dos::InjectFault(platform::dos::FaultOp::Delete, 1, 5);
    EXPECT_EQ(Disconnect(connection), 0);
    EXPECT_EQ(platform::dos::Delete(rowFile.c_str()), 0);  // the file the fault kept
    for (KRHANDLE statement : {first, second}) {
        EXPECT_EQ(Handle(statement).kind & kKindInUse, 0);
        EXPECT_EQ(FetchNext(statement), kMsgInvalidHandle);
        EXPECT_EQ(ValChar(statement, 1, nullptr, 0), nullptr);
        EXPECT_EQ(Err(), kMsgInvalidHandle);
    }
}

}  // namespace
}  // namespace krlib
