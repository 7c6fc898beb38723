// Tests of the expression compiler: the code of expressions shown through the disassembler
// with result types and widths, the refusals with their messages, the sharing of aggregates,
// parameter typing, subquery nodes, the nesting limits and long expressions, and index keys.
#include "krdbf/sql/compiler.h"

#include <gtest/gtest.h>

#include <string>

#include "krdbf/messages.h"
#include "krdbf/sql/dates.h"
#include "krdbf/sql/disassembler.h"
#include "krdbf/sql/sql_test_fixture.h"

namespace krdbf::sql {
namespace {

using testing::Raised;

// Adds nothing to the shared SQL fixture; it exists so that these tests form a suite of their own.
// The EMP columns noted below fix the expected field numbers and widths, so a change to that table
// shifts expectations throughout.
class CompilerTest : public testing::SqlTest {};

// One select item and what it must compile to. The code is compared as text, so it has to match
// the disassembler's spelling and spacing exactly. The type is the letter of the result, with 'A'
// for a bare NULL, which has no type of its own.
struct ItemCase {
    const char* expression;
    const char* code;
    char type;
    uint16_t width;
};

// EMP: NAME C10 (f0), AGE N3 (f1), SALARY N8.2 (f2), HIRED D8 (f3), ACTIVE L1 (f4).
TEST_F(CompilerTest, SelectItemsCompileToTheirPostfixCodeTypeAndWidth) {
    // Operators of one rank group from the left, even powers: 2 ** 3 ** 2 is (2 ** 3) ** 2 = 64. A
    // sign binds tighter than a power, so -2 ** 2 gives 4, and two signs cancel without leaving a
    // node. Widths follow from constants: name (10) + 'xy' (2) is 12, SUBSTR(name, 3) keeps 10 - 3
    // + 1 = 8. Where the length is a column, the width is an upper bound: 10 for SUBSTR(name,
    // age), 512 for SPACE(age). IIF takes the wider branch and ignores the type of a NULL one.
    const ItemCase cases[] = {
        {"1 + 2 * 3", "number(1) number(2) number(3) mul add", 'N', 8},
        {"2 ** 3 ** 2", "number(2) number(3) pow number(2) pow", 'N', 8},
        {"-2 ** 2", "number(2) neg number(2) pow", 'N', 8},
        {"- - age", "column(t0.f1)", 'N', 8},
        {"+ age", "column(t0.f1)", 'N', 8},
        {"-age * 2", "column(t0.f1) neg number(2) mul", 'N', 8},
        {"(1 + 2) * 3", "number(1) number(2) add number(3) mul", 'N', 8},
        {"name + 'xy'", "column(t0.f0) string('xy') concat", 'C', 12},
        {"name - 'xy'", "column(t0.f0) string('xy') concat-", 'C', 12},
        {"hired + 1", "column(t0.f3) number(1) add", 'D', 8},
        {"1 + hired", "number(1) column(t0.f3) add", 'D', 8},
        {"hired - hired", "column(t0.f3) column(t0.f3) sub", 'N', 8},
        {"hired - 1", "column(t0.f3) number(1) sub", 'D', 8},
        {"salary / 2", "column(t0.f2) number(2) div", 'N', 8},
        {"ROWID", "rowid(t0)", 'N', 8},
        {"emp.ROWID", "rowid(t0)", 'N', 8},
        {"NULL", "null", 'A', 1},
        {".T.", "logical(T)", 'L', 1},
        {"IIF(.n, 1, 2)", "logical(F) number(1) number(2) iif", 'N', 8},
        {"'it''s'", "string('it's')", 'C', 4},
        {"''", "string('')", 'C', 0},
        {"{01/01/2000}", "date(2451545)", 'D', 8},
        {"{03/01/1900}", "date(2415080)", 'D', 8},
        {"{02/29/2000}", "date(2451604)", 'D', 8},
        {"1.5 + .25", "number(1.5) number(0.25) add", 'N', 8},
        {"SUBSTR(name, 3)", "column(t0.f0) number(3) substr/2", 'C', 8},
        {"SUBSTR(name, 2, 4)", "column(t0.f0) number(2) number(4) substr/3", 'C', 4},
        {"SUBSTR(name, age)", "column(t0.f0) column(t0.f1) substr/2", 'C', 10},
        {"LEFT(name, 4)", "column(t0.f0) number(4) left", 'C', 4},
        {"RIGHT(name, 10)", "column(t0.f0) number(10) right", 'C', 10},
        {"UPPER(name)", "column(t0.f0) upper", 'C', 10},
        {"LOWER(TRIM(name))", "column(t0.f0) rtrim lower", 'C', 10},
        {"LTRIM(name)", "column(t0.f0) ltrim", 'C', 10},
        {"SPACE(5)", "number(5) space", 'C', 5},
        {"SPACE(age)", "column(t0.f1) space", 'C', 512},
        {"LEN(name)", "column(t0.f0) len", 'N', 8},
        {"MOD(age, 2)", "column(t0.f1) number(2) mod", 'N', 8},
        {"STR(age)", "column(t0.f1) str/1", 'C', 10},
        {"STR(age, 5)", "column(t0.f1) number(5) str/2", 'C', 5},
        {"STR(age, 5, 1)", "column(t0.f1) number(5) number(1) str/3", 'C', 5},
        {"DTOC(hired)", "column(t0.f3) dtoc/1", 'C', 10},
        {"DTOC(hired, 1, '.')", "column(t0.f3) number(1) string('.') dtoc/3", 'C', 10},
        {"DTOS(hired)", "column(t0.f3) dtos", 'C', 8},
        {"CTOD('01/02/90')", "string('01/02/90') ctod/1", 'D', 8},
        {"MONTH(hired) + DAY(hired) + YEAR(hired)",
         "column(t0.f3) month column(t0.f3) day add column(t0.f3) year add", 'N', 8},
        {"VAL(name)", "column(t0.f0) val", 'N', 8},
        {"IIF(age > 1, 'ab', 'abcd')", "column(t0.f1) number(1) gt string('ab') string('abcd') iif",
         'C', 4},
        {"IIF(active, NULL, age)", "column(t0.f4) null column(t0.f1) iif", 'N', 8},
        {"COUNT(*)", "aggregate(#0)", 'N', 8},
        {"SUM(age) + SUM(age)", "aggregate(#0) aggregate(#0) add", 'N', 8},
        {"MAX(name)", "aggregate(#0)", 'C', 10},
        {"COUNT(DISTINCT name)", "aggregate(#0)", 'N', 8},
        {"age = 1", "column(t0.f1) number(1) eq", 'L', 1},
        {"active = 1", "column(t0.f4) number(1) eq", 'L', 1},
        {"`NAME` + ''", "column(t0.f0) string('') concat", 'C', 10},
    };
    // The statement lives for one pass only, so every table it holds is given back before the
    // check after the loop.
    for (const ItemCase& test : cases) {
        SCOPED_TRACE(test.expression);
        // The expression goes through the whole SELECT parser as the sole item, which is why it is
        // read back from the statement and not from a direct call of CompileExpression.
        auto statement = Prepare(std::string("SELECT ") + test.expression + " FROM emp");
        // An ASSERT leaves the whole test, not just this case; it is used where the lines below
        // would otherwise follow a null pointer or index an empty list. The EXPECT checks let the
        // remaining cases run.
        ASSERT_NE(statement, nullptr);
        ASSERT_EQ(statement->items.size(), 1u);
        const SelectItem& item = statement->items[0];
        // Holds even for "+ age" and "- - age", whose code shrinks to a single column node: the
        // item is still kept as an expression.
        EXPECT_TRUE(item.IsExpression());
        EXPECT_EQ(Disassemble(item.code), test.code);
        EXPECT_EQ(item.type, test.type);
        EXPECT_EQ(item.width, test.width);
        // The terminator does not appear in the disassembled text, so it needs a check of its own.
        // Anything that walks the code stops at this byte.
        EXPECT_EQ(item.code.bytes().back(), kOpEnd);
    }
    // Counts for all the cases together: one reference left behind by any of them makes it fail.
    EXPECT_TRUE(AllTablesReleased());
}

TEST_F(CompilerTest, DateIsFoldedIntoTodaysConstant) {
    const DateParts today = Today();
    // Each DATE() becomes a constant by itself, but the subtraction of the two constants stays in
    // the code as a node.
    auto statement = Prepare("SELECT DATE() - DATE() FROM emp");
    ASSERT_NE(statement, nullptr);
    char number[32];
    // The number must be written as the disassembler writes it. A day number such as 2451545 has
    // seven digits, so 15 significant digits print it in full, without a decimal point or
    // exponent.
    std::snprintf(number, sizeof number, "%.15g",
                  DateFromParts(today.year, today.month, today.day));
    EXPECT_EQ(Disassemble(statement->items[0].code),
              std::string("date(") + number + ") date(" + number + ") sub");
}

// A complete statement and the code of its WHERE clause alone. No type or width is listed, as a
// WHERE clause must be logical anyway.
struct ConditionCase {
    const char* statement;
    const char* code;
};

TEST_F(CompilerTest, ConditionsCompileToTheirPostfixCode) {
    // The first AND after BETWEEN separates its bounds, and only the next one is the logical
    // operator. A negated form compiles as the positive test followed by "not". The number in
    // in(), any() and all() counts the listed values, with 0 meaning that a subquery supplies
    // them: age IN (1, 2) gives in(2). AND binds tighter than OR, and !< becomes ge. An outer join
    // operator becomes a mark after the second column followed by a plain eq, with the letter
    // telling *= from =*.
    const ConditionCase cases[] = {
        {"SELECT * FROM emp WHERE NOT age = 1", "column(t0.f1) number(1) eq not"},
        {"SELECT * FROM emp WHERE age BETWEEN 1 AND 2 AND name = 'x'",
         "column(t0.f1) number(1) number(2) between column(t0.f0) string('x') eq and"},
        {"SELECT * FROM emp WHERE age BETWEEN 1 + 1 AND 2",
         "column(t0.f1) number(1) number(1) add number(2) between"},
        {"SELECT * FROM emp WHERE age NOT BETWEEN 1 AND 2",
         "column(t0.f1) number(1) number(2) between not"},
        {"SELECT * FROM emp WHERE age NOT IN (1, 2)",
         "column(t0.f1) number(1) number(2) in(2) not"},
        {"SELECT * FROM emp WHERE age IN (1)", "column(t0.f1) number(1) in(1)"},
        {"SELECT * FROM emp WHERE age > ANY (SELECT dno FROM dept)",
         "column(t0.f1) subquery(#0) any(0,gt)"},
        {"SELECT * FROM emp WHERE age = ALL (1, 2, 3)",
         "column(t0.f1) number(1) number(2) number(3) all(3,eq)"},
        {"SELECT * FROM emp WHERE age IN (SELECT dno FROM dept)",
         "column(t0.f1) subquery(#0) in(0)"},
        {"SELECT * FROM emp WHERE age = (SELECT dno FROM dept)", "column(t0.f1) subquery(#0) eq"},
        {"SELECT * FROM emp WHERE EXISTS (SELECT * FROM dept)", "exists(#0)"},
        {"SELECT * FROM emp WHERE name LIKE 'A%'", "column(t0.f0) string('A%') like"},
        {"SELECT * FROM emp WHERE name NOT LIKE 'A%'", "column(t0.f0) string('A%') like not"},
        {"SELECT * FROM emp WHERE age IS NULL", "column(t0.f1) isnull"},
        {"SELECT * FROM emp WHERE age IS NOT NULL AND active",
         "column(t0.f1) isnull not column(t0.f4) and"},
        {"SELECT * FROM emp WHERE age = 1 OR age = 2 AND active",
         "column(t0.f1) number(1) eq column(t0.f1) number(2) eq column(t0.f4) and or"},
        {"SELECT * FROM emp WHERE age # 1 AND age <> 2 AND age != 3",
         "column(t0.f1) number(1) ne column(t0.f1) number(2) ne and column(t0.f1) number(3) "
         "ne and"},
        {"SELECT * FROM emp WHERE age !< 1 AND age !> 2",
         "column(t0.f1) number(1) ge column(t0.f1) number(2) le and"},
        {"SELECT * FROM emp WHERE age = ?", "column(t0.f1) param(#0) eq"},
        {"SELECT * FROM emp WHERE ?abc = name", "param(#0) column(t0.f0) eq"},
        {"SELECT * FROM emp WHERE age IN (?, 2)", "column(t0.f1) param(#0) number(2) in(2)"},
        {"SELECT * FROM emp e WHERE e.age = 1", "column(t0.f1) number(1) eq"},
        {"SELECT * FROM emp, dept WHERE emp.age *= dept.dno",
         "column(t0.f1) column(t1.f1) outer-r eq"},
        {"SELECT * FROM emp, dept WHERE emp.age =* dept.dno",
         "column(t0.f1) column(t1.f1) outer-l eq"},
        {"SELECT * FROM emp WHERE CURRENT OF myCursor", "current-of('myCursor')"},
    };
    for (const ConditionCase& test : cases) {
        SCOPED_TRACE(test.statement);
        auto statement = Prepare(test.statement);
        ASSERT_NE(statement, nullptr);
        // Subqueries show up only as their index here; their own code is in the statement's
        // subquery list.
        EXPECT_EQ(Disassemble(statement->whereCode), test.code);
        // Whether a WHERE clause exists is recorded separately from its code, so both have to be
        // set.
        EXPECT_TRUE(statement->hasWhere);
    }
    EXPECT_TRUE(AllTablesReleased());
}

TEST_F(CompilerTest, ParametersTakeTheTypeOfWhatTheyAreComparedWith) {
    // The second marker stands before its operator, so its type is not known when it is read and
    // has to be filled in once hired has been compiled. The first takes C 10 from the name to its
    // left, and the third takes its type from the value left of IN, not from the 1 beside it.
    auto statement = Prepare("SELECT * FROM emp WHERE name = ? AND ? > hired AND age IN (?, 1)");
    ASSERT_NE(statement, nullptr);
    // Must hold before the list is indexed below, hence the ASSERT.
    ASSERT_EQ(statement->ParameterCount(), 3u);
    const auto& parameters = *statement->parameters;
    EXPECT_EQ(parameters[0].type, 'C');
    EXPECT_EQ(parameters[0].length, 10);
    EXPECT_EQ(parameters[1].type, 'D');
    EXPECT_EQ(parameters[1].length, 8);
    EXPECT_EQ(parameters[2].type, 'N');
    // IS NULL offers nothing to take a type from. The marker then keeps the placeholder type and
    // the statement still prepares, whereas "? = ?" is refused in the table of refusals below.
    auto untyped = Prepare("SELECT * FROM emp WHERE ? IS NULL");
    ASSERT_NE(untyped, nullptr);
    EXPECT_EQ((*untyped->parameters)[0].type, kTypeParameter);
}

TEST_F(CompilerTest, SubqueriesShareTheParameterNumberingInTextOrder) {
    // The subquery's marker sits between two of the outer statement, so a numbering kept per
    // statement, or one that handled subqueries last, would give it the wrong index.
    auto statement = Prepare(
        "SELECT * FROM emp WHERE age = ? AND EXISTS (SELECT * FROM dept WHERE dno = ?) "
        "AND name = ?");
    ASSERT_NE(statement, nullptr);
    ASSERT_EQ(statement->ParameterCount(), 3u);
    EXPECT_EQ((*statement->parameters)[0].type, 'N');
    EXPECT_EQ((*statement->parameters)[1].type, 'N');
    EXPECT_EQ((*statement->parameters)[2].type, 'C');
    ASSERT_EQ(statement->subqueries.size(), 1u);
    // Index 1 is the position in the whole text, although this is the first marker within the
    // subquery. Table numbers, in contrast, start at 0 again in each statement, so dno is in t0.
    EXPECT_EQ(Disassemble(statement->subqueries[0]->whereCode), "column(t0.f1) param(#1) eq");
    // Compares the pointers, not the contents: the subquery must use the very same list, since a
    // copy would miss markers added later.
    EXPECT_EQ(statement->subqueries[0]->parameters, statement->parameters);

    // The members of a UNION share one numbering as well, although neither is nested in the other.
    auto unioned =
        Prepare("SELECT name FROM emp WHERE age = ? UNION SELECT name FROM dept WHERE name = ?");
    ASSERT_NE(unioned, nullptr);
    ASSERT_EQ(unioned->ParameterCount(), 2u);
    EXPECT_EQ((*unioned->parameters)[0].type, 'N');  // the first member's, as written
    EXPECT_EQ((*unioned->parameters)[1].type, 'C');
}

TEST_F(CompilerTest, OuterReferencesNameTheEnclosingStatement) {
    // The innermost age has no table name in front. Neither t5 nor dept supplies it, so the search
    // goes outward through both statements to emp.
    auto statement = Prepare(
        "SELECT * FROM emp WHERE EXISTS (SELECT * FROM dept WHERE dept.dno = emp.age "
        "AND EXISTS (SELECT * FROM t5 WHERE t5.n = age))");
    ASSERT_NE(statement, nullptr);
    const SelectStatement& inner = *statement->subqueries[0];
    // The outer node comes before the column it applies to and says how many statements to go
    // outward; the table number after it counts within that statement. Here outer(1) turns t0 from
    // dept into emp.
    EXPECT_EQ(Disassemble(inner.whereCode),
              "column(t0.f1) outer(1) column(t0.f1) eq exists(#0) and");
    EXPECT_TRUE(inner.correlated);
    // The outermost statement carries the flag too, though it has nothing outside it to refer to.
    // The flag therefore must not be read as "this statement itself uses an outer column".
    EXPECT_TRUE(statement->correlated);
    EXPECT_TRUE(statement->hasSubquery);
    EXPECT_EQ(Disassemble(inner.subqueries[0]->whereCode),
              "column(t0.f1) outer(2) column(t0.f1) eq");
    // The link back is the address of the enclosing statement, so that object must not move or go
    // away while the subquery is in use.
    EXPECT_EQ(inner.subqueries[0]->outer, &inner);
}

TEST_F(CompilerTest, IdenticalAggregatesShareOneEntry) {
    // Seven calls reduce to five entries, numbered by first appearance: SUM, COUNT, AVG, SUM
    // DISTINCT, MIN. Kind, DISTINCT and argument all have to agree for an entry to be shared, so
    // the three different aggregates over age stay apart.
    auto statement = Prepare(
        "SELECT SUM(age), COUNT(*), SUM(age) / COUNT(*), AVG(age), "
        "SUM(DISTINCT age), MIN(name) FROM emp");
    ASSERT_NE(statement, nullptr);
    ASSERT_EQ(statement->aggregates.size(), 5u);
    // The third item repeats both earlier calls and so adds no entry of its own.
    EXPECT_EQ(Disassemble(statement->items[2].code), "aggregate(#0) aggregate(#1) div");
    const auto& aggregates = statement->aggregates;
    EXPECT_EQ(aggregates[0].kind, kAggregateSum);
    EXPECT_EQ(Disassemble(aggregates[0].argument), "column(t0.f1)");
    EXPECT_EQ(aggregates[1].kind, kAggregateCount);
    // COUNT(*) has no argument to compile, so it is given a one-byte constant. That is never NULL,
    // which makes every row count, and it explains the width of 1 below.
    EXPECT_EQ(Disassemble(aggregates[1].argument), "string('A')");
    EXPECT_EQ(aggregates[1].width, 1);
    // DISTINCT is a bit added to the kind, so code that compares a kind with a plain value has to
    // allow for it.
    EXPECT_EQ(aggregates[3].kind, kAggregateSum | kAggregateDistinct);
    EXPECT_EQ(aggregates[4].kind, kAggregateMin);
    EXPECT_EQ(aggregates[4].width, 10);
    // Each accumulator takes its width and four bytes.
    EXPECT_EQ(aggregates[1].areaOffset, 12u);
    // In entry order: SUM 8 + 4, COUNT 1 + 4, AVG 8 + 4, SUM DISTINCT 8 + 4, MIN(name) 10 + 4,
    // together 55 bytes. There is no padding between them, as the offset of 12 for the second
    // entry also shows.
    EXPECT_EQ(statement->aggregateAreaSize, 12u + 5u + 12u + 12u + 14u);
    // One DISTINCT aggregate among the five is enough to set this for the whole statement.
    EXPECT_TRUE(statement->distinctAggregate);
}

// An input that must fail, the message number, and the text that goes with the message, empty
// where there is none. The index key test uses it too, and there the statement field holds just
// the key.
struct Refusal {
    const char* statement;
    uint16_t id;
    const char* text;
};

TEST_F(CompilerTest, RefusalsCarryTheirMessageAndText) {
    // Type errors quote the source as written, as in "name + 1", while single names and operators
    // are quoted in capitals: nosuch becomes NOSUCH. Constant offsets and lengths are checked
    // against the width at compile time, so LEFT(name, 20) fails on a C 10 column, while
    // RIGHT(name, 10) compiles in the first test. 1900 is no leap year, so {02/29/1900} is refused
    // although {02/29/2000} is a valid constant.
    const Refusal cases[] = {
        {"SELECT SUBSTR(name, 12) FROM emp", kMsgStringOffset, "SUBSTR"},
        {"SELECT LEFT(name, 20) FROM emp", kMsgStringOffset, "LEFT"},
        {"SELECT IIF(age > 1, 'x', 1) FROM emp", kMsgFunctionTypes, "IIF"},
        {"SELECT SUM(name) FROM emp", kMsgIncompatibleType, "SUM(name)"},
        {"SELECT SUM(SUM(age)) FROM emp", kMsgNestedAggregate, "SUM(SUM(age))"},
        {"SELECT * FROM emp WHERE ? = ?", kMsgFieldNotFound, "?"},
        {"SELECT ? FROM emp", kMsgParameterInList, ""},
        {"SELECT age + ? FROM emp", kMsgParameterInList, ""},
        {"SELECT * FROM emp WHERE age BETWEEN 1", kMsgBetweenAnd, ""},
        {"SELECT * FROM emp WHERE age BETWEEN 1 = 2", kMsgBetweenAnd, ""},
        {"SELECT * FROM emp WHERE name BETWEEN 1 AND 2", kMsgIncompatibleType,
         "name BETWEEN 1 AND 2"},
        {"SELECT name FROM emp ORDER BY 2", kMsgOrderPosition, "2"},
        {"SELECT name FROM emp ORDER BY 0", kMsgOrderPosition, "0"},
        {"SELECT name FROM emp GROUP BY 1", kMsgGroupConstant, ""},
        {"SELECT name FROM emp GROUP BY COUNT(*)", kMsgAggregateNotHere, ""},
        {"SELECT * FROM emp WHERE COUNT(*) > 1", kMsgAggregateNotHere, ""},
        {"SELECT * FROM emp WHERE age NOT ANY (1, 2)", kMsgInvalidOperator, "NOT ANY"},
        {"SELECT * FROM emp WHERE age NOT ALL (SELECT dno FROM dept)", kMsgInvalidOperator,
         "NOT ALL"},
        {"SELECT * FROM emp WHERE ANY (1, 2)", kMsgInvalidOperator, "ANY"},
        {"SELECT * FROM emp WHERE age *= ANY (1, 2)", kMsgInvalidOperator, "ANY"},
        {"SELECT * FROM emp WHERE age || 'x'", kMsgInvalidOperator, "||"},
        {"SELECT * FROM emp WHERE age = 1 x", kMsgInvalidOperator, "X"},
        {"SELECT * FROM emp WHERE age + 1", kMsgNotLogical, ""},
        {"SELECT * FROM emp WHERE NULL", kMsgNotLogical, ""},
        {"SELECT name + nosuch FROM emp", kMsgFieldNotFound, "NOSUCH"},
        {"SELECT emp.nosuch + 1 FROM emp", kMsgFieldNotFound, "NOSUCH"},
        {"SELECT FOO(1) FROM emp", kMsgUnknownFunction, "FOO"},
        {"SELECT UPPER(1) FROM emp", kMsgArgumentType, "UPPER"},
        {"SELECT UPPER() FROM emp", kMsgArgumentType, "UPPER"},
        {"SELECT UPPER(name, 1) FROM emp", kMsgArgumentCount, "UPPER"},
        {"SELECT DATE(1) FROM emp", kMsgArgumentCount, "DATE"},
        {"SELECT EXISTS(1) FROM emp", kMsgArgumentCount, "EXISTS"},
        {"SELECT .X. FROM emp", kMsgLogicalConstant, ".X."},
        {"SELECT * FROM emp WHERE age IN 1", kMsgMissingLeftParen, "IN"},
        {"SELECT * FROM emp WHERE age NOT IN 1", kMsgMissingLeftParen, "NOT IN"},
        {"SELECT * FROM emp WHERE age IN ()", kMsgValueMissing, ""},
        {"SELECT * FROM emp WHERE age IN ('a')", kMsgIncompatibleType, "age IN ('a')"},
        {"SELECT * FROM emp WHERE ? IN (1)", kMsgIncompatibleType, "? IN (1)"},
        {"SELECT * FROM emp WHERE age = ", kMsgValueMissing, ""},
        {"SELECT * FROM emp WHERE (age = 1", kMsgMissingRightParen, ""},
        {"SELECT * FROM emp WHERE age = 1)", kMsgInvalidOperator, ")"},
        {"SELECT * FROM emp WHERE age BETWEEN (SELECT dno FROM dept) AND 2", kMsgSubqueryBetween,
         ""},
        {"SELECT * FROM emp WHERE age IN (SELECT * FROM dept)", kMsgSubqueryItems, ""},
        {"SELECT * FROM emp WHERE age IN (SELECT dno, name FROM dept)", kMsgSubqueryItems, ""},
        {"SELECT * FROM emp WHERE age = (SELECT name FROM dept)", kMsgIncompatibleType,
         "age = (SELECT name FROM dept)"},
        {"SELECT * FROM emp WHERE (SELECT dno FROM dept)", kMsgIncompatibleType,
         "(SELECT dno FROM dept)"},
        {"SELECT * FROM emp WHERE hired = {13/01/90}", kMsgWrongMonth, "13/01/90"},
        {"SELECT * FROM emp WHERE hired = {02/29/1900}", kMsgWrongDay, "02/29/1900"},
        {"SELECT * FROM emp WHERE hired = {01-01-90}", kMsgDateInvalid, "01-01-90"},
        {"SELECT * FROM emp WHERE hired = {01/01/90", kMsgBadQuote, "{01/01/90"},
        {"SELECT * FROM emp, dept WHERE name = 'x'", kMsgFieldAmbiguous, "NAME"},
        {"SELECT ROWID + 1 FROM emp, dept", kMsgFieldAmbiguous, "ROWID"},
        {"SELECT name + 1 FROM emp", kMsgIncompatibleType, "name + 1"},
        {"SELECT - name FROM emp", kMsgIncompatibleType, "- name"},
        {"SELECT * FROM emp WHERE NOT age", kMsgIncompatibleType, "NOT age"},
        {"SELECT * FROM emp WHERE age LIKE 'x'", kMsgIncompatibleType, "age LIKE 'x'"},
        {"SELECT (1 + 2) FROM emp WHERE ,", kMsgValueMissing, ""},
    };
    for (const Refusal& test : cases) {
        SCOPED_TRACE(test.statement);
        const Raised raised = RaisedBy(test.statement);
        // Number and text are both compared, since several cases share a number and differ only in
        // the text.
        EXPECT_EQ(raised.id, test.id);
        EXPECT_EQ(raised.text, test.text);
    }
    // Many of these fail with tables already open, some inside a subquery, so this shows that the
    // error path gives them back as well.
    EXPECT_TRUE(AllTablesReleased());
}

// Nested(2, "1") gives "((1))". The count must not be negative, as the cast would turn it into a
// huge length.
std::string Nested(int pairs, const std::string& inner) {
    return std::string(static_cast<size_t>(pairs), '(') + inner +
           std::string(static_cast<size_t>(pairs), ')');
}

TEST_F(CompilerTest, NestingIsBoundedByAFixedDepth) {
    // 24 pairs: 25 levels compile; 25 pairs: refused, in every clause.
    auto statement = Prepare("SELECT " + Nested(24, "1") + " FROM emp");
    ASSERT_NE(statement, nullptr);
    // Parentheses leave no trace in the code; they only steer the order in which nodes are
    // written.
    EXPECT_EQ(Disassemble(statement->items[0].code), "number(1)");
    EXPECT_EQ(RaisedBy("SELECT " + Nested(25, "1") + " FROM emp").id, kMsgNestingTooDeep);
    EXPECT_EQ(RaisedBy("SELECT * FROM emp WHERE " + Nested(25, "age = 1")).id, kMsgNestingTooDeep);
    EXPECT_EQ(RaisedBy("SELECT name FROM emp ORDER BY " + Nested(25, "age")).id,
              kMsgNestingTooDeep);
    // Functions and IN values count as levels too.
    std::string upper = "name";
    // 30 calls around name make 31 levels, past the limit of 25 without any plain parentheses.
    for (int level = 0; level < 30; ++level) {
        upper = "UPPER(" + upper + ")";
    }
    EXPECT_EQ(RaisedBy("SELECT " + upper + " FROM emp").id, kMsgNestingTooDeep);

    // Far beyond what recursion could survive on the machine stack: the limit has to be applied on
    // the way in, not after the text has been read.
    const Raised deep = RaisedBy("SELECT * FROM emp WHERE " + Nested(10000, "age = 1"));
    EXPECT_EQ(deep.id, kMsgNestingTooDeep);
    // The wording contains the number 25, so a change of kMaxExpressionLevels needs a change of
    // the message as well.
    EXPECT_EQ(MessageText(deep.id), "Klammern zu tief geschachtelt: maximal 25 Gliederungsebenen.");
    // Nested aggregates and subqueries start again at level 1, but not without bound.
    std::string sums = "age";
    // SUM(SUM(age)) is refused as a nested aggregate, but at this depth the nesting limit is what
    // must be reported. Since the level count restarts in each argument, it is the frame count of
    // the session that stops this.
    for (int level = 0; level < 10000; ++level) {
        sums = "SUM(" + sums + ")";
    }
    EXPECT_EQ(RaisedBy("SELECT " + sums + " FROM emp").id, kMsgNestingTooDeep);
    // (The tables alternate: one table serves at most 16 references at a time.)
    const char* const tables[] = {"dept", "t5", "t10", "emp"};
    std::string subqueries = "1 = 1";
    // At 25 open statements spread over four tables, none comes near 16 references. With a single
    // table, the reference limit would be hit first and raise a different message.
    for (int level = 0; level < 10000; ++level) {
        subqueries = std::string("EXISTS (SELECT * FROM ") + tables[level % 4] + " WHERE " +
                     subqueries + ")";
    }
    EXPECT_EQ(RaisedBy("SELECT * FROM emp WHERE " + subqueries).id, kMsgNestingTooDeep);
    std::string inLists = "1";
    // Each round opens both a statement and an IN value, so the two kinds of nesting are mixed and
    // neither may reset the bound on the other.
    for (int level = 0; level < 10000; ++level) {
        inLists = std::string("1 IN (SELECT 1 FROM ") + tables[level % 4] + " WHERE 1 IN (" +
                  inLists + "))";
    }
    EXPECT_EQ(RaisedBy("SELECT * FROM emp WHERE " + inLists).id, kMsgNestingTooDeep);
    // The statement from the start of the test still holds emp; without this the check below would
    // find a table in use.
    statement.reset();
    EXPECT_TRUE(AllTablesReleased());
}

TEST_F(CompilerTest, LongExpressionsGrowTheirCodeWithoutLimit) {
    std::string sum = "1";
    // Starts at 1 because the string already holds the first term, which makes 10,000 constants in
    // all.
    for (int term = 1; term < 10000; ++term) {
        sum += "+1";
    }
    auto statement = Prepare("SELECT " + sum + " FROM emp");
    ASSERT_NE(statement, nullptr);
    // 10,000 constants of 9 bytes, 9,999 additions and the terminator.
    EXPECT_EQ(statement->items[0].code.size(), 10000u * 9u + 9999u + 1u);
    std::string condition = "age = 0";
    for (int term = 1; term < 10000; ++term) {
        condition += " OR age = " + std::to_string(term);
    }
    auto where = Prepare("SELECT name FROM emp WHERE " + condition);
    ASSERT_NE(where, nullptr);
    // Each comparison takes 7 bytes for the column, 9 for the constant and 1 for eq. With 9,999
    // ORs and the terminator, that is 180,000 bytes.
    EXPECT_EQ(where->whereCode.size(), 10000u * (7u + 9u + 1u) + 9999u + 1u);
    std::string concat = "name";
    for (int term = 1; term < 2000; ++term) {
        concat += " + name";
    }
    auto wide = Prepare("SELECT " + concat + " FROM emp");
    ASSERT_NE(wide, nullptr);
    // 2,000 columns of 10 bytes each. The 512 used where a width is unknown is not a cap on a
    // width that can be computed.
    EXPECT_EQ(wide->items[0].width, 20000);
    // A long constant is carried whole (long token form).
    const std::string text(300, 'x');
    auto literal = Prepare("SELECT '" + text + "' FROM emp");
    ASSERT_NE(literal, nullptr);
    EXPECT_EQ(literal->items[0].width, 300);
    EXPECT_EQ(Disassemble(literal->items[0].code), "string('" + text + "')");
}

TEST_F(CompilerTest, NodeWalkerMatchesEveryNodeLayout) {
    // Chosen to bring together nodes of different size and arity: functions with optional
    // arguments, constants of several types, a parameter, an outer reference, an aggregate and
    // each way of using a subquery.
    auto statement = Prepare(
        "SELECT SUBSTR(name, 1, 2) + DTOC(hired) + STR(age) + name, ROWID, COUNT(*) FROM emp "
        "WHERE age IN (1, 2) AND {01/01/90} < hired AND .T. AND name = ? AND EXISTS (SELECT * "
        "FROM dept WHERE dno = emp.age) AND age > ANY (SELECT dno FROM dept) AND NOT (age = "
        "(SELECT dno FROM dept))");
    ASSERT_NE(statement, nullptr);
    for (const Code* code : {&statement->items[0].code, &statement->items[1].code,
                             &statement->items[2].code, &statement->whereCode}) {
        const std::string text = Disassemble(*code);
        EXPECT_EQ(text.find("<bad>"), std::string::npos) << text;
        // The values balance to exactly one result.
        int values = 0;
        // NextNode is given the bytes left from the current node to the end of the code, not the
        // total size, so the remainder is worked out anew at each step.
        for (const uint8_t* node = code->data(); *node != kOpEnd;
             node = NextNode(node, code->size() - static_cast<size_t>(node - code->data()))) {
            // For age IN (1, 2) the count rises to 3 with the column and the two numbers, and
            // in(2) must then take three and give one, which leaves 1.
            const NodeArity arity = ArityOf(node);
            values += arity.gives - arity.takes;
            // Checked after every node, as a wrong arity early on could be hidden by an opposite
            // error later.
            ASSERT_GE(values, 0) << text;
        }
        // A program must leave exactly one value, its result. More would mean a forgotten operand,
        // none a node that takes too much.
        EXPECT_EQ(values, 1) << text;
    }
}

TEST_F(CompilerTest, IndexExpressionsUseTheDbaseDialect) {
    TableDescriptor* table = Open("EMP");
    ASSERT_NE(table, nullptr);

    struct Case {
        const char* key;
        const char* code;
        char type;
        uint16_t width;
    };

    // Here the logical operators are written with dots, and $ tests whether the left string occurs
    // in the right one. Widths add up as in SQL: UPPER(name) + STR(age, 3) is 10 + 3 = 13,
    // DTOS(hired) + name is 8 + 10 = 18. No statement is involved, so each column is in t0.
    const Case cases[] = {
        {"name", "column(t0.f0)", 'C', 10},
        {"UPPER(name) + STR(age, 3)", "column(t0.f0) upper column(t0.f1) number(3) str/2 concat",
         'C', 13},
        {"DTOS(hired) + name", "column(t0.f3) dtos column(t0.f0) concat", 'C', 18},
        {"age > 1 .AND. .NOT. active", "column(t0.f1) number(1) gt column(t0.f4) not and", 'L', 1},
        {"'a' $ name .OR. active", "string('a') column(t0.f0) contains column(t0.f4) or", 'L', 1},
        {"-salary", "column(t0.f2) neg", 'N', 8},
        {"age*2+1", "column(t0.f1) number(2) mul number(1) add", 'N', 8},
        {"hired", "column(t0.f3)", 'D', 8},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.key);
        // Index keys are compiled by a direct call, so an error arrives as an exception. Catching
        // it per case reports which key failed and lets the others run.
        try {
            CompiledExpression compiled = CompileIndexExpression(*table, test.key);
            EXPECT_EQ(Disassemble(compiled.code), test.code);
            EXPECT_EQ(compiled.type, test.type);
            EXPECT_EQ(compiled.width, test.width);
        } catch (const DriverError& error) {
            ADD_FAILURE() << error.messageId << " " << error.text;
        }
    }
    // NULL is looked up as a field name here, SUM is not a known function, and AND without dots is
    // no operator. A parameter is refused even in a comparison, where a WHERE clause would accept
    // it.
    const Refusal refusals[] = {
        {"NULL", kMsgFieldNotFound, "NULL"},
        {"FIELD->name", kMsgFieldNotFound, "FIELD"},
        {"SUM(age)", kMsgUnknownFunction, "SUM"},
        {"name = ?", kMsgParameterInList, ""},
        {"name AND age", kMsgInvalidOperator, "AND"},
        {"(SELECT name FROM emp)", kMsgIncompatibleType, "(SELECT name FROM emp)"},
    };
    for (const Refusal& test : refusals) {
        SCOPED_TRACE(test.statement);
        try {
            CompileIndexExpression(*table, test.statement);
            // Reached only if the key compiled, which is the failure in this loop.
            ADD_FAILURE() << "compiled";
        } catch (const DriverError& error) {
            // Other exception types are not caught here and would fail the test, so the refusal
            // has to be a DriverError.
            EXPECT_EQ(error.messageId, test.id);
            EXPECT_EQ(error.text, test.text);
        }
    }
}

}  // namespace
}  // namespace krdbf::sql
