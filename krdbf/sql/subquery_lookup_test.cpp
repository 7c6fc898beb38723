// Tests of set and scalar subqueries: padded character probes, NULL rows, duplicates, the
// national collation, ALL over nothing, single-value subqueries, correlation; SQLite judges
// the quantified comparisons over data without NULLs.
#include "krdbf/sql/subquery_lookup.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "krdbf/messages.h"
#include "krdbf/sql/eval_test_fixture.h"

namespace krdbf::sql {
namespace {

// Checks subquery conditions end to end: each one is compiled as the WHERE clause of a SELECT on
// FIX and evaluated on a chosen row, so the sorted set and its probes are reached through the
// evaluator and not called directly. A test first fills SUB with WriteSub, then asks Holds for the
// outcome as a word, which lets expected answers stand in plain tables. Tests that count runs or
// visit several rows bind the statement themselves and move it from row to row. Changes to
// settings_ affect the conditions evaluated after them.
class SubqueryTest : public testing::EvalTest {
protected:
    // SUB: V C(5), N N(3); one record per pair ("" writes blanks).
    void WriteSub(const std::vector<std::pair<std::string, std::string>>& values) {
        // A record is the deletion mark, V padded to 5 and N right-aligned in 3: {"AB", "1"}
        // becomes " AB     1". A longer v is cut by the resize; n must have at most 3 characters,
        // as the subtraction is unsigned.
        std::vector<std::string> records;
        for (const auto& [v, n] : values) {
            std::string record = " " + v;
            record.resize(6, ' ');
            record += std::string(3 - n.size(), ' ') + n;
            records.push_back(record);
        }
        // The same records go to rows_, which Stand receives, and to the file on the drive, so
        // both must be replaced together.
        rows_["SUB"] = records;
        WriteHostFile("SUB.DBF",
                      storage::testing::TableBytes({{"V", 'C', 5}, {"N", 'N', 3}}, records));
    }

    // The WHERE condition on FIX row (and its subqueries): "yes", "no", "unknown" or the raise.
    std::string Holds(const std::string& where, bool ansi = true, int64_t row = 1) {
        // Every call binds a new statement, so no condition sees a set built for an earlier one.
        auto bound = Bind("SELECT NAME FROM FIX WHERE " + where, ansi);
        if (bound == nullptr) {
            return "no statement";
        }
        // The row has to be set before TestCondition runs, because the condition reads its FIX
        // values from there.
        bound->Stand(0, row, rows_);
        try {
            const RowTest test =
                TestCondition(bound->context, bound->statement->whereCode.data()).test;
            return test == RowTest::Qualifies ? "yes" : test == RowTest::Fails ? "no" : "unknown";
        } catch (const DriverError& error) {
            // A raise becomes text too, so a case can expect it like any other answer.
            return "raised " + std::to_string(error.messageId);
        }
    }
};

TEST_F(SubqueryTest, CharacterProbesCompareWithTrailingBlanksInsignificant) {
    // Sorted, the set is blank, AB, ABC, B. The blank value has to arrive with a length above 0,
    // since the set stores an empty string as a NULL row, and '' would then find nothing.
    WriteSub({{"AB", "1"}, {"B", "2"}, {"ABC", "3"}, {"", "4"}});

    // ALL and ANY are decided at the ends of the set: 'ABD' is above 'ABC' but not above the
    // greatest value 'B', while 'C' is. With N < 3 only AB and B remain, and 'B' <= ANY holds
    // through equality with the greatest.
    const struct {
        const char* where;
        const char* holds;
    } cases[] = {
        {"'AB' IN (SELECT V FROM SUB)", "yes"},  // 'AB' against 'AB   '
        {"'AB   ' IN (SELECT V FROM SUB)", "yes"},
        {"'ABC' IN (SELECT V FROM SUB)", "yes"},
        {"'ABCDEF' IN (SELECT V FROM SUB)", "no"},  // not cut to the item's width
        {"'A' IN (SELECT V FROM SUB)", "no"},
        {"'' IN (SELECT V FROM SUB)", "yes"},  // the blank value
        {"'AB' = ANY (SELECT V FROM SUB)", "yes"},
        {"'AB' IN ('AB   ')", "yes"},  // as the value list decides
        {"'ABD' > ALL (SELECT V FROM SUB)", "no"},
        {"'C' > ALL (SELECT V FROM SUB)", "yes"},
        {"'B' <= ANY (SELECT V FROM SUB WHERE N < 3)", "yes"},
    };

    for (const auto& c : cases) {
        EXPECT_EQ(Holds(c.where), c.holds) << c.where;
    }
}

TEST_F(SubqueryTest, NullRowsNeitherSteerTheSearchNorDecideTheProbes) {
    // Three NULL rows sort ahead of the values 1 to 7, so the binary search has to start at entry
    // 3 of 10.
    WriteSub({{"a", ""},
              {"b", ""},
              {"c", ""},
              {"d", "1"},
              {"e", "2"},
              {"f", "3"},
              {"g", "4"},
              {"h", "5"},
              {"i", "6"},
              {"j", "7"}});
    // Probing 0 matters: a NULL entry carries the number 0.0, so a search that included the NULL
    // rows would find it. 8 lies past the last value.
    for (int x = 0; x <= 8; ++x) {
        const std::string in = std::to_string(x) + " IN (SELECT N FROM SUB)";
        EXPECT_EQ(Holds(in), x >= 1 && x <= 7 ? "yes" : "no") << in;
        // NOT IN is the plain opposite of IN here; the NULL rows do not make the answer unknown as
        // they would in standard SQL.
        EXPECT_EQ(Holds(std::to_string(x) + " NOT IN (SELECT N FROM SUB)"),
                  x >= 1 && x <= 7 ? "no" : "yes")
            << x;
    }

    // In the first case the set is NULL and 5 in ANSI mode, so 3 is above nothing; in dBASE mode
    // it is 0 and 5, and 3 is above 0. "0 < ALL" fails in both modes for different reasons: a NULL
    // row in one, the value 0 in the other.
    const struct {
        const char* where;
        const char* ansi;
        const char* dbase;  // blanks are 0 there
    } cases[] = {
        {"3 > ANY (SELECT N FROM SUB WHERE V = 'a' OR V = 'h')", "no", "yes"},
        {"6 > ANY (SELECT N FROM SUB WHERE V = 'a' OR V = 'h')", "yes", "yes"},
        {"3 >= ANY (SELECT N FROM SUB)", "yes", "yes"},
        {"0 < ALL (SELECT N FROM SUB)", "no", "no"},
        {"8 > ALL (SELECT N FROM SUB)", "no", "yes"},  // a NULL row fails the comparison
        {"8 > ALL (SELECT N FROM SUB WHERE N > 0)", "yes", "yes"},
        {"0 IN (SELECT N FROM SUB)", "no", "yes"},
        {"1 = ANY (SELECT N FROM SUB WHERE V < 'e')", "yes", "yes"},
        {"4 <> ANY (SELECT N FROM SUB WHERE V = 'a' OR V = 'g')", "no", "yes"},
    };

    for (const auto& c : cases) {
        EXPECT_EQ(Holds(c.where, true), c.ansi) << c.where;
        EXPECT_EQ(Holds(c.where, false), c.dbase) << "dBASE: " << c.where;
    }
    // The tested value NULL: false without running the subquery; unknown: unknown.
    EXPECT_EQ(Holds("QTY IN (SELECT N FROM SUB)", true, 2), "no");
    // The tested NULL makes IN false rather than unknown, so NOT turns it into "yes".
    EXPECT_EQ(Holds("QTY NOT IN (SELECT N FROM SUB)", true, 2), "yes");
}

TEST_F(SubqueryTest, AllOverNothingHoldsForEveryComparison) {
    // SUB itself has a row; the filter N > 100 is what empties the set. ALL must then answer
    // before the least and greatest entries are read, as there are none.
    WriteSub({{"a", "1"}});
    for (const char* op : {">", ">=", "<", "<=", "=", "<>"}) {
        EXPECT_EQ(Holds(std::string("QTY ") + op + " ALL (SELECT N FROM SUB WHERE N > 100)"), "yes")
            << op;
        EXPECT_EQ(Holds(std::string("QTY ") + op + " ANY (SELECT N FROM SUB WHERE N > 100)"), "no")
            << op;
    }
    EXPECT_EQ(Holds("QTY NOT IN (SELECT N FROM SUB WHERE N > 100)"), "yes");
    EXPECT_EQ(Holds("QTY IN (SELECT N FROM SUB WHERE N > 100)"), "no");
}

TEST_F(SubqueryTest, SqliteAgreesOnQuantifiedComparisonsWithDuplicates) {
    // The list repeats 1, 3 and 5 and lacks 7 and 8, so the probes from 0 to 10 meet duplicates,
    // gaps and both sides of the range.
    const int values[] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3};
    std::vector<std::pair<std::string, std::string>> rows;
    sqlite3* db = nullptr;
    // The SQLite table has the same name and column as SUB apart from case, which SQLite ignores,
    // so one subquery text serves both engines.
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE sub (n INTEGER)", nullptr, nullptr, nullptr);
    for (int value : values) {
        rows.push_back({"v", std::to_string(value)});
        sqlite3_exec(db, ("INSERT INTO sub VALUES (" + std::to_string(value) + ")").c_str(),
                     nullptr, nullptr, nullptr);
    }
    WriteSub(rows);
    auto sqlite = [&](const std::string& text) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, ("SELECT " + text).c_str(), -1, &statement, nullptr);
        // This text equals neither "yes" nor "no", so a statement SQLite cannot run shows up as a
        // mismatch.
        std::string answer = "sqlite failed";
        if (sqlite3_step(statement) == SQLITE_ROW) {
            answer = sqlite3_column_int(statement, 0) != 0 ? "yes" : "no";
        }
        // Statements have to be finalized before sqlite3_close, which refuses to close a
        // connection that still has some.
        sqlite3_finalize(statement);
        return answer;
    };
    for (const char* filter : {"", " WHERE N > 4", " WHERE N > 100"}) {
        const std::string subquery = std::string("SELECT N FROM SUB") + filter;
        for (int x = 0; x <= 10; ++x) {
            const std::string xs = std::to_string(x);
            for (const char* op : {">", ">=", "<", "<=", "=", "<>"}) {
                const std::string any = xs + " " + op + " ANY (" + subquery + ")";
                const std::string all = xs + " " + op + " ALL (" + subquery + ")";
                // SQLite has no ANY or ALL, so ANY is put as "some row satisfies it" and ALL as
                // "no row fails it". The second form matches only without NULLs: a NULL comparison
                // stays NULL under NOT, so SQLite would pass over a row that makes ALL false here.
                EXPECT_EQ(Holds(any), sqlite("EXISTS (SELECT 1 FROM (" + subquery + ") s WHERE " +
                                             xs + " " + op + " s.n)"))
                    << any;
                EXPECT_EQ(Holds(all), sqlite("NOT EXISTS (SELECT 1 FROM (" + subquery +
                                             ") s WHERE NOT (" + xs + " " + op + " s.n))"))
                    << all;
            }
            const std::string in = xs + " IN (" + subquery + ")";
            EXPECT_EQ(Holds(in), sqlite(in)) << in;
            EXPECT_EQ(Holds(xs + " NOT IN (" + subquery + ")"),
                      sqlite(xs + " NOT IN (" + subquery + ")"))
                << in;
        }
    }
    sqlite3_close(db);
}

TEST_F(SubqueryTest, UnderNationalCollationTheSetIsSortedAndProbedAlike) {
    // Bytewise the order is A, B, a, b, c, 0xE4, which is not the collated one. If the sort and
    // the probes used different orders, the binary search would miss some of these values.
    WriteSub({{"a", "1"}, {"B", "2"}, {"c", "3"}, {"b", "4"}, {"A", "5"}, {"\xe4", "6"}});
    settings_.nationalCollation = true;
    for (const char* present : {"'a'", "'B'", "'c'", "'b'", "'A'", "'\xe4'"}) {
        EXPECT_EQ(Holds(std::string(present) + " IN (SELECT V FROM SUB)"), "yes") << present;
    }
    // Collation does not merge cases: 'c' is in the set, yet 'C' is not found.
    EXPECT_EQ(Holds("'C' IN (SELECT V FROM SUB)"), "no");
    // The collation puts lower before upper case, letters alphabetically: 'c' is the greatest.
    EXPECT_EQ(Holds("'c' >= ALL (SELECT V FROM SUB)"), "yes");
    EXPECT_EQ(Holds("'a' <= ALL (SELECT V FROM SUB)"), "yes");
    settings_.nationalCollation = false;
    EXPECT_EQ(Holds("'c' >= ALL (SELECT V FROM SUB)"), "no");  // bytewise: 0xE4 is greater
}

TEST_F(SubqueryTest, SingleValueSubqueriesRefuseASecondRow) {
    WriteSub({{"a", "12"}, {"b", "7"}, {"c", "7"}});
    EXPECT_EQ(Holds("QTY = (SELECT N FROM SUB WHERE V = 'a')"), "yes");
    EXPECT_EQ(Holds("QTY > (SELECT N FROM SUB WHERE V = 'b')"), "yes");
    EXPECT_EQ(Holds("QTY = (SELECT N FROM SUB WHERE V = 'x')"), "no");
    // Two rows raise even though both hold 7; it is the number of rows that counts, not of
    // distinct values. No row at all, as above, is simply "no".
    EXPECT_EQ(Holds("QTY = (SELECT N FROM SUB WHERE N = 7)"), "raised 3996");
    // The NULL in QTY settles the answer before the second row can raise.
    EXPECT_EQ(Holds("QTY = (SELECT N FROM SUB WHERE N = 7)", true, 2), "no");  // NULL x
}

TEST_F(SubqueryTest, CorrelatedSubqueriesRunForEachOuterRowAndOthersOnce) {
    WriteSub({{"Ann", "12"}, {"Bea", "3"}, {"Bea", "-5"}});
    auto bound = Bind(
        "SELECT NAME FROM FIX WHERE QTY IN (SELECT N FROM SUB WHERE SUB.V = FIX.NAME) "
        "AND EXISTS (SELECT V FROM SUB WHERE SUB.N = FIX.QTY) "
        "AND QTY IN (SELECT N FROM SUB)",
        true);
    ASSERT_NE(bound, nullptr);
    ASSERT_EQ(bound->children.size(), 3u);
    // One bound statement serves all three rows, so the run counters below add up over them.
    const uint8_t* where = bound->statement->whereCode.data();
    // Row 1 is Ann with 12 and row 3 Bea with -5, each found among the SUB rows of its own name;
    // row 2 fails on its NULL QTY.
    const RowTest expected[] = {RowTest::Qualifies, RowTest::Fails, RowTest::Qualifies};
    for (int64_t row = 1; row <= 3; ++row) {
        bound->Stand(0, row, rows_);
        EXPECT_EQ(TestCondition(bound->context, where).test, expected[row - 1]) << row;
    }
    // The first subquery depends on FIX.NAME and runs again for rows 1 and 3.
    EXPECT_EQ(bound->children[0]->runs, 2);  // row 2 (QTY NULL) does not run it
    // The third refers to nothing outside itself, so the set built for row 1 also answers row 3.
    EXPECT_EQ(bound->children[2]->runs, 1);  // sorted once
}

TEST_F(SubqueryTest, OuterReferencesReachEveryEnclosingStatement) {
    WriteSub({{"Ann", "12"}, {"Bea", "3"}});
    // The innermost subquery reads SUB (one level out) and FIX (two levels out).
    const std::string where =
        "EXISTS (SELECT V FROM SUB WHERE EXISTS (SELECT X FROM ONE WHERE SUB.N = FIX.QTY AND "
        "SUB.V = FIX.NAME AND ONE.X = 'x'))";
    // Row 1 matches a SUB row in both name and number. Row 3 finds its name Bea, but 3 is not its
    // QTY of -5, so both outer references have to reach the right row.
    EXPECT_EQ(Holds(where, true, 1), "yes");
    EXPECT_EQ(Holds(where, true, 2), "no");
    EXPECT_EQ(Holds(where, true, 3), "no");
}

}  // namespace
}  // namespace krdbf::sql
