// krExecSQL and the collected SQL text, krEndSQL, krNumModRecs, krFetchSetOptions and
// krBindCol against the scripted statement drivers.
#include "krlib/statement.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "krlib/driver_table.h"
#include "krlib/fetch.h"
#include "krlib/long_literals.h"
#include "krlib/messages.h"
#include "krlib/statement_test_support.h"
#include "krutil.h"

namespace krlib {
namespace {

using test::ScriptedDriver;
using test::StatementTest;

// Gives the text that LoadMessage finds for a code, so the tests compare Message() with the
// message source instead of repeating its wording. A text has to fit 512 bytes with its end.
std::string MessageOf(uint16_t code) {
    char text[512];
    LoadMessage(code, text, sizeof text);
    return text;
}

// The state bits follow from the scroll capability SetUp scripts: tdrvrows answers 0x1F, which
// holds kScrollAbsolute (0x10), so kStateAbsoluteFetch joins kStateExecuted; tdrvfwd answers 0 and
// leaves kStateExecuted alone.
TEST_F(StatementTest, ExecSqlMakesAnExecutedStatement) {
    rows_.Rows(2);
    const KRHANDLE statement = Run("tdrvrows", "SELECT NAME FROM T");
    ASSERT_NE(statement, 0);
    const HandleRecord& record = Handle(statement);
    // Compared as a whole, not bit by bit, so that a stray kind bit fails too. The no-current-row
    // bit is set because nothing has been fetched yet.
    EXPECT_EQ(record.kind, kKindInUse | kKindStatement | kKindNoCurrentRow);
    EXPECT_EQ(record.state, kStateExecuted | kStateAbsoluteFetch);
    EXPECT_EQ(record.columnCount, 1);
    EXPECT_EQ(record.lastLength, -1);
    EXPECT_EQ(rows_.Calls("DBPREPARE"), 1);
    EXPECT_EQ(rows_.Calls("DBEXECUTE"), 1);
    EXPECT_EQ(rows_.Calls("DBEXECIMMEDIATE"), 0);
    EXPECT_STREQ(rows_.Get<const char* (*)()>("TDRV_LASTSQL")(), "SELECT NAME FROM T");
    EXPECT_EQ(rows_.OpenStatements(), 1);
    // A forward-only driver's statement does not fetch by row number.
    const KRHANDLE forward = Run("tdrvfwd");
    EXPECT_EQ(Handle(forward).state, kStateExecuted);
}

// A null and an empty text both mean "run what was collected". SetSql starts the collection anew
// and AppendSql adds to its end, so the driver receives the joined text.
TEST_F(StatementTest, CollectedTextRunsWhenNoTextIsGiven) {
    const KRHANDLE connection = Open("tdrvrows");
    EXPECT_EQ(ExecSql(connection, nullptr), 0);
    EXPECT_EQ(Err(), kMsgNoSqlText);
    EXPECT_EQ(Message(), MessageOf(kMsgNoSqlText));
    EXPECT_EQ(SetSql(connection, "SELECT *"), 0);
    EXPECT_EQ(AppendSql(connection, " FROM T"), 0);
    EXPECT_NE(ExecSql(connection, ""), 0);
    EXPECT_STREQ(rows_.Get<const char* (*)()>("TDRV_LASTSQL")(), "SELECT * FROM T");
    // Setting an empty text leaves nothing to run, so the next call without a text fails just as
    // it did before the first SetSql.
    EXPECT_EQ(SetSql(connection, ""), 0);
    EXPECT_EQ(ExecSql(connection, nullptr), 0);
    EXPECT_EQ(Err(), kMsgNoSqlText);
    // An invalid handle is no success.
    EXPECT_EQ(SetSql(0, "x"), kMsgInvalidHandle);
    EXPECT_EQ(AppendSql(79, "x"), kMsgInvalidHandle);
}

TEST_F(StatementTest, DriverWithoutPreparingRunsTheTextAtOnce) {
    // Set before Run connects, so the new connection meets a driver that does not prepare; the
    // text then takes the DBEXECIMMEDIATE path and neither DBPREPARE nor DBEXECUTE is called.
    rows_.Get<void (*)(uint32_t)>("TDRV_SETPREPARES")(0);
    rows_.Rows(1);
    ASSERT_NE(Run("tdrvrows"), 0);
    EXPECT_EQ(rows_.Calls("DBEXECIMMEDIATE"), 1);
    EXPECT_EQ(rows_.Calls("DBPREPARE"), 0);
    EXPECT_EQ(rows_.Calls("DBEXECUTE"), 0);
}

// Two numbers are in play: the scripted call returns 3, while the queued message carries code 4
// and native code 3901. Err() yields the message's 4, DbErr() its native code, and Message() the
// text without the trailing line end.
TEST_F(StatementTest, AFailedPrepareOrExecuteLeavesNothing) {
    rows_.Rows(1);
    const KRHANDLE connection = Open("tdrvrows");
    rows_.Get<void (*)(int16_t)>("TDRV_SETPREPARERESULT")(3);
    // Queued before the call, because ExecSql collects the driver's messages while it handles the
    // failure.
    rows_.Queue(4, 3901, "Syntaxfehler\r\n");
    EXPECT_EQ(ExecSql(connection, "SELEKT"), 0);
    EXPECT_EQ(Err(), 4);
    EXPECT_EQ(DbErr(), 3901);
    EXPECT_EQ(Message(), "Syntaxfehler");
    // Prepare has to succeed again, or the second ExecSql would never reach the execute step that
    // is to fail.
    rows_.Get<void (*)(int16_t)>("TDRV_SETPREPARERESULT")(0);
    rows_.Get<void (*)(int16_t)>("TDRV_SETEXECUTERESULT")(3);
    rows_.Queue(4, 3902, "Tabelle fehlt");
    EXPECT_EQ(ExecSql(connection, "SELECT * FROM X"), 0);
    EXPECT_EQ(Err(), 4);
    EXPECT_EQ(rows_.Calls("DBENDSTMT"), 1);  // the prepared statement is ended
    EXPECT_EQ(rows_.OpenStatements(), 0);
    int freeSlots = 0;
    for (int slot = 1; slot < kSlotCount; ++slot) {
        freeSlots += Slot(slot).driverHandle == 0 ? 1 : 0;
    }
    // The loop looks at slots 1 to kSlotCount - 1, which makes kSlotCount - 1 slots; less the one
    // the connection holds, kSlotCount - 2 must be free. A slot left behind by either failed
    // statement would lower the count.
    EXPECT_EQ(freeSlots, kSlotCount - 2);  // only the connection's
}

TEST_F(StatementTest, OracleGetsItsLongLiteralsAsParameters) {
    rows_.Get<void (*)(const char*)>("TDRV_SETINFONAME")("Oracle");
    rows_.Rows(1);
    const std::string inline254 = "'" + std::string(254, 'a') + "'";
    // 150 + 2 + 148 = 300 characters between the outer quotes. As a parameter the doubled quote
    // becomes a single one, so the driver gets 299 characters.
    const std::string long300 = "'" + std::string(150, 'b') + "''" + std::string(148, 'c') + "'";
    const KRHANDLE connection = Open("tdrvrows");
    ASSERT_NE(
        ExecSql(connection, ("INSERT INTO T VALUES (" + inline254 + ", " + long300 + ")").c_str()),
        0);
    EXPECT_EQ(rows_.Get<const char* (*)()>("TDRV_LASTSQL")(),
              "INSERT INTO T VALUES (" + inline254 + ", ?)");
    ASSERT_EQ(rows_.Get<int32_t (*)()>("TDRV_PARAMCOUNT")(), 1);
    EXPECT_EQ(std::string(rows_.Get<const char* (*)(int32_t)>("TDRV_PARAM")(1)),
              std::string(150, 'b') + "'" + std::string(148, 'c'));
    // Another system gets the text as it stands.
    rows_.Get<void (*)(const char*)>("TDRV_SETINFONAME")("Oracle7");
    // The connection is the one opened under the name "Oracle", so the new name counts for the
    // next statement without reconnecting. "Oracle7" also shows that a name merely beginning with
    // "Oracle" does not turn the rewriting on.
    const std::string text = "SELECT '" + std::string(300, 'x') + "' FROM T";
    ASSERT_NE(ExecSql(connection, text.c_str()), 0);
    EXPECT_EQ(rows_.Get<const char* (*)()>("TDRV_LASTSQL")(), text);
    // So does a connection that takes no parameters: its literals would be lost.
    rows_.Get<void (*)(const char*)>("TDRV_SETINFONAME")("Oracle");
    rows_.Get<void (*)(uint32_t)>("TDRV_SETPREPARES")(0);
    // Run opens a second connection, made while the driver reports no preparing; the one above was
    // opened when it still prepared.
    ASSERT_NE(Run("tdrvrows", text.c_str()), 0);
    EXPECT_EQ(rows_.Get<const char* (*)()>("TDRV_LASTSQL")(), text);
    EXPECT_EQ(rows_.Calls("DBEXECIMMEDIATE"), 1);
}

TEST(LongLiteralsTest, RewritesLiteralsOf255CharactersOrMore) {
    const std::string a254(254, 'a');
    const std::string a255(255, 'a');

    struct Case {
        const char* what;
        std::string sql;
        std::string text;
        std::vector<std::string> literals;
    };

    // The length that decides is the one in the SQL text, between the outer quotes: 253 characters
    // and a doubled quote make 255 and are moved out, although the literal handed over has just
    // 254. An apostrophe inside square brackets opens no literal, and one without a closing quote
    // is left as it stands.
    const Case cases[] = {
        {"254 stay", "X '" + a254 + "' Y", "X '" + a254 + "' Y", {}},
        {"255 go", "X '" + a255 + "' Y", "X ? Y", {a255}},
        {"a doubled quote counts twice",
         "'" + std::string(253, 'a') + "'''",
         "?",
         {std::string(253, 'a') + "'"}},
        {"two in order", "'" + a255 + "','" + a255 + "b'", "?,?", {a255, a255 + "b"}},
        {"no literal in a bracketed name", "[it's] '" + a255 + "'", "[it's] ?", {a255}},
        {"unclosed stays", "X '" + a255, "X '" + a255, {}},
        {"short ones stay", "'a' 'b'", "'a' 'b'", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RewrittenSql rewritten = RewriteLongLiterals(c.sql);
        EXPECT_EQ(rewritten.text, c.text);
        EXPECT_EQ(rewritten.literals, c.literals);
    }
    std::string many;
    // Makes one literal more than may be moved out, so the list must stop at kMaxLongLiterals
    // while the text keeps the remainder in place.
    for (int index = 0; index < 257; ++index) {
        many += "'" + a255 + "' ";
    }
    const RewrittenSql rewritten = RewriteLongLiterals(many);
    EXPECT_EQ(rewritten.literals.size(), kMaxLongLiterals);
    EXPECT_EQ(rewritten.text.substr(0, 4), "? ? ");
    EXPECT_NE(rewritten.text.find("'" + a255 + "'"), std::string::npos);  // the 257th stays
}

// EndSql returns the driver's own result (3), while Err() takes the code of the queued message
// (4). Since a refusal keeps the record in use, the caller can end the same handle again; once
// that succeeds, its number is refused as invalid.
TEST_F(StatementTest, EndSqlFreesTheHandleUnlessTheDriverRefuses) {
    rows_.Rows(1);
    const KRHANDLE statement = Run("tdrvrows");
    rows_.Get<void (*)(int16_t)>("TDRV_SETENDRESULT")(3);
    rows_.Queue(4, 1, "nicht beendet");
    EXPECT_EQ(EndSql(statement), 3);
    EXPECT_EQ(Err(), 4);
    EXPECT_NE(Handle(statement).kind & kKindInUse, 0);  // the handle stays
    rows_.Get<void (*)(int16_t)>("TDRV_SETENDRESULT")(0);
    EXPECT_EQ(EndSql(statement), 0);
    EXPECT_EQ(Handle(statement).kind & kKindInUse, 0);
    EXPECT_EQ(rows_.OpenStatements(), 0);
    EXPECT_EQ(EndSql(statement), kMsgInvalidHandle);
    EXPECT_EQ(FetchNext(statement), kMsgInvalidHandle);
}

TEST_F(StatementTest, NumModRecsCountsModificationsOnly) {
    rows_.Rows(3);
    const KRHANDLE select = Run("tdrvrows");
    EXPECT_EQ(NumModRecs(select), 0);
    // The script belongs to the driver, not to a statement, so it is changed after the SELECT has
    // been checked. A result of no columns makes the next statement one that returns no rows.
    rows_.Result(0, 0);
    rows_.Get<void (*)(int32_t)>("TDRV_SETMODCOUNT")(7);
    const KRHANDLE update = Run("tdrvrows", "UPDATE T SET A = 1");
    EXPECT_EQ(NumModRecs(update), 7);
    // An invalid handle gives -1 here and not a message number, which could be taken for a count
    // of rows.
    EXPECT_EQ(NumModRecs(0), -1);
    // A statement that returns no rows has nothing to fetch.
    EXPECT_EQ(FetchNext(update), kMsgNotSelect);
}

TEST_F(StatementTest, FetchOptionsDecideTheFetchLog) {
    struct Case {
        const char* driver;
        int32_t options;
        uint8_t state;  // random access and log bits
    };

    // Random access needs a log just where the driver cannot fetch by row number: tdrvrows sets
    // the random-access bit alone, tdrvfwd gets the log bit as well.
    const Case cases[] = {
        {"tdrvrows", 0, 0},
        {"tdrvrows", kOptionRandomAccess, kStateRandomAccess},
        {"tdrvrows", kOptionKeepLog, kStateFetchLog},
        {"tdrvfwd", kOptionRandomAccess, kStateRandomAccess | kStateFetchLog},
        {"tdrvfwd", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.driver) + " " + std::to_string(c.options));
        // This temporary goes at the end of the statement, but its script stays: the fixture's own
        // ScriptedDriver keeps the same library loaded.
        ScriptedDriver(c.driver).Rows(2);
        const KRHANDLE statement = Run(c.driver);
        EXPECT_EQ(FetchSetOptions(statement, c.options), 0);
        // The options come back as the caller gave them. With tdrvfwd and random access that is 1,
        // without kOptionKeepLog, although the state has the log bit set.
        EXPECT_EQ(FetchGetOptions(statement), c.options);
        EXPECT_EQ(Handle(statement).state & (kStateRandomAccess | kStateFetchLog), c.state);
    }
}

// A fetch and a binding each close the time for options, so the test takes a separate statement
// for either case.
TEST_F(StatementTest, FetchOptionsComeFirst) {
    rows_.Rows(2);
    const KRHANDLE fetched = Run("tdrvrows");
    ASSERT_EQ(FetchNext(fetched), 0);
    EXPECT_EQ(FetchSetOptions(fetched, kOptionRandomAccess), kMsgFetchOptionsTooLate);
    EXPECT_EQ(Message(), MessageOf(kMsgFetchOptionsTooLate));
    const KRHANDLE bound = Run("tdrvrows");
    char buffer[32];
    int32_t length = sizeof buffer;
    ASSERT_EQ(BindCol(bound, 1, buffer, &length), 0);
    EXPECT_EQ(FetchSetOptions(bound, kOptionRandomAccess), kMsgFetchOptionsTooLate);
    EXPECT_EQ(FetchGetOptions(0), -1);
}

TEST_F(StatementTest, ALogOverRowsAbove65535BytesIsRefused) {
    // 66 columns of 1000 characters: no long columns, but 66 x 1005 bytes in a row.
    forward_.Result(66, 1);
    // 65 such columns come to 65 x 1005 = 65325 bytes, still under the limit; the 66th brings the
    // row to 66330, above 65535.
    for (int16_t column = 1; column <= 66; ++column) {
        forward_.Column(column, "C", BCV_CHAR, 1000);
    }
    const KRHANDLE statement = Run("tdrvfwd");
    // The caller asks for random access, not for a log; the row limit applies because tdrvfwd can
    // serve that request only through one.
    EXPECT_EQ(FetchSetOptions(statement, kOptionRandomAccess), kMsgRowTooLarge);
    EXPECT_EQ(Message(), MessageOf(kMsgRowTooLarge));
    // The refused options are not kept: the statement fetches forward without a log.
    EXPECT_EQ(FetchGetOptions(statement), 0);
    EXPECT_EQ(Handle(statement).state & (kStateRandomAccess | kStateFetchLog), 0);
}

TEST_F(StatementTest, ColumnsAreBoundOnceEachInOrder) {
    rows_.Result(3, 1);
    for (int16_t column = 1; column <= 3; ++column) {
        rows_.Column(column, "C", BCV_CHAR, 4);
        rows_.Text(1, column, "v" + std::to_string(column));
    }
    const KRHANDLE statement = Run("tdrvrows");
    char buffers[3][8];
    int32_t lengths[3] = {8, 8, 8};
    EXPECT_EQ(BindCol(statement, 1, buffers[0], &lengths[0]), 0);
    // Column 2 is due here, so both skipping ahead to 3 and repeating 1 are out of order.
    EXPECT_EQ(BindCol(statement, 3, buffers[2], &lengths[2]), kMsgColumnOrder);
    EXPECT_EQ(BindCol(statement, 1, buffers[0], &lengths[0]), kMsgColumnOrder);
    // A column beyond the result is reported as a bad column, not as a wrong order, though it is
    // not the next one either.
    EXPECT_EQ(BindCol(statement, 4, buffers[0], &lengths[0]), kMsgBadColumn);
    EXPECT_EQ(BindCol(statement, 2, nullptr, &lengths[1]), kMsgNotAllBound);
    EXPECT_EQ(BindCol(statement, 2, buffers[1], &lengths[1]), 0);  // the refusals moved nothing
    // Two of three columns are bound, which blocks fetching. The refused fetch does not count as
    // one, since column 3 can still be bound afterwards.
    EXPECT_EQ(FetchNext(statement), kMsgNotAllBound);
    EXPECT_EQ(Message(), MessageOf(kMsgNotAllBound));
    EXPECT_EQ(BindCol(statement, 3, buffers[2], &lengths[2]), 0);
    ASSERT_EQ(FetchNext(statement), 0);
    EXPECT_STREQ(buffers[2], "v3");
    // The length variable works both ways: it held the buffer size 8 at binding, and the fetch
    // stored the value's length, 2 for "v3".
    EXPECT_EQ(lengths[2], 2);
    EXPECT_EQ(BindCol(statement, 1, buffers[0], &lengths[0]), kMsgBindWithFetch);
    EXPECT_EQ(Message(), MessageOf(kMsgBindWithFetch));
}

// The call trace of a task: one line on entry and one on return, the DB error line after
// a failure, and nothing from the fetch that krFetchNumRecs makes inside.
TEST_F(StatementTest, TracedCalls) {
    rows_.Rows(2);
    const KRHANDLE connection = Open("tdrvrows");
    // A DOS name of this process on the temporary drive (T:).
    char name[16];
    // The mask keeps six hex digits, so "KR" and the digits fill the eight characters of a DOS
    // base name: process 4660 (0x1234) gives KR001234.LOG.
    std::snprintf(name, sizeof name, "KR%06X.LOG", static_cast<unsigned>(getpid()) & 0xFFFFFF);
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    const int entry = FindApplication(false);
    Application(entry).traceHandle = BEUTRACEOPEN((std::string("T:\\") + name).c_str(), 0);
    ASSERT_NE(Application(entry).traceHandle, 0);
    const KRHANDLE statement = ExecSql(connection, "SELECT NAME FROM T");
    EXPECT_EQ(FetchSetOptions(statement, kOptionRandomAccess), 0);
    EXPECT_EQ(FetchNext(statement), 0);
    EXPECT_EQ(FetchNumRecs(statement), 2);
    EXPECT_EQ(FetchRandom(statement, 3), -5);
    // Closed before the file is read and removed; the handle is then cleared so that later calls
    // of this task do not trace to a closed file.
    BEUTRACECLOSE(Application(entry).traceHandle);
    Application(entry).traceHandle = 0;
    std::ifstream file(path, std::ios::binary);
    const std::string trace((std::istreambuf_iterator<char>(file)), {});
    std::filesystem::remove(path);
    const std::string s = std::to_string(statement);
    const std::string expected[] = {
        "krExecSQL (" + std::to_string(connection) + ", SELECT NAME FROM T)",
        "krExecSQL returns (" + s + ")",
        "krFetchSetOptions (" + s + ", 1)",
        "krFetchSetOptions returns (0)",
        "krFetchNext (" + s + ")",
        "krFetch returns (0)",
        "krFetchNumRecs (" + s + ")",
        "krFetchNumRecs returns (2)",
        "krFetchRandom (" + s + ", 3)",
        "krFetch returns (-5)",
    };
    // Searching on from the end of the last match checks the order as well as the presence. A
    // missing line leaves the position alone, so the lines after it are still checked.
    size_t position = 0;
    for (const std::string& line : expected) {
        const size_t found = trace.find(line, position);
        EXPECT_NE(found, std::string::npos) << line << " in\n" << trace;
        position = found == std::string::npos ? position : found + line.size();
    }
    // The count's own fetch wrote no fetch lines, and no DB error line came.
    size_t fetchLines = 0;
    for (size_t at = trace.find("krFetch returns"); at != std::string::npos;
         at = trace.find("krFetch returns", at + 1)) {
        ++fetchLines;
    }
    // One line comes from FetchNext and one from FetchRandom, which share the name "krFetch" on
    // return. "krFetchNumRecs returns" does not match the search text.
    EXPECT_EQ(fetchLines, 2u);
    EXPECT_EQ(trace.find("DBErr"), std::string::npos);
}

}  // namespace
}  // namespace krlib
