// Tests of the SELECT parser: a table of statements with what their query description must
// hold, a table of refusals with message number and text, UNION chains and their column
// unification, HAVING, FOR UPDATE OF, index lists, trailing ";", and the release of the
// tables after success and failure.
#include "krdbf/sql/select_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "krdbf/messages.h"
#include "krdbf/sql/disassembler.h"
#include "krdbf/sql/sql_test_fixture.h"
#include "krdbf/storage/table_owner.h"

namespace krdbf::sql {
namespace {

using testing::Describe;
using testing::Raised;

// The fixture adds nothing of its own: Prepare, RaisedBy, WriteHostFile, AllTablesReleased and
// connection_ all come from SqlTest, and the name only groups these tests into one suite.
class SelectParserTest : public testing::SqlTest {};

// One row pairs a statement with the whole Describe text. The comparison is exact, so a flag that
// should not be there fails a row just as a missing one does.
struct StatementCase {
    const char* statement;
    const char* description;
};

// EMP: NAME C10, AGE N3, SALARY N8.2, HIRED D8, ACTIVE L1. DEPT: NAME C20, DNO N2.
// T5: B C5, N N8. T10: B C10, N N10.2.
TEST_F(SelectParserTest, StatementsGiveTheirQueryDescription) {
    // How to read a row: "t1.NAME:C20*q" is the column NAME of the second table, character type,
    // width 20, "*" because a star produced it and "q" because the text qualified it, here by
    // dept.*. An unquoted correlation name is recorded in capitals (e gives E), while one in
    // backticks keeps quotes and case. For "emp.age *= dept.dno" the table on the right is the
    // optional one, for "=*" the one on the left. The members of a UNION are separated by " | ",
    // and an item that had to be widened turns from a column into "expr".
    const StatementCase cases[] = {
        {"SELECT * FROM emp",
         "items=[t0.NAME:C10*, t0.AGE:N3*, t0.SALARY:N8.2*, t0.HIRED:D8*, t0.ACTIVE:L1*] "
         "tables=[EMP record]"},
        {"select name, age from EMP", "items=[t0.NAME:C10, t0.AGE:N3] tables=[EMP record]"},
        {"SELECT DISTINCT name FROM emp", "items=[t0.NAME:C10] tables=[EMP record] distinct"},
        {"SELECT ALL name FROM emp", "items=[t0.NAME:C10] tables=[EMP record]"},
        {"SELECT emp.name FROM emp", "items=[t0.NAME:C10q] tables=[EMP record]"},
        {"SELECT e.name FROM emp e", "items=[t0.NAME:C10q] tables=[EMP E record]"},
        {"SELECT `e`.`NAME` FROM emp `e`", "items=[t0.NAME:C10q] tables=[EMP `e` record]"},
        {"SELECT name FROM emp name", "items=[t0.NAME:C10] tables=[EMP NAME record]"},
        {"SELECT * FROM emp, dept",
         "items=[t0.NAME:C10*, t0.AGE:N3*, t0.SALARY:N8.2*, t0.HIRED:D8*, t0.ACTIVE:L1*, "
         "t1.NAME:C20*, t1.DNO:N2*] tables=[EMP record, DEPT record]"},
        {"SELECT dept.*, age FROM emp, dept",
         "items=[t1.NAME:C20*q, t1.DNO:N2*q, t0.AGE:N3] tables=[EMP record, DEPT record]"},
        {"SELECT emp.name, d.name FROM emp, dept d",
         "items=[t0.NAME:C10q, t1.NAME:C20q] tables=[EMP record, DEPT D record]"},
        {"SELECT COUNT(*) FROM emp", "items=[expr:N8] tables=[EMP record] aggregates=1"},
        {"SELECT ROWID FROM emp", "items=[expr:N8] tables=[EMP record]"},
        {"SELECT NULL FROM emp", "items=[expr:A1] tables=[EMP record]"},
        {"SELECT (name) FROM emp", "items=[expr:C10] tables=[EMP record]"},
        {"SELECT name, age * 2 FROM emp WHERE age > 1",
         "items=[t0.NAME:C10, expr:N8] tables=[EMP record] where"},
        {"SELECT name FROM emp WHERE age > 1;", "items=[t0.NAME:C10] tables=[EMP record] where"},
        {"SELECT emp.name FROM emp ;  ", "items=[t0.NAME:C10q] tables=[EMP record]"},
        {"SELECT name FROM emp ORDER BY name DESC, 1",
         "items=[t0.NAME:C10] tables=[EMP record] order=\"name DESC, 1\""},
        {"SELECT name, COUNT(*) FROM emp GROUP BY name HAVING COUNT(*) > 1",
         "items=[t0.NAME:C10, expr:N8] tables=[EMP record] having group=\"name\" aggregates=1"},
        {"SELECT age FROM emp HAVING age > 1 GROUP BY age",
         "items=[t0.AGE:N3] tables=[EMP record] having group=\"age\""},
        {"SELECT UPPER(name) FROM emp GROUP BY UPPER(name) HAVING UPPER(name) = 'X'",
         "items=[expr:C10] tables=[EMP record] having group=\"UPPER(name)\""},
        {"SELECT name FROM emp FOR UPDATE OF name, age",
         "items=[t0.NAME:C10] tables=[EMP record] for-update"},
        {"SELECT name FROM emp WHERE CURRENT OF Cur1",
         "items=[t0.NAME:C10] tables=[EMP record] where current-of cursor=Cur1"},
        {"SELECT * FROM emp, dept WHERE emp.age *= dept.dno",
         "items=[t0.NAME:C10*, t0.AGE:N3*, t0.SALARY:N8.2*, t0.HIRED:D8*, t0.ACTIVE:L1*, "
         "t1.NAME:C20*, t1.DNO:N2*] tables=[EMP record, DEPT optional record] where"},
        {"SELECT emp.name FROM emp, dept WHERE emp.age =* dept.dno AND dept.dno *= emp.age",
         "items=[t0.NAME:C10q] tables=[EMP optional record, DEPT record] where"},
        {"SELECT name FROM emp (CHARSET=OEM, RECORDS=ALL, LOCKING=NONE)",
         "items=[t0.NAME:C10] tables=[EMP oem all nolock]"},
        {"SELECT name FROM emp (RECORDS=DELETED, LOCKING=FILE) x",
         "items=[t0.NAME:C10] tables=[EMP X deleted file]"},
        {"SELECT name FROM emp (COMPATIBILITY=ANSI)",
         "items=[t0.NAME:C10] tables=[EMP record] ansi"},
        {"SELECT name FROM emp WHERE EXISTS (SELECT * FROM dept WHERE dno = age)",
         "items=[t0.NAME:C10] tables=[EMP record] where subquery correlated"},
        {"SELECT name FROM emp WHERE age = ? AND name = ?",
         "items=[t0.NAME:C10] tables=[EMP record] where parameters=2"},
        {"SELECT SUM(DISTINCT age) FROM emp",
         "items=[expr:N8] tables=[EMP record] distinct-aggregate aggregates=1"},
        {"SELECT name FROM emp UNION SELECT name FROM dept",
         "items=[expr:C20] tables=[EMP record] union-distinct | items=[t0.NAME:C20] "
         "tables=[DEPT record] union-distinct"},
        {"SELECT name FROM emp UNION ALL SELECT name FROM dept ORDER BY 1",
         "items=[expr:C20] tables=[EMP record] union-all order=\"1\" | items=[t0.NAME:C20] "
         "tables=[DEPT record] union-all"},
        {"SELECT b FROM t10 UNION SELECT b FROM t5 UNION ALL SELECT b FROM t5",
         "items=[t0.B:C10] tables=[T10 record] union-distinct | items=[expr:C10] "
         "tables=[T5 record] union-distinct | items=[expr:C10] tables=[T5 record] union-all"},
        {"SELECT n FROM t5 UNION (SELECT n FROM t10)",
         "items=[expr:N10] tables=[T5 record] union-distinct | items=[expr:N10] "
         "tables=[T10 record] union-distinct"},
    };
    for (const StatementCase& test : cases) {
        SCOPED_TRACE(test.statement);
        auto statement = Prepare(test.statement);
        // An ASSERT leaves the whole test, so a null result stops the remaining rows as well; it
        // has to come before the dereference below.
        ASSERT_NE(statement, nullptr);
        EXPECT_EQ(Describe(*statement), test.description);
        // The statement holds its table references for as long as it lives, so it must be gone
        // before the release check can succeed.
        statement.reset();
        EXPECT_TRUE(AllTablesReleased());
    }
}

TEST_F(SelectParserTest, ConnectionOptionsSetTheStartingFlags) {
    // The assignment replaces the whole option byte instead of adding to it. That is why both
    // tables come out as "all" below although the statement has no RECORDS option.
    connection_->options =
        static_cast<uint8_t>(kOptOemCharset | kOptAnsiCompatible | kOptFileLocking);
    auto statement = Prepare("SELECT emp.name FROM emp, dept (CHARSET=ANSI, COMPATIBILITY=DBASE)");
    ASSERT_NE(statement, nullptr);
    // CHARSET=ANSI changes only the table it stands behind, so EMP keeps "oem".
    // COMPATIBILITY=DBASE counts for the whole statement: given at DEPT, it removes the "ansi"
    // that the connection would have set.
    EXPECT_EQ(Describe(*statement),
              "items=[t0.NAME:C10q] tables=[EMP oem all file, DEPT all file]");
    // An EMP record takes 31 bytes: 1 for the deletion mark, then 10 + 3 + 8 + 8 + 1 for the
    // fields. The buffer has two more, an end mark at index 31 and a zero at index 32.
    EXPECT_EQ(statement->tables[0]->recordBuffer.size(), 33u);
    EXPECT_EQ(statement->tables[0]->recordBuffer[31], '\x1A');
    EXPECT_EQ(statement->tables[0]->recordBuffer[32], '\0');
}

TEST_F(SelectParserTest, EachUseOfATableHasItsOwnInstanceBit) {
    auto statement = Prepare("SELECT a.name FROM emp a, emp b, emp c");
    ASSERT_NE(statement, nullptr);
    // Bits are handed out in the order of the FROM list, one for each use and not one for each
    // table.
    EXPECT_EQ(statement->tables[0]->instanceBit, 1);
    EXPECT_EQ(statement->tables[1]->instanceBit, 2);
    EXPECT_EQ(statement->tables[2]->instanceBit, 4);
    // All uses share one open table object; only the instance bit tells them apart.
    EXPECT_EQ(statement->tables[0]->table, statement->tables[2]->table);
    // The mask is the union of the bits in use: 1 + 2 + 4 = 7.
    EXPECT_EQ(statement->tables[0]->table->referenceMask, 7);
    auto second = Prepare("SELECT name FROM emp");
    ASSERT_NE(second, nullptr);
    // The first statement is still alive and holds bits 1, 2 and 4, so the next free bit is 8.
    EXPECT_EQ(second->tables[0]->instanceBit, 8);
    // Releasing a statement may clear only its own bits. 15 becomes 8, and the second statement
    // goes on using the table.
    statement.reset();
    EXPECT_EQ(second->tables[0]->table->referenceMask, 8);
}

TEST_F(SelectParserTest, UnionColumnsAreUnified) {
    // C(5) against C(10): the narrower member is padded with blanks.
    auto padded = Prepare("SELECT b FROM t5 UNION SELECT b FROM t10");
    ASSERT_NE(padded, nullptr);
    // The literal holds exactly the missing 10 - 5 = 5 blanks, so each row of this member comes
    // out 10 wide.
    EXPECT_EQ(Disassemble(padded->items[0].code), "column(t0.f0) string('     ') concat");
    EXPECT_EQ(padded->items[0].width, 10);
    // The wider member already delivers C(10) and stays a plain column, without the cost of an
    // expression.
    EXPECT_FALSE(padded->nextUnion->items[0].IsExpression());
    // N(8) against N(10,2): both become expressions of the larger width.
    auto numbers = Prepare("SELECT n FROM t5 UNION SELECT n FROM t10");
    ASSERT_NE(numbers, nullptr);
    // Numbers need no padding step: the code only reads the column, and the new width is carried
    // by the item.
    EXPECT_EQ(Disassemble(numbers->items[0].code), "column(t0.f1)");
    EXPECT_EQ(numbers->items[0].width, 10);
    EXPECT_EQ(Disassemble(numbers->nextUnion->items[0].code), "column(t0.f1)");
    EXPECT_EQ(numbers->nextUnion->items[0].width, 10);
    // The second member is the outer statement of the third.
    auto chain = Prepare("SELECT b FROM t5 UNION SELECT b FROM t5 UNION SELECT b FROM t10");
    ASSERT_NE(chain, nullptr);
    // Each member points to the one directly before it, not to the head of the chain.
    EXPECT_EQ(chain->nextUnion->outer, chain.get());
    EXPECT_EQ(chain->nextUnion->nextUnion->outer, chain->nextUnion.get());
    // The 10 of the last member must reach the first one past a middle member that starts at 5.
    // This works because a member is unified against followers that already agree among
    // themselves.
    EXPECT_EQ(chain->items[0].width, 10);
    EXPECT_EQ(chain->nextUnion->items[0].width, 10);
}

TEST_F(SelectParserTest, ALongUnionChainIsParsedWithoutDeepRecursion) {
    // More members than statements may nest (each table serves 16 references at a time).
    const char* const tables[] = {"t5", "t10", "dept", "emp"};
    std::string text = "SELECT b FROM t5";
    // Four tables take turns, so 60 members make 15 references to each of them, just below the
    // limit of 16. A failure here therefore points to the chain and not to the references.
    for (int member = 1; member < 60; ++member) {
        // Remainders 2 and 3 choose DEPT and EMP, whose character column is NAME; T5 and T10 have
        // B.
        text += std::string(" UNION ALL SELECT ") + (member % 4 >= 2 ? "name" : "b") + " FROM " +
                tables[member % 4];
    }
    auto statement = Prepare(text);
    ASSERT_NE(statement, nullptr);
    size_t members = 0;
    for (const SelectStatement* member = statement.get(); member != nullptr;
         member = member->nextUnion.get()) {
        ++members;
        // The widest column is DEPT.NAME with 20, and it has to arrive at every member, including
        // the T5 ones that start at 5.
        EXPECT_EQ(member->items[0].width, 20);
        // The first member carries the flag too, although the keyword stands behind it in the
        // text.
        EXPECT_TRUE(member->unionAll);
    }
    // The count makes sure that the loop above did not pass merely because the chain was cut
    // short.
    EXPECT_EQ(members, 60u);
}

TEST_F(SelectParserTest, HavingColumnsMustBeGroupExpressions) {
    // AGE is missing from the select list but is a group expression, and that is enough for HAVING
    // to use it outside an aggregate.
    auto statement = Prepare(
        "SELECT name, SUM(age) FROM emp GROUP BY name, age HAVING name = 'x' AND age > "
        "1 AND SUM(salary) > 2");
    ASSERT_NE(statement, nullptr);
    EXPECT_EQ(statement->groupKeys.size(), 2u);
    EXPECT_EQ(Disassemble(statement->groupKeys[0].code), "column(t0.f0)");
    // The code is in postfix order. Aggregates are numbered through the whole statement: SUM(age)
    // of the select list is #0, so SUM(salary), first met in HAVING, becomes #1.
    EXPECT_EQ(Disassemble(statement->havingCode),
              "column(t0.f0) string('x') eq column(t0.f1) number(1) gt and aggregate(#1) "
              "number(2) gt and");
    // EMP has the column AGE, so the name is found; it is refused because no group expression
    // matches it.
    EXPECT_EQ(RaisedBy("SELECT name FROM emp GROUP BY name HAVING age > 1").id, kMsgHavingColumn);
    // Whole expressions are compared: grouping by UPPER(name) does not make the bare NAME
    // available.
    EXPECT_EQ(RaisedBy("SELECT name FROM emp GROUP BY UPPER(name) HAVING name = 'x'").id,
              kMsgHavingColumn);
}

TEST_F(SelectParserTest, OrderAndGroupListsAreChecked) {
    // The three keys take different routes: a position in the select list, a column that is also
    // selected, and a column of the table that is not selected at all.
    auto statement = Prepare("SELECT name, age + 1 FROM emp ORDER BY 2 DESC, name ASC, salary");
    ASSERT_NE(statement, nullptr);
    ASSERT_EQ(statement->orderKeys.size(), 3u);
    // The position 2 is replaced by the code of the second item, so the key computes age + 1 and
    // does not sort by the constant 2.
    EXPECT_EQ(Disassemble(statement->orderKeys[0].code), "column(t0.f1) number(1) add");
    EXPECT_TRUE(statement->orderKeys[0].descending);
    EXPECT_EQ(Disassemble(statement->orderKeys[1].code), "column(t0.f0)");
    EXPECT_FALSE(statement->orderKeys[1].descending);
    EXPECT_EQ(Disassemble(statement->orderKeys[2].code), "column(t0.f2)");
    const Raised raised = RaisedBy("SELECT name FROM emp ORDER BY name UP");
    EXPECT_EQ(raised.id, kMsgOrderSyntax);
    // After a key only ASC, DESC, a comma or the end of the list fits, and the message names the
    // word found instead.
    EXPECT_EQ(raised.text, "UP");
}

TEST_F(SelectParserTest, ProductionIndexIsRecordedAndNamedIndexesAreRefused) {
    // A file of zeros beside the table is enough here: preparing the statement records the name of
    // the index without needing valid contents.
    WriteHostFile("EMP.MDX", std::string(1024, '\0'));
    auto statement = Prepare("SELECT name FROM emp");
    ASSERT_NE(statement, nullptr);
    EXPECT_EQ(statement->tables[0]->productionIndex, "C:\\EMP.MDX");
    auto noIndex = Prepare("SELECT name FROM dept");
    ASSERT_NE(noIndex, nullptr);
    // DEPT has no such file, and an empty name stands for "no production index".
    EXPECT_EQ(noIndex->tables[0]->productionIndex, "");
    // Both statements would otherwise live to the end of the test and make its final release check
    // fail.
    statement.reset();
    noIndex.reset();

    // The text shows how a name was resolved. NAMES without an extension becomes NAMES.NDX, and a
    // tag alone is reported as it stands, without a path. Of several indexes the first is
    // reported, and for OTHER.MDX/TAG1 it is the file and not the tag.
    const struct {
        const char* statement;
        const char* text;
    } named[] = {
        {"SELECT name FROM emp (EMP.NDX)", "C:\\EMP.NDX"},
        {"SELECT name FROM emp (NAMES)", "C:\\NAMES.NDX"},
        {"SELECT name FROM emp (CHARSET=ANSI, NAMES.NDX/USE, AGES.NDX)", "C:\\NAMES.NDX"},
        {"SELECT name FROM emp (/NAMETAG) e", "NAMETAG"},
        {"SELECT name FROM emp (OTHER.MDX/TAG1)", "C:\\OTHER.MDX"},
    };

    for (const auto& test : named) {
        SCOPED_TRACE(test.statement);
        const Raised raised = RaisedBy(test.statement);
        EXPECT_EQ(raised.id, kMsgIndexNotOpen);
        EXPECT_EQ(raised.text, test.text);
        // The literal is split because a hexadecimal escape takes in every hex digit that follows:
        // "\xE4" directly before "c", or "\xF6" before "f", would be read as one longer number.
        EXPECT_EQ(MessageText(kMsgIndexNotOpen),
                  "Gew\xFCnschter Index mu\xDF zun\xE4"
                  "chst ge\xF6"
                  "ffnet werden: ");
    }
    // Errors of form come before the refusal of the index itself: behind an NDX name /USE gets as
    // far as the message above, /TAG does not, and neither does a list without its closing
    // parenthesis.
    EXPECT_EQ(RaisedBy("SELECT name FROM emp (NAMES.NDX/TAG)").id, kMsgMissingClause);
    EXPECT_EQ(RaisedBy("SELECT name FROM emp (NAMES.NDX").id, kMsgMissingClause);
    EXPECT_TRUE(AllTablesReleased());
}

// A row holds the message number and the text raised with it, which is empty when the message
// stands alone.
struct Refusal {
    const char* statement;
    uint16_t id;
    const char* text;
};

TEST_F(SelectParserTest, RefusalsCarryTheirMessageAndText) {
    // Several rows pin the order of the checks. "emp xyz abc" takes xyz as the correlation name
    // and complains only about ABC. With two tables an ambiguous select item is reported first;
    // once it is qualified, the join is refused before the equally ambiguous NAME of the FOR
    // UPDATE list is looked up. The case of the text matters too: a select item is quoted as
    // written ("nosuch"), a FOR UPDATE column in capitals ("NOSUCH").
    const Refusal cases[] = {
        {"SELECT name", kMsgMissingClause, "FROM"},
        {"SELECT name FRO emp", kMsgMissingClause, "FROM"},
        {"SELECT FROM emp", kMsgValueMissing, ""},
        {"SELECT name FROM", kMsgMissingClause, "FROM"},
        {"SELECT name FROM emp,", kMsgMissingClause, "FROM"},
        {"SELECT name FROM nosuch", kMsgCannotOpen, "C:\\NOSUCH.DBF"},
        {"SELECT nosuch FROM emp", kMsgItemNotFound, "nosuch"},
        {"SELECT x.name FROM emp", kMsgItemNotFound, "x.name"},
        {"SELECT name FROM emp, dept", kMsgItemAmbiguous, "name"},
        {"SELECT name FROM emp WHERE", kMsgEmptyClause, ""},
        {"SELECT name FROM emp ORDER BY", kMsgEmptyClause, ""},
        {"SELECT name FROM emp WHERE age = 1 WHERE age = 2", kMsgKeywordRepeated, "WHERE"},
        {"SELECT name FROM emp ORDER BY name ORDER BY name", kMsgKeywordRepeated, "ORDER"},
        {"SELECT name FROM emp xyz abc", kMsgTrailingText, "ABC"},
        {"SELECT name FROM emp GROUP name", kMsgMissingClause, "BY"},
        {"SELECT name FROM emp ORDER name", kMsgMissingClause, "BY"},
        {"SELECT name FROM emp FOR name", kMsgMissingClause, "UPDATE"},
        {"SELECT name FROM emp FOR UPDATE name", kMsgMissingClause, "OF"},
        {"SELECT name FROM emp (FOO=1)", kMsgUnknownOption, "FOO"},
        {"SELECT name FROM emp (CHARSET=ANSI", kMsgMissingClause, ")"},
        {"SELECT name FROM emp (CHARSET=ANSI x)", kMsgMissingClause, ")"},
        {"SELECT name FROM emp HAVING age > 1", kMsgHavingWithoutGroup, ""},
        {"SELECT name FROM emp GROUP BY name HAVING name", kMsgNotLogical, ""},
        {"SELECT name FROM emp ORDER BY name UNION SELECT name FROM dept", kMsgUnionOrder, ""},
        {"SELECT name FROM emp UNION SELECT name FROM dept ORDER BY 1 DESC", kMsgUnionOrderPosition,
         ""},
        {"SELECT name FROM emp UNION SELECT name FROM dept ORDER BY name", kMsgUnionOrderPosition,
         ""},
        {"SELECT name FROM emp UNION SELECT name, dno FROM dept", kMsgUnionMismatch, ""},
        {"SELECT name FROM emp UNION SELECT dno FROM dept", kMsgUnionMismatch, ""},
        {"SELECT name FROM emp UNION INSERT INTO x", kMsgOnlyStatements, ""},
        {"SELECT name FROM emp UNION (SELECT name FROM dept", kMsgMissingRightParen, ""},
        {"SELECT name FROM emp UNION", kMsgOnlyStatements, ""},
        {"SELECT name FROM emp, dept FOR UPDATE OF name", kMsgItemAmbiguous, "name"},
        {"SELECT emp.name FROM emp, dept FOR UPDATE OF name", kMsgJoinInUpdate, ""},
        {"SELECT name FROM emp GROUP BY name FOR UPDATE OF name", kMsgGroupInUpdate, ""},
        {"SELECT DISTINCT name FROM emp FOR UPDATE OF name", kMsgDistinctInUpdate, ""},
        {"SELECT name FROM emp FOR UPDATE OF name UNION SELECT name FROM dept", kMsgUnionInUpdate,
         ""},
        {"SELECT name FROM emp FOR UPDATE OF nosuch", kMsgItemNotFound, "NOSUCH"},
        {"SELECT name FROM emp FOR UPDATE OF name,", kMsgUpdateNoField, ""},
        {"INSERT INTO emp VALUES (1)", kMsgOnlyStatements, ""},
        {"", kMsgOnlyStatements, ""},
        {";", kMsgOnlyStatements, ""},
        {"SELECT name FROM emp WHERE name = 'abc", kMsgBadQuote, "'abc"},
    };
    for (const Refusal& test : cases) {
        SCOPED_TRACE(test.statement);
        const Raised raised = RaisedBy(test.statement);
        EXPECT_EQ(raised.id, test.id);
        EXPECT_EQ(raised.text, test.text);
    }
    // Many rows fail after one or two tables have been opened, so this covers the release of
    // half-built statements.
    EXPECT_TRUE(AllTablesReleased());
}

TEST_F(SelectParserTest, ATrailingSemicolonIsNotACorrelationName) {
    // Without the strip, ";" became the alias of the last table and t.x no longer matched.
    auto statement = Prepare("SELECT emp.name FROM emp;");
    ASSERT_NE(statement, nullptr);
    EXPECT_EQ(statement->tables[0]->alias, "");
    auto where = Prepare("SELECT name FROM emp WHERE age = 1 ;");
    ASSERT_NE(where, nullptr);
    // The semicolon must not reach the WHERE text either, where it would follow the number 1.
    EXPECT_EQ(Disassemble(where->whereCode), "column(t0.f1) number(1) eq");
    // Only the last semicolon and the blanks after it go. The one inside the literal and the blank
    // before the removed one stay.
    EXPECT_EQ(WithoutTrailingSemicolon("SELECT 'a;' FROM t ; "), "SELECT 'a;' FROM t ");
    EXPECT_EQ(WithoutTrailingSemicolon("x"), "x");
}

TEST_F(SelectParserTest, ModeFlagsOfTheModificationStatements) {
    // ParseSelect is called directly because the mode has to be chosen. It needs writable text,
    // hence the copy. The copy and the session end with the call, so the returned statement is
    // used after both are gone.
    auto parse = [&](const std::string& text, uint16_t mode) {
        std::string buffer = text;
        const char* cursor = buffer.c_str();
        ParseSession session(*connection_);
        return ParseSelect(session, cursor, mode, nullptr);
    };
    // INSERT and UPDATE values: parameters and a whole subquery are values.
    auto values =
        parse("SELECT ?, (SELECT dno FROM dept), age IN (?, 1) FROM emp", kForInsertStatement);
    ASSERT_EQ(values->items.size(), 3u);
    EXPECT_EQ(Disassemble(values->items[0].code), "param(#0)");
    // "value-end" closes a subquery that is the whole value; the item takes its type from DNO, a
    // number.
    EXPECT_EQ(Disassemble(values->items[1].code), "subquery(#0) value-end");
    EXPECT_EQ(values->items[1].type, 'N');
    // The parameter is #1 because numbering runs on from the first item, and in(2) counts the two
    // list elements.
    EXPECT_EQ(Disassemble(values->items[2].code), "column(t0.f1) param(#1) number(1) in(2)");
    EXPECT_EQ(values->ParameterCount(), 2u);
    try {
        // In this mode a subquery in parentheses must be the complete item, so the parser stops at
        // the "+" behind it.
        parse("SELECT (SELECT dno FROM dept) + 1 FROM emp", kForInsertStatement);
        ADD_FAILURE() << "text after a whole-value subquery accepted";
    } catch (const DriverError& error) {
        EXPECT_EQ(error.messageId, kMsgTrailingText);
        EXPECT_EQ(error.text, "+");
    }
    try {
        // The same statement is accepted in the table of the first test; only the mode makes the
        // aggregate an error.
        parse("SELECT COUNT(*) FROM emp", kForUpdateStatement);
        ADD_FAILURE() << "aggregate accepted";
    } catch (const DriverError& error) {
        EXPECT_EQ(error.messageId, kMsgAggregateNotHere);
    }
    // The placeholder of the statements built for UPDATE and DELETE.
    auto update = parse("SELECT * FROM emp FOR UPDATE OF XXX", kForUpdateStatement);
    // XXX is no column of EMP, yet it is not looked up as "nosuch" was: the flag is set and the
    // column list stays empty.
    EXPECT_TRUE(update->forUpdateOf);
    EXPECT_TRUE(update->forUpdateColumns.empty());
    // PACK: the table may not be in use; record locking becomes file locking.
    values.reset();  // its subquery uses DEPT
    auto packed = parse("SELECT * FROM dept", kForPack);
    // Prepared without a mode, the same table is opened with record locking.
    EXPECT_TRUE(packed->tables[0]->lockFile);
    EXPECT_FALSE(packed->tables[0]->lockRecords);
    // This leaves the statement below as the only user of DEPT, so the refusal can be traced to
    // it.
    packed.reset();
    auto user = Prepare("SELECT name FROM dept");
    try {
        parse("SELECT * FROM dept", kForPack);
        ADD_FAILURE() << "table in use accepted";
    } catch (const DriverError& error) {
        EXPECT_EQ(error.messageId, kMsgPackOpenFile);
    }
    // The statements still alive hold DEPT and EMP and must go before the release check.
    user.reset();
    update.reset();
    EXPECT_TRUE(AllTablesReleased());
}

TEST_F(SelectParserTest, HeaderMarkOfAProductionIndexIsRecorded) {
    std::string bytes = storage::testing::TableBytes({{"NAME", 'C', 10}}, {});
    // Byte 28 of a dBASE table header is the mark for a production index. It has to be set before
    // the file is written.
    bytes[28] = 1;
    WriteHostFile("MARKED.DBF", bytes);
    auto statement = Prepare("SELECT name FROM marked");
    ASSERT_NE(statement, nullptr);
    // The test writes no MARKED.MDX: the header mark alone makes the parser derive the name from
    // that of the table.
    EXPECT_EQ(statement->tables[0]->productionIndex, "C:\\MARKED.MDX");
}

TEST_F(SelectParserTest, SubqueriesMayHoldAUnion) {
    auto statement =
        Prepare("SELECT name FROM emp WHERE name IN (SELECT b FROM t10 UNION SELECT b FROM t5)");
    ASSERT_NE(statement, nullptr);
    // The whole chain counts as one subquery; its second member hangs on nextUnion and takes no
    // entry of its own.
    ASSERT_EQ(statement->subqueries.size(), 1u);
    const SelectStatement& subquery = *statement->subqueries[0];
    ASSERT_NE(subquery.nextUnion, nullptr);
    // T5.B has 5 characters and T10.B has 10, so here the later member is the one that gets
    // padded.
    EXPECT_EQ(Disassemble(subquery.nextUnion->items[0].code),
              "column(t0.f0) string('     ') concat");
    // in(0) means that no list elements follow: the values come from the subquery pushed before
    // it.
    EXPECT_EQ(Disassemble(statement->whereCode), "column(t0.f0) subquery(#0) in(0)");
}

TEST_F(SelectParserTest, RefersToTableFindsTheOptionalSide) {
    // The columns sit inside UPPER, so the search must look through the complete operand and not
    // just at its last step.
    auto statement = Prepare(
        "SELECT emp.name FROM emp, dept, t5 WHERE UPPER(emp.name) *= UPPER(dept.name) AND "
        "t5.n = emp.age");
    ASSERT_NE(statement, nullptr);
    // EMP takes part in the outer join, but on the side whose rows are kept.
    EXPECT_FALSE(RefersToTable(statement->whereCode, 0));
    EXPECT_TRUE(RefersToTable(statement->whereCode, 1));
    // T5 appears only in a plain comparison, which carries no outer-join marker.
    EXPECT_FALSE(RefersToTable(statement->whereCode, 2));
    // The flag recorded in the table entry has to agree with what the search finds in the code.
    EXPECT_TRUE(statement->tables[1]->outerOptional);
    EXPECT_FALSE(statement->tables[2]->outerOptional);
}

}  // namespace
}  // namespace krdbf::sql
