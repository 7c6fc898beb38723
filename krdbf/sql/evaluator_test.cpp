// Tests of the evaluator: tables of SQL expressions over the fixture table in ANSI and dBASE
// mode with their value, type and NULL/unknown state; SQLite as the judge of what it
// computes the same way; the four-valued scan protocol; outer-join markers; the limits.
#include "krdbf/sql/evaluator.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <string>
#include <vector>

#include "krdbf/messages.h"
#include "krdbf/sql/compiler.h"
#include "krdbf/sql/eval_test_fixture.h"
#include "krdbf/sql/string_compare.h"

namespace krdbf::sql {
namespace {

using testing::Bound;
using testing::EvalTest;

// One expression with the text expected for it on one fixture row. The text starts with the type
// letter, so a number 1 ("N:1") and a true logical value ("L:1") can't be confused; "NULL" and
// "raised <id> <text>" stand for the outcomes without a value.
struct ModeCase {
    const char* expression;
    // Counted from 1, as ROWID is: row 3 gives "N:3". Row 2 is the one with blank QTY, DAY and OK,
    // which is where the two modes differ most.
    int64_t row;
    const char* ansi;
    const char* dbase;  // nullptr: as in ANSI mode
};

// Runs the whole table twice, in ANSI and then in dBASE mode. The modes part mainly on blanks
// (NULL against 0, false or the blank date 1e+100) and on string equality, which in dBASE mode
// looks no further than the right operand's length: 'ABCD' = 'AB' holds, 'AB' = 'ABCD' doesn't.
TEST_F(EvalTest, ExpressionsGiveTheirValueTypeAndNullStateInBothModes) {
    // Some results worth tracing. DAY + 5 on a blank dBASE date stays 1e+100, because a double
    // that large absorbs the 5. DAY - {01/01/1999} on row 3 is 365 + 31 + 28 = 424. '%b_d' matches
    // 'abcbxd' only if the matcher goes back to the second b after the first one fails. NAME IN
    // ('An') is false in dBASE mode although NAME = 'An' is true there, so list membership doesn't
    // use the prefix rule.
    const ModeCase cases[] = {
        // Columns and the blank rules.
        {"NAME", 1, "C:'Ann     '", nullptr},
        {"QTY", 1, "N:12", nullptr},
        {"QTY", 2, "NULL", "N:0"},
        {"PRICE", 3, "N:-2.25", nullptr},
        {"DAY", 1, "D:2451180", nullptr},
        {"DAY", 2, "NULL", "D:1e+100"},
        {"OK", 1, "L:1", nullptr},
        {"OK", 2, "NULL", "L:0"},
        {"OK", 3, "L:0", nullptr},
        {"ROWID", 3, "N:3", nullptr},
        // Comparisons: two-valued, padded in ANSI mode, prefix in dBASE mode.
        {"QTY = 0", 2, "L:0", "L:1"},
        {"NOT (QTY = 1)", 2, "L:1", "L:1"},
        {"NAME = 'An'", 1, "L:0", "L:1"},
        {"NAME = 'Ann'", 1, "L:1", "L:1"},
        {"'ABCD' = 'AB'", 1, "L:0", "L:1"},
        {"'AB' = 'ABCD'", 1, "L:0", "L:0"},
        {"'AB' = 'AB  '", 1, "L:1", "L:0"},
        {"'AB' = ''", 1, "L:0", "L:1"},
        {"'AB' < 'AC'", 1, "L:1", nullptr},
        {"DAY > {12/31/98}", 1, "L:1", nullptr},
        {"OK = .T.", 1, "L:1", nullptr},
        // Arithmetic, dates, NULL.
        {"QTY * 2 + 1", 1, "N:25", nullptr},
        {"QTY * 2 + 1", 2, "NULL", "N:1"},
        {"-QTY", 3, "N:5", nullptr},
        {"2 ** 10", 1, "N:1024", nullptr},
        {"7 / 2", 1, "N:3.5", nullptr},
        {"5 / 0", 1, "NULL", nullptr},
        {"MOD(5, 0)", 1, "NULL", nullptr},
        {"MOD(-7, 3)", 1, "N:-1", nullptr},
        {"DAY + 5", 1, "D:2451185", nullptr},
        {"DAY + 5", 2, "NULL", "D:1e+100"},
        {"DAY - DAY", 2, "NULL", "N:0"},
        {"DAY - {01/01/1999}", 3, "N:424", nullptr},
        // Strings.
        {"NULL + 'x'", 1, "NULL", nullptr},
        {"'x' + NULL", 1, "C:'x'", nullptr},
        {"'ab  ' - 'cd'", 1, "C:'abcd  '", nullptr},
        {"NAME + '!'", 1, "C:'Ann     !'", nullptr},
        {"'   ' IS NULL", 1, "L:1", nullptr},
        {"'' IS NULL", 1, "L:1", nullptr},
        {"NAME IS NULL", 1, "L:0", nullptr},
        {"QTY IS NULL", 2, "L:1", "L:0"},
        {"QTY IS NOT NULL", 1, "L:1", nullptr},
        // LIKE.
        {"'abc' LIKE 'a%'", 1, "L:1", nullptr},
        {"'abc  ' LIKE 'abc'", 1, "L:1", nullptr},
        {"'ABC' LIKE 'abc'", 1, "L:0", nullptr},
        {"'abc' LIKE '_b_'", 1, "L:1", nullptr},
        {"'' LIKE '%'", 1, "L:1", nullptr},
        {"'abcbxd' LIKE '%b_d'", 1, "L:1", nullptr},
        {"'abcbd' LIKE '%b_d'", 1, "L:0", nullptr},
        {"'abc' LIKE '%b'", 1, "L:0", nullptr},
        {"NAME NOT LIKE 'B%'", 3, "L:0", nullptr},
        // Logic with NULL operands.
        {"QTY > 10 AND OK", 2, "L:0", "L:0"},
        {"OK OR QTY > 10", 2, "NULL", "L:0"},
        {"OK OR QTY < 10", 2, "NULL", "L:1"},
        {"NOT OK", 2, "NULL", "L:1"},
        // BETWEEN and lists.
        {"QTY BETWEEN 10 AND 20", 1, "L:1", nullptr},
        {"QTY BETWEEN 10 AND 20", 2, "L:0", "L:0"},
        {"NAME BETWEEN 'A' AND 'B'", 1, "L:1", nullptr},
        {"NAME BETWEEN 'Bea' AND 'Bz'", 3, "L:1", nullptr},
        {"QTY IN (1, 12)", 1, "L:1", nullptr},
        {"QTY IN (1, 12)", 2, "L:0", "L:0"},
        {"QTY NOT IN (1, 12)", 2, "L:1", "L:1"},
        {"NAME IN ('x', 'Ann')", 1, "L:1", "L:1"},
        {"NAME IN ('An')", 1, "L:0", "L:0"},
        {"QTY > ANY (1, 20)", 1, "L:1", nullptr},
        {"QTY > ALL (1, 20)", 1, "L:0", nullptr},
        {"QTY <> ALL (1, 20)", 1, "L:1", nullptr},
        // Functions.
        {"IIF(QTY > 10, 'big', 'small')", 1, "C:'big'", nullptr},
        {"IIF(QTY > 10, 'big', 'small')", 3, "C:'small'", nullptr},
        {"IIF(OK, 1, 2)", 2, "NULL", "N:2"},
        {"UPPER('\xe4"
         "b')",
         1,
         "C:'\xc4"
         "B'",
         "C:'\xe4"
         "B'"},
        {"LOWER(NAME)", 1, "C:'ann     '", nullptr},
        {"RTRIM(NAME) + '|'", 1, "C:'Ann|'", nullptr},
        {"LTRIM('  a')", 1, "C:'a'", nullptr},
        {"SUBSTR('ABCDE', 2, 2)", 1, "C:'BC'", nullptr},
        {"SUBSTR('ABCDE', 4)", 1, "C:'DE'", nullptr},
        {"SUBSTR('ABCDE', 0)", 1, "C:''", nullptr},
        {"SUBSTR(NAME, QTY)", 2, "NULL", "C:''"},
        {"LEFT(NAME, QTY * 1000000000)", 1, "C:'Ann     '", nullptr},
        {"LEFT(NAME, -QTY * 1000000000)", 1, "C:'Ann     '", nullptr},
        {"SUBSTR(NAME, 2, QTY ** 30)", 1, "C:'nn     '", nullptr},
        {"SPACE(QTY * 100000)", 1, "raised 3945 ", nullptr},
        {"RIGHT('ABCDE', 2)", 1, "C:'DE'", nullptr},
        {"SPACE(3) + '|'", 1, "C:'   |'", nullptr},
        {"SPACE(513)", 1, "raised 3945 ", nullptr},
        {"LEN(NAME)", 1, "N:8", nullptr},
        {"YEAR(DAY)", 3, "N:2000", nullptr},
        {"MONTH(DAY)", 3, "N:2", nullptr},
        {"DAY(DAY)", 3, "N:29", nullptr},
        {"YEAR(DAY)", 2, "NULL", "N:0"},
        {"DTOC(DAY)", 1, "C:'01/01/99'", nullptr},
        {"DTOC(DAY, 12, '-')", 3, "C:'2000-02-29'", nullptr},
        {"DTOC(DAY, 1, '')", 3, "C:'29'", nullptr},
        {"DTOS(DAY)", 2, "NULL", "C:'        '"},
        {"CTOD('02/29/1900')", 1, "NULL", "D:1e+100"},
        {"CTOD('31.12.1999', 1, '.')", 1, "D:2451544", nullptr},
        {"STR(QTY, 5)", 1, "C:'   12'", nullptr},
        {"STR(PRICE, 8, 1)", 3, "C:'    -2.3'", nullptr},
        {"STR(1, 2, 2)", 1, "raised 3949 ", nullptr},
        {"VAL('  -12.50xyz')", 1, "N:-12.5", nullptr},
        {"VAL(NAME)", 1, "N:0", nullptr},
        // Extreme numbers: no error but the math functions' own.
        {"STR(10 ** 300, 10)", 1, "C:'**********'", nullptr},
        {"STR(10 ** 300 * 10 ** 300, 4)", 1, "C:'****'", nullptr},
        {"10 ** 300 * 10 ** 300 > 0", 1, "L:1", nullptr},
        {"MOD(10 ** 300 * 10 ** 300, 2)", 1, "raised 3944 ", nullptr},
        {"LEFT(NAME, 10 ** 300 * 10 ** 300)", 1, "C:'Ann     '", nullptr},
        {"SUBSTR(NAME, 0 - 10 ** 300 * 10 ** 300)", 1, "C:''", nullptr},
        {"DTOC(DAY + 10 ** 10)", 1, "raised 3940 10002451180", nullptr},
    };
    for (const ModeCase& c : cases) {
        EXPECT_EQ(ValueOf(c.expression, c.row, true), c.ansi) << c.expression << " row " << c.row;
        // A null dbase pointer falls back to the ANSI text, so such a case still checks that dBASE
        // mode gives the same result.
        EXPECT_EQ(ValueOf(c.expression, c.row, false), c.dbase != nullptr ? c.dbase : c.ansi)
            << "dBASE: " << c.expression << " row " << c.row;
    }
}

// Bytewise, 'a' (0x61) sorts after 'B' (0x42) and '\xe4' after 'b'; under the collation both
// orders turn round. Case still counts as a difference there, so 'a' = 'A' stays false, and
// padding still applies, so 'B' is found in a list holding 'B '.
TEST_F(EvalTest, NationalCollationDecidesWhereBytesDiffer) {
    const struct {
        const char* expression;
        const char* bytewise;
        const char* collated;
        const char* dbaseCollated;  // the prefix comparison over the right operand's length
    } cases[] = {
        {"'a' < 'B'", "L:0", "L:1", "L:1"},
        {"'a' = 'A'", "L:0", "L:0", "L:0"},
        {"'ab' = 'ab  '", "L:1", "L:1", "L:0"},
        {"'abc' = 'ab'", "L:0", "L:0", "L:1"},
        {"'B' < 'a'", "L:1", "L:0", "L:0"},
        {"'\xe4' < 'b'", "L:0", "L:1", "L:1"},
        {"'B' BETWEEN 'a' AND 'c'", "L:0", "L:1", "L:1"},
        {"'B' IN ('a', 'b', 'B ')", "L:1", "L:1", "L:1"},
    };

    for (const auto& c : cases) {
        // Set again for each case, since the previous round leaves the collation switched on.
        settings_.nationalCollation = false;
        EXPECT_EQ(ValueOf(c.expression, 1, true), c.bytewise) << c.expression;
        settings_.nationalCollation = true;
        EXPECT_EQ(ValueOf(c.expression, 1, true), c.collated) << c.expression;
        EXPECT_EQ(ValueOf(c.expression, 1, false), c.dbaseCollated) << "dBASE: " << c.expression;
    }
}

// Walks one OR condition through the scan states by moving the cursors of FIX (table 0) and ONE
// (table 1). It shows that true OR unknown is already true, while false OR unknown must stay
// unknown until ONE is positioned.
TEST_F(EvalTest, UnpositionedTablesGiveUnknownAndTheNullRowGivesNull) {
    auto bound =
        Bind("SELECT FIX.QTY + 1 FROM FIX, ONE WHERE FIX.NAME = ONE.X OR FIX.QTY > 5", true);
    // Stops the test here if the statement didn't compile; the next line would otherwise
    // dereference a null pointer.
    ASSERT_NE(bound, nullptr);
    const uint8_t* where = bound->statement->whereCode.data();
    // FIX keeps the position Bind gave it, row 1 with QTY 12, so only ONE loses its row.
    bound->Stand(1, kRowUnpositioned, rows_);
    // FIX.QTY > 5 holds already: the OR is true whatever ONE holds.
    EXPECT_EQ(TestCondition(bound->context, where).test, RowTest::Qualifies);
    // Row 3 has QTY -5, so the right side of the OR is false and the result hangs on ONE.X, which
    // can't be read yet.
    bound->Stand(0, 3, rows_);
    EXPECT_EQ(TestCondition(bound->context, where).test, RowTest::Unknown);
    uint8_t output[kEvalOutputSize];
    EXPECT_EQ(Evaluate(bound->context, where, output, 0), -1);
    // With ONE on a real row both sides are known and false, and the same combination is now given
    // up.
    bound->Stand(1, 1, rows_);
    EXPECT_EQ(TestCondition(bound->context, where).test, RowTest::Fails);
    // From here on the select item FIX.QTY + 1 is evaluated instead of the condition. The addition
    // has to pass on the state of its column: unknown for an unpositioned table, NULL for the null
    // row.
    bound->Stand(0, kRowUnpositioned, rows_);
    EXPECT_EQ(Value(*bound), "UNKNOWN");
    bound->Stand(0, kRowNullRow, rows_);
    EXPECT_EQ(Value(*bound), "NULL");
    // The raw return value for NULL is 0, as distinct from the -1 that unknown gave above.
    EXPECT_EQ(Evaluate(bound->context, bound->itemCode.data(), output, 0), 0);
}

// Checks both results of a condition with an outer-join marker: its truth in output[0] and the
// match flag in output[1]. A null row counts as true without clearing the flag, so the scan can
// tell a row kept by the outer join from a comparison that failed.
TEST_F(EvalTest, OuterJoinMarkersReportTheMatchOfTheWatchedComparison) {
    auto bound = Bind("SELECT FIX.NAME FROM FIX, ONE WHERE FIX.NAME *= ONE.X", true);
    ASSERT_NE(bound, nullptr);
    const uint8_t* where = bound->statement->whereCode.data();
    // Zeroed, so that the two ones expected after the first run must have been written by
    // Evaluate.
    uint8_t output[kEvalOutputSize] = {};
    // The optional table on its null row: true, the match flag untouched.
    bound->Stand(1, kRowNullRow, rows_);
    // The 1 returned is the length of a logical value, not its truth; the run on the non-matching
    // row returns 1 as well.
    EXPECT_EQ(Evaluate(bound->context, where, output, 0), 1);
    EXPECT_EQ(output[0], 1);
    EXPECT_EQ(output[1], 1);
    // A real row that does not match: false, and the match flag cleared.
    bound->Stand(1, 1, rows_);
    EXPECT_EQ(Evaluate(bound->context, where, output, 0), 1);
    EXPECT_EQ(output[0], 0);
    EXPECT_EQ(output[1], 0);
    // TestCondition must carry both bytes over into its result: the false value becomes Fails and
    // the cleared flag becomes outerMatch false.
    const ConditionResult result = TestCondition(bound->context, where);
    EXPECT_EQ(result.test, RowTest::Fails);
    EXPECT_FALSE(result.outerMatch);
}

// The fixture rows loaded into SQLite as the notes on differential testing describe: C as
// padded TEXT COLLATE RTRIM, N as REAL (NULL when blank), D as 'YYYY-MM-DD', L as 0/1.
class SqliteJudge {
public:
    // Builds a private in-memory database with the three fixture rows. LIKE is switched to
    // case-sensitive because SQLite ignores ASCII case by default, while the engine finds 'ABC'
    // LIKE 'abc' false.
    SqliteJudge() {
        sqlite3_open(":memory:", &db_);
        Exec("PRAGMA case_sensitive_like = ON");
        Exec(
            "CREATE TABLE fix (rowid INTEGER PRIMARY KEY, NAME TEXT COLLATE RTRIM, QTY REAL, "
            "PRICE REAL, DAY TEXT, OK INTEGER)");
        // Row 2 gets NULL where the fixture has blanks, which matches the engine's ANSI mode but
        // not its dBASE mode.
        Exec(
            "INSERT INTO fix VALUES (1, 'Ann     ', 12, 10.5, '1999-01-01', 1), "
            "(2, 'Bob     ', NULL, NULL, NULL, NULL), "
            "(3, 'Bea     ', -5, -2.25, '2000-02-29', 0)");
    }

    // Closing works only when no prepared statement is left open; ValueOf finalizes its own before
    // it returns.
    ~SqliteJudge() { sqlite3_close(db_); }

    // The value of expression on row, rendered as the engine's results are.
    std::string ValueOf(const std::string& expression, const char* kind, int row) {
        // The expression is pasted into the statement text, so it may use the column names of fix
        // and any SQLite function.
        const std::string text =
            "SELECT " + expression + " FROM fix WHERE rowid = " + std::to_string(row);
        sqlite3_stmt* statement = nullptr;
        // A statement that doesn't compile comes back as "sqlite: " and the message. No engine
        // result looks like that, so the comparison fails and prints the reason.
        if (sqlite3_prepare_v2(db_, text.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            return std::string("sqlite: ") + sqlite3_errmsg(db_);
        }
        std::string value = "no row";
        if (sqlite3_step(statement) == SQLITE_ROW) {
            // NULL must be tested before the kind: SQLite would return a null pointer as its text
            // and 0 as its number.
            if (sqlite3_column_type(statement, 0) == SQLITE_NULL) {
                value = "NULL";
            } else if (kind[0] == 'C') {
                // The text is copied into value before the finalize below, which ends the life of
                // SQLite's own buffer. Trailing blanks are kept, since padded results are compared
                // as they are.
                value =
                    "C:'" +
                    std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))) +
                    "'";
            } else if (kind[0] == 'L') {
                value = "L:" + std::to_string(sqlite3_column_int(statement, 0));
            } else {
                // Numbers and dates share this branch and differ only in the prefix taken from
                // kind. Fifteen significant digits drop trailing zeros: row 1 of QTY * 2 + PRICE
                // is 24 + 10.5 and becomes "N:34.5".
                char number[64];
                std::snprintf(number, sizeof number, "%.15g", sqlite3_column_double(statement, 0));
                value = std::string(kind) + ":" + number;
            }
        }
        sqlite3_finalize(statement);
        return value;
    }

private:
    // Return codes are not looked at here; a table that was not created shows up in ValueOf as a
    // "sqlite: " text, and rows that were not inserted as "no row".
    void Exec(const char* text) { sqlite3_exec(db_, text, nullptr, nullptr, nullptr); }

    sqlite3* db_ = nullptr;
};

// Runs pairs of equivalent expressions in ANSI mode on the three rows and compares the rendered
// texts. The SQLite side is reworded wherever its rules differ, so that a mismatch points at the
// engine's computation and not at a known difference.
TEST_F(EvalTest, SqliteAgreesOnWhatItComputesTheSameWay) {
    struct Judged {
        const char* engine;
        const char* sqlite;
        const char* kind;  // C, N, L, D (D: the day number against julianday + 0.5)
    };

    // IFNULL(..., 0) turns SQLite's NULL comparison into the engine's false, and does so inside
    // NOT, AND and OR too, before the logic is applied. rtrim before LIKE stands for the engine
    // ignoring trailing blanks in the value. Julian days begin at noon, so midnight of 1999-01-01
    // is 2451179.5 and needs + 0.5 to give the engine's 2451180; in a difference of two dates the
    // halves cancel.
    const Judged cases[] = {
        {"QTY * 2 + PRICE", "QTY * 2 + PRICE", "N"},
        {"PRICE / 4 - QTY", "PRICE / 4 - QTY", "N"},
        {"QTY ** 2", "pow(QTY, 2)", "N"},
        {"-PRICE * 3", "-PRICE * 3", "N"},
        {"UPPER(NAME)", "upper(NAME)", "C"},
        {"LOWER(NAME)", "lower(NAME)", "C"},
        {"RTRIM(NAME) + '.'", "rtrim(NAME) || '.'", "C"},
        {"NAME + NAME", "NAME || NAME", "C"},
        {"SUBSTR(NAME, 2, 2)", "substr(NAME, 2, 2)", "C"},
        {"RIGHT(NAME, 6)", "substr(NAME, -6)", "C"},
        {"LEFT(NAME, 2)", "substr(NAME, 1, 2)", "C"},
        {"LEN(NAME)", "length(NAME)", "N"},
        {"YEAR(DAY)", "CAST(strftime('%Y', DAY) AS INTEGER)", "N"},
        {"MONTH(DAY)", "CAST(strftime('%m', DAY) AS INTEGER)", "N"},
        {"DAY(DAY)", "CAST(strftime('%d', DAY) AS INTEGER)", "N"},
        {"DTOS(DAY)", "strftime('%Y%m%d', DAY)", "C"},
        {"DTOC(DAY, 10)", "strftime('%m/%d/%Y', DAY)", "C"},
        {"DAY + 30", "julianday(DAY, '+30 days') + 0.5", "D"},
        {"DAY - {01/01/1990}", "julianday(DAY) - julianday('1990-01-01')", "N"},
        {"QTY > 10", "IFNULL(QTY > 10, 0)", "L"},
        {"QTY <= -5", "IFNULL(QTY <= -5, 0)", "L"},
        {"NAME = 'Ann'", "IFNULL(NAME = 'Ann', 0)", "L"},
        {"NAME < 'Bc'", "IFNULL(NAME < 'Bc', 0)", "L"},
        {"NAME LIKE 'B%'", "IFNULL(rtrim(NAME) LIKE 'B%', 0)", "L"},
        {"NAME LIKE '_e_'", "IFNULL(rtrim(NAME) LIKE '_e_', 0)", "L"},
        {"QTY BETWEEN -5 AND 12", "IFNULL(QTY BETWEEN -5 AND 12, 0)", "L"},
        {"QTY IN (12, 7)", "IFNULL(QTY IN (12, 7), 0)", "L"},
        {"PRICE > 0 AND QTY > 0 OR NAME = 'Bob'",
         "IFNULL(PRICE > 0, 0) AND IFNULL(QTY > 0, 0) OR IFNULL(NAME = 'Bob', 0)", "L"},
        {"NOT (QTY > 0 OR PRICE < 0)", "NOT (IFNULL(QTY > 0, 0) OR IFNULL(PRICE < 0, 0))", "L"},
    };
    SqliteJudge judge;
    for (const Judged& c : cases) {
        // Row 2 brings the NULL operands into every pair.
        for (int row = 1; row <= 3; ++row) {
            EXPECT_EQ(ValueOf(c.engine, row, true), judge.ValueOf(c.sqlite, c.kind, row))
                << c.engine << " row " << row;
        }
    }
}

// Code written by hand for the limits the compiler cannot produce.
Code StringConstants(size_t count, size_t length, uint8_t then = kOpEnd) {
    // Emits count constants of length letters 'a' each, then optionally one operator that reduces
    // them to a single value. Written directly as opcodes, the constants can reach lengths and
    // numbers that the limit tests need.
    Code code;
    for (size_t index = 0; index < count; ++index) {
        code.Put8(kOpString);
        for (size_t at = 0; at < length; ++at) {
            code.Put8('a');
        }
        // A string constant in the code carries no length; this zero byte ends it.
        code.Put8(0);
    }
    if (then == kOpIn) {
        code.Put8(kOpIn);  // the first value in the list of the others: one value results
        // The operand counts the list values without the tested one: for three constants it is 2,
        // and the operator uses up all three.
        code.Put16(static_cast<uint16_t>(count - 1));
    } else if (then != kOpEnd) {
        // Binary operators such as kOpConcat need exactly two constants to leave one value. The
        // default kOpEnd adds nothing here and leaves the ending to Finish.
        code.Put8(then);
    }
    code.Finish();
    return code;
}

// Turns a raised error into its message number, with 0 for a normal end, so that limits can be
// tested with plain comparisons. The value itself is dropped.
uint16_t EvalRaised(const EvalContext& context, const Code& code) {
    uint8_t output[kEvalOutputSize];
    try {
        Evaluate(context, code.data(), output, 0);
    } catch (const DriverError& error) {
        return error.messageId;
    }
    return 0;
}

// Approaches each limit from both sides where it can: the largest input that must pass stands
// beside a larger one that must be refused, and the message tells which limit was hit.
TEST_F(EvalTest, TheDataAreaAndTheStackRefuseWhatDoesNotFit) {
    auto bound = Bind("SELECT NAME FROM FIX", true);
    ASSERT_NE(bound, nullptr);
    const EvalContext& context = bound->context;
    // A 512-character constant is a value; 513 characters are refused.
    EXPECT_EQ(EvalRaised(context, StringConstants(1, 512)), 0);
    EXPECT_EQ(EvalRaised(context, StringConstants(1, 513)), kMsgStringTooLong);
    // Concatenation beyond 512 characters.
    EXPECT_EQ(EvalRaised(context, StringConstants(2, 256, kOpConcat)), 0);
    // 257 + 257 = 514 characters exceed the limit although each operand alone is well within it;
    // 256 + 256 = 512 above just fits.
    EXPECT_EQ(EvalRaised(context, StringConstants(2, 257, kOpConcat)), kMsgStringTooLong);
    // Constants ending beyond byte 1900.
    EXPECT_EQ(EvalRaised(context, StringConstants(3, 500, kOpIn)), 0);
    // Three constants of 500 characters end shortly after byte 1500, but a fourth would end past
    // byte 1900.
    EXPECT_EQ(EvalRaised(context, StringConstants(4, 500, kOpIn)), kMsgStackOverflow);
    // A column pushed while more than 1500 bytes are in use.
    Code column = StringConstants(3, 500);
    // Reopens the finished constants so that more opcodes can follow. With their zero bytes they
    // take 3 * 501 = 1503 bytes, just over the 1500 at which a column is refused.
    column.Reopen();
    column.Put8(kOpColumn);
    column.Put32(0);
    // The last operand is the column's position in the table, here NAME.
    column.Put16(0);
    column.Put8(kOpIn);
    // The list count matches the four values pushed, so the code is well formed and the column
    // push is the one step that can fail.
    column.Put16(3);
    column.Finish();
    EXPECT_EQ(EvalRaised(context, column), kMsgStackOverflow);
    // More values at once than the stack holds.
    Code numbers;
    // 33 numbers are one tested value and 32 list values. At 8 bytes each they come to 264 bytes,
    // far below the data area's limits, so it is the count of values that gets refused.
    for (int index = 0; index < 33; ++index) {
        numbers.Put8(kOpNumber);
        numbers.PutDouble(index);
    }
    numbers.Put8(kOpIn);
    numbers.Put16(32);
    numbers.Finish();
    EXPECT_EQ(EvalRaised(context, numbers), kMsgStackOverflow);
}

// An undefined power and one beyond the range of a double raise, unlike the multiplication 10 **
// 300 * 10 ** 300, whose infinite result passes on. The remainder keeps fractions: 7.5 - 3 * 2 =
// 1.5.
TEST_F(EvalTest, MathErrorsOfPowerAndRemainderRaise3944) {
    EXPECT_EQ(ValueOf("(-8) ** 0.5", 1, true), "raised 3944 ");
    EXPECT_EQ(ValueOf("10 ** 400", 1, true), "raised 3944 ");
    EXPECT_EQ(ValueOf("MOD(7.5, 2)", 1, true), "N:1.5");
}

// Builds a three-part key by hand and checks that comparing its bytes gives the order of the
// values, with NULL first.
TEST_F(EvalTest, SortKeyPartsBuildTheKeyRecord) {
    // NAME (8, blanks only set to zeros), QTY (8, sortable), OK (1).
    auto bound = Bind("SELECT NAME FROM FIX", true);
    ASSERT_NE(bound, nullptr);
    Code code;
    code.Put8(kOpColumn);
    code.Put32(0);
    code.Put16(0);
    code.Put8(kOpSortKey);
    // The operand is where this part ends in the record, not its own length: 8 here, then 8 + 8 =
    // 16 and 16 + 1 = 17. The last one is therefore the key length that Evaluate returns.
    code.Put16(8);
    code.Put8(kOpColumn);
    code.Put32(0);
    code.Put16(1);
    code.Put8(kOpSortKey);
    code.Put16(16);
    code.Put8(kOpColumn);
    code.Put32(0);
    code.Put16(4);
    code.Put8(kOpSortKey);
    code.Put16(17);
    code.Finish();
    // One buffer per row, because the keys are compared with one another after the cursor has
    // moved on.
    uint8_t first[kEvalOutputSize];
    uint8_t third[kEvalOutputSize];
    uint8_t blank[kEvalOutputSize];
    ASSERT_EQ(Evaluate(bound->context, code.data(), first, 0), 17);
    bound->Stand(0, 3, rows_);
    ASSERT_EQ(Evaluate(bound->context, code.data(), third, 0), 17);
    bound->Stand(0, 2, rows_);
    ASSERT_EQ(Evaluate(bound->context, code.data(), blank, 0), 17);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(first), 8), "Ann     ");
    // Byte order must equal numeric order even across the sign, which the plain bytes of a double
    // would not give.
    EXPECT_GT(std::memcmp(first + 8, third + 8, 8), 0);  // 12 after -5
    EXPECT_EQ(first[16], 2);                             // true
    EXPECT_EQ(third[16], 1);                             // false
    // The logical codes 0, 1 and 2 put NULL before false and false before true.
    EXPECT_EQ(blank[16], 0);                             // NULL
    // A NULL number becomes eight zero bytes, the lowest value a byte comparison knows. The
    // lengths are given explicitly because a zero byte would otherwise end the string.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(blank + 8), 8), std::string(8, '\0'));
}

// Calls the comparison functions directly; the sign of the result is what counts, not its size.
TEST(StringCompareTest, PaddedPrefixAndCollatedComparisons) {
    EXPECT_EQ(ComparePadded("AB", 2, "AB  ", 4, false), 0);
    // The shorter side is treated as 'AB  ', and its fourth character, a blank, sorts before 'C'.
    EXPECT_LT(ComparePadded("AB", 2, "AB C", 4, false), 0);
    EXPECT_GT(ComparePadded("AC", 2, "AB", 2, false), 0);
    // Under the collation lower case sorts before upper case, letters alphabetically.
    EXPECT_LT(ComparePadded("a", 1, "B", 1, true), 0);
    EXPECT_GT(ComparePadded("a", 1, "B", 1, false), 0);
    EXPECT_EQ(ComparePrefix("ABC", "AB", 2, false), 0);
    // The left string runs out first, and its end sorts before 'C'. The right operand's length, 3,
    // decides how far the comparison goes.
    EXPECT_LT(ComparePrefix("AB", "ABC", 3, false), 0);
    // With a right operand of length 0 nothing is compared, so any left string is equal; this is
    // why 'AB' = '' holds in dBASE mode.
    EXPECT_EQ(ComparePrefix("AB", "", 0, true), 0);
    // The differing third characters lie beyond the given length of 2.
    EXPECT_EQ(CompareCollated("ABc", "ABd", 2), 0);
    EXPECT_LT(CompareCollated("b", "C", 1), 0);
}

// Evaluates an index key outside a scan, on a cursor filled in by hand, to show that the flag
// alone settles both the table read and the blank rules.
TEST_F(EvalTest, IndexExpressionsReadTheGivenTableWithoutTheAnsiRules) {
    auto bound = Bind("SELECT NAME FROM FIX", true);
    ASSERT_NE(bound, nullptr);
    const TableDescriptor& table = *bound->statement->tables[0]->table;
    const CompiledExpression key = CompileIndexExpression(table, "UPPER(NAME) + STR(QTY, 3)");
    // Needs just the table description and a record. The record pointer refers into rows_, so
    // those rows must not change while the cursor is in use.
    TableCursor given;
    given.table = &table;
    given.current = kRowUnpositioned;  // index keys never see the scan's states
    given.record = rows_["FIX"][1].data();
    EvalContext context;
    // Set on purpose: the key must come out under the non-ANSI rules all the same, with a blank
    // QTY as 0.
    context.ansiMode = true;
    context.indexTable = &given;
    uint8_t output[kEvalOutputSize];
    // Row 2: a blank QTY is 0 (no ANSI NULL); ASCII case mapping by default.
    ASSERT_EQ(Evaluate(context, key.code.data(), output, kEvalIndexExpression), 11);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(output), 11), "BOB       0");
    // Another record under the same cursor and code gives the next key, again 8 + 3 = 11
    // characters.
    given.record = rows_["FIX"][0].data();
    ASSERT_EQ(Evaluate(context, key.code.data(), output, kEvalIndexExpression), 11);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(output), 11), "ANN      12");
}

TEST_F(EvalTest, AggregatesAndParametersGiveTheirValuesByType) {
    auto bound = Bind("SELECT COUNT(*), SUM(QTY), MAX(NAME), MIN(DAY) FROM FIX", true);
    ASSERT_NE(bound, nullptr);
    ASSERT_EQ(bound->statement->aggregates.size(), 4u);
    const double sum = 7.0;
    const double day = 2451545.0;
    // In the order of the select list. The first member is the row count and the second points to
    // the value: COUNT(*) needs no value, and SUM gives NULL because its count is 0, although its
    // pointer leads to 7.
    AggregateValue values[4] = {{3, nullptr},
                                {0, reinterpret_cast<const uint8_t*>(&sum)},
                                {2, reinterpret_cast<const uint8_t*>("Bob     ")},
                                {1, reinterpret_cast<const uint8_t*>(&day)}};
    bound->context.aggregates = values;
    bound->context.aggregateCount = 4;
    const char* expected[] = {"N:3", "NULL", "C:'Bob     '", "D:2451545"};
    for (size_t item = 0; item < 4; ++item) {
        // Each item's code fetches its own aggregate, so swapping the code is enough to read the
        // next one.
        bound->itemCode = bound->statement->items[item].code;
        EXPECT_EQ(Value(*bound), expected[item]) << item;
    }
    // With a count above 0 the same sum becomes visible, and it is delivered as it is, not divided
    // by the count.
    values[1].count = 2;
    bound->itemCode = bound->statement->items[1].code;
    EXPECT_EQ(Value(*bound), "N:7");

    // Parameters: bound values by type; without a value NULL in ANSI mode, 0 or the blank
    // date in dBASE mode, '' for strings; an untyped parameter is NULL.
    const double twelve = 12.0;
    const int32_t integer = -4;
    const char letter = 1;

    const struct {
        ParameterValue parameter;
        const char* ansi;
        const char* dbase;
    } cases[] = {
        {{'N', &twelve, 8}, "N:12", "N:12"},
        {{'N', nullptr, 0}, "NULL", "N:0"},
        {{'D', &day, 8}, "D:2451545", "D:2451545"},
        {{'D', nullptr, 0}, "NULL", "D:1e+100"},
        {{'C', "abc", 3}, "C:'abc'", "C:'abc'"},
        {{'C', nullptr, 0}, "C:''", "C:''"},
        {{'L', &letter, 1}, "N:1", "N:1"},
        {{'L', nullptr, 0}, "NULL", "N:0"},
        {{kParameterInteger, &integer, 4}, "N:-4", "N:-4"},
        {{kTypeParameter, &twelve, 8}, "NULL", "NULL"},
    };

    // The statement provides the context; its select item is then replaced by code that does
    // nothing but read parameter 0.
    auto withParameter = Bind("SELECT NAME FROM FIX WHERE QTY = ?", true);
    ASSERT_NE(withParameter, nullptr);
    Code parameterCode;
    parameterCode.Put8(kOpParameter);
    parameterCode.Put16(0);
    parameterCode.Finish();
    withParameter->itemCode = parameterCode;
    for (const auto& c : cases) {
        // The context keeps a pointer to the case's parameter, whose data lives in the locals
        // above.
        withParameter->context.parameters = &c.parameter;
        withParameter->context.parameterCount = 1;
        withParameter->context.ansiMode = true;
        EXPECT_EQ(Value(*withParameter), c.ansi) << c.parameter.type;
        // The code isn't compiled again for the second mode, so the choice between NULL and 0 or
        // the blank date is made during evaluation.
        withParameter->context.ansiMode = false;
        EXPECT_EQ(Value(*withParameter), c.dbase) << c.parameter.type;
    }
}

// Covers a subquery used as a value with one row, no row and two rows. No row is NULL, and a
// second row is an error rather than a silent choice of the first.
TEST_F(EvalTest, AStatementValueSubqueryGivesItsOneRowOrNull) {
    // Each record is the deletion flag (a blank), five characters of V and three of N, 9 bytes in
    // total. The 7 appears twice to produce the case with two rows.
    rows_["SUB"] = {" a     12", " b      7", " c      7"};
    // Must be written before Bind, whose statement names SUB.
    WriteHostFile("SUB.DBF",
                  storage::testing::TableBytes({{"V", 'C', 5}, {"N", 'N', 3}}, rows_["SUB"]));

    const struct {
        const char* filter;
        const char* value;
    } cases[] = {
        {"N = 12", "N:12"},
        {"N = 1", "NULL"},
        {"N = 7", "raised 3996"},
    };

    for (const auto& c : cases) {
        // EXISTS serves to get the subquery compiled into the statement; the code below then uses
        // that subquery for its value instead.
        auto bound =
            Bind(std::string("SELECT NAME FROM FIX WHERE EXISTS (SELECT N FROM SUB WHERE ") +
                     c.filter + ")",
                 true);
        ASSERT_NE(bound, nullptr);
        Code code;
        code.Put8(kOpSubquery);
        code.Put32(0);
        code.Put8(kOpStatementValueEnd);
        code.Finish();
        bound->itemCode = code;
        std::string value;
        // Caught here so that a raised error becomes a text that can stand in the same table as
        // the values.
        try {
            value = Value(*bound);
        } catch (const DriverError& error) {
            value = "raised " + std::to_string(error.messageId);
        }
        EXPECT_EQ(value, c.value) << c.filter;
    }
}

// Compares MatchLike and ComparePadded with SQLite on 4000 pairs of short strings. No table is
// needed, as the strings are bound as parameters of two reusable statements.
TEST(StringCompareTest, LikeAndPaddedCompareAgreeWithSqliteOnGeneratedStrings) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);
    sqlite3_stmt* like = nullptr;
    // Both sides are trimmed, since the engine's match ignores trailing blanks.
    sqlite3_prepare_v2(db, "SELECT rtrim(?1) LIKE rtrim(?2)", -1, &like, nullptr);
    sqlite3_stmt* order = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT CASE WHEN ?1 < ?2 COLLATE RTRIM THEN -1 "
                       "WHEN ?1 = ?2 COLLATE RTRIM THEN 0 ELSE 1 END",
                       -1, &order, nullptr);
    // So few letters make matches and near misses frequent. The wildcards come last, so an index
    // below 4 never picks one. No character sorts below the blank, where padding and SQLite's
    // trimming could give different orders.
    const char alphabet[] = {'a', 'b', 'A', ' ', '%', '_'};
    // A fixed start gives the same strings on each run, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        // Uses the upper half of the state, because the low bits of such a generator repeat after
        // a short period.
        return (seed >> 16) % bound;
    };
    for (int round = 0; round < 4000; ++round) {
        std::string value;
        std::string pattern;
        // next(7) gives 0 to 6 characters, so empty values occur too, and next(6) below does the
        // same for patterns.
        for (uint32_t length = next(7); length > 0; --length) {
            value.push_back(alphabet[next(4)]);  // no wildcards in values
        }
        for (uint32_t length = next(6); length > 0; --length) {
            pattern.push_back(alphabet[next(6)]);
        }
        // A statement that has been stepped must be reset before new values can be bound to it.
        sqlite3_reset(like);
        sqlite3_bind_text(like, 1, value.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(like, 2, pattern.c_str(), -1, SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(like), SQLITE_ROW);
        EXPECT_EQ(MatchLike(value.c_str(), value.size(), pattern.c_str(), pattern.size()),
                  sqlite3_column_int(like, 0) != 0)
            << "'" << value << "' LIKE '" << pattern << "'";
        // The padded comparison is SQLite's RTRIM collation.
        sqlite3_reset(order);
        // The pattern serves as an ordinary string here, with % and _ compared as plain
        // characters.
        sqlite3_bind_text(order, 1, value.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(order, 2, pattern.c_str(), -1, SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(order), SQLITE_ROW);
        const int padded =
            ComparePadded(value.c_str(), value.size(), pattern.c_str(), pattern.size(), false);
        // Reduces the result to -1, 0 or 1, the values the CASE expression delivers: -5 gives 0 -
        // 1 = -1.
        EXPECT_EQ((padded > 0) - (padded < 0), sqlite3_column_int(order, 0))
            << "'" << value << "' against '" << pattern << "'";
    }
    // Both statements go before the database, which can't be closed while they are open.
    sqlite3_finalize(order);
    sqlite3_finalize(like);
    sqlite3_close(db);
}

}  // namespace
}  // namespace krdbf::sql
