// Tests of condition plans: for a table of conditions, on every fixture row, in both modes
// and with and without the national collation, a plan answers exactly what the evaluator
// answers; tables not positioned yet and the null row; the forms that stay with the
// evaluator.
#include "krdbf/sql/condition_plan.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "krdbf/sql/eval_test_fixture.h"

namespace krdbf::sql {
namespace {

using testing::EvalTest;

// Turns a result into its name, so that a failed EXPECT_STREQ prints a word instead of an enum's
// number. A value other than Qualifies and Unknown reads as Fails.
const char* Name(RowTest test) {
    switch (test) {
        case RowTest::Qualifies:
            return "Qualifies";
        case RowTest::Unknown:
            return "Unknown";
        default:
            return "Fails";
    }
}

class ConditionPlanTest : public EvalTest {
protected:
    // The base class sets up first, then ZED joins its tables. rows_ keeps the same record bytes
    // that go into the file, because Stand is given rows_ when a test positions a cursor.
    void SetUp() override {
        EvalTest::SetUp();
        // A zero byte inside a name, an umlaut (Windows 1252) that the collation orders
        // before "B", blank and negative values, a name that fills its field (a longer
        // constant reads past it only in the comparison's own terms).
        auto row = [](std::string name, const char* n, const char* f, const char* d) {
            // resize pads a short name with blanks to the field's six bytes. The blank put in
            // front on the next line is the record's deletion mark, so a record has 1 + 6 + 4 + 6
            // + 8 = 25 bytes; n, f and d must come in at their full widths.
            name.resize(6, ' ');
            return " " + name + n + f + d;
        };
        // The explicit length 6 keeps the bytes behind the zero byte; the bare literal would end
        // at "Ab". The fourth row is blank in every field.
        rows_["ZED"] = {
            row(std::string("Ab\0xyz", 6), "  12", "  1.50", "19990101"),
            row("\xC4rger", "  -3", " -2.25", "        "), row("B", "   0", "  0.00", "20001231"),
            row("", "    ", "      ", "        "), row("Zabcde", "   7", "  7.00", "20001231")};
        WriteHostFile(
            "ZED.DBF",
            storage::testing::TableBytes(
                {{"NAME", 'C', 6}, {"N", 'N', 4}, {"F", 'N', 6, 2}, {"D", 'D', 8}}, rows_["ZED"]));
    }

    // Every row of table, both modes, both collations: plan and evaluator agree.
    void ExpectSameAnswers(const std::string& table, const std::string& condition) {
        // ASSERT_ leaves only this helper, so after a failed bind or build the calling loop still
        // goes on to its next condition. The statement is bound anew for each mode because the
        // mode is an argument of Bind.
        for (const bool ansi : {true, false}) {
            auto bound = Bind("SELECT * FROM " + table + " WHERE " + condition, ansi);
            ASSERT_NE(bound, nullptr) << condition;
            auto plan = ConditionPlan::Build(bound->statement->whereCode, bound->context);
            ASSERT_NE(plan, nullptr) << condition;
            for (const bool collated : {false, true}) {
                // Switched after Build, so one plan is tested under both settings and on every
                // row. A plan that kept anything of the row or the collation from build time would
                // show up here.
                settings_.nationalCollation = collated;
                for (size_t row = 1; row <= rows_.at(table).size(); ++row) {
                    bound->Stand(0, static_cast<int64_t>(row), rows_);
                    // The expected answer comes from the evaluator on the same context and row. A
                    // pass therefore shows that the two agree, not that either is right by itself.
                    const RowTest expected =
                        TestCondition(bound->context, bound->statement->whereCode.data()).test;
                    EXPECT_STREQ(Name(plan->Test(bound->context)), Name(expected))
                        << condition << " row " << row << (ansi ? " ANSI" : " dBASE")
                        << (collated ? " collated" : "");
                }
            }
        }
    }
};

TEST_F(ConditionPlanTest, PlansAnswerWhatTheEvaluatorAnswers) {
    // The inline comparison kinds hold the column on the left, so a constant written first fits
    // them only when the comparison is turned round: "0 < QTY" is "QTY > 0". The list therefore
    // has both spellings, and at its end conditions that read no column at all.
    const char* fixConditions[] = {
        "QTY = 12",
        "QTY <> 12",
        "QTY > -3",
        "QTY >= 0",
        "PRICE <= 10.5",
        "PRICE < 0",
        "QTY = PRICE",
        "12 = QTY",
        "0 < QTY",
        "-5 >= QTY",
        "10.5 >= PRICE",
        "{01/01/1999} < DAY",
        "PRICE > QTY",
        "NAME = 'Ann'",
        "NAME = 'An'",
        "NAME = ''",
        "NAME = 'Ann   '",
        "NAME > 'B'",
        "NAME <= 'Bob'",
        "'Bo' = NAME",
        "'Bobby' > NAME",
        "NAME = NAME",
        "DAY > {12/31/98}",
        "DAY <> {01/01/1999}",
        "NAME LIKE 'B%'",
        "NAME LIKE '%o%'",
        "NAME LIKE '_nn'",
        "NOT (QTY = 12)",
        "NOT (NOT (NAME = 'Bob'))",
        "QTY = 12 AND NAME = 'Ann' OR PRICE < 0",
        "NOT (QTY > 0 OR NAME LIKE 'A%')",
        "(QTY > 100 OR DAY < {01/01/2000}) AND NOT (PRICE = 0)",
        ".T.",
        "1 = 1 AND .F.",
        "'a' < 'b' OR QTY = 1",
    };
    for (const char* condition : fixConditions) {
        ExpectSameAnswers("FIX", condition);
    }
    // These aim at ZED's odd rows: 'Ab' and 'Abx' meet the name with the zero byte, 'Zabcde ' is
    // seven characters against a field of six, and "D = D" compares blank dates with themselves.
    const char* zedConditions[] = {
        "NAME = 'Ab'",
        "NAME = 'Abx'",
        "NAME > 'B'",
        "NAME < 'B'",
        "NAME >= 'Ab'",
        "NAME LIKE 'A%'",
        "N < 0",
        "N = 0",
        "F > 1",
        "F = 0",
        "D = D",
        "D < {01/01/2000}",
        "NAME = '' AND N = 0",
        "NAME <> 'B' OR F < -1",
        "NAME = 'Zabcde '",
        "NAME < 'Zabcde '",
        "0 <> N",
        "-2.25 = F",
    };
    for (const char* condition : zedConditions) {
        ExpectSameAnswers("ZED", condition);
    }
}

// Random conditions of the plan's forms over the fixture tables: a plan answers what the
// evaluator answers on every row, in both modes and both collations.
TEST_F(ConditionPlanTest, RandomConditionsAnswerAsTheEvaluatorDoes) {
    // The fixed seed repeats the same conditions on every run of one build, so a failure can be
    // reproduced.
    std::mt19937 random(2026);
    const char* const numbers[] = {"N", "F", "-3", "0", "12", "1.5", "-2.25", "7"};
    const char* const texts[] = {"NAME", "'Ab'", "'B'", "''", "'Zabcde '", "'\xC4'", "'A'"};
    const char* const dates[] = {"D", "{01/01/1999}", "{12/31/2000}"};
    const char* const comparisons[] = {"=", "<>", "<", "<=", ">", ">="};
    // A std::function, because the lambda calls itself by name. Beyond depth 2 only the picks 0 to
    // 4 remain, which are leaves, so at most three operators nest and the recursion ends.
    std::function<std::string(int)> condition = [&](int depth) -> std::string {
        const unsigned pick = random() % (depth > 2 ? 5 : 9);
        auto operand = [&](const char* const* list, size_t count) {
            return std::string(list[random() % count]);
        };
        // Numbers, texts and dates are compared only with their own kind. Picks 0 to 4 make a
        // leaf, 5 a NOT, 6 and 7 an AND, the last an OR.
        switch (pick) {
            case 0:
            case 1:
                return operand(numbers, 8) + " " + comparisons[random() % 6] + " " +
                       operand(numbers, 8);
            case 2:
            case 3:
                return operand(texts, 7) + " " + comparisons[random() % 6] + " " +
                       operand(texts, 7);
            case 4:
                return random() % 2 == 0
                           ? "NAME LIKE '" + std::string(random() % 2 ? "A%" : "%b%") + "'"
                           : operand(dates, 3) + " " + comparisons[random() % 6] + " " +
                                 operand(dates, 3);
            case 5:
                // The parentheses here and below fix the tree, so operator precedence cannot
                // regroup the generated parts.
                return "NOT (" + condition(depth + 1) + ")";
            case 6:
            case 7:
                return "(" + condition(depth + 1) + ") AND (" + condition(depth + 1) + ")";
            default:
                return "(" + condition(depth + 1) + ") OR (" + condition(depth + 1) + ")";
        }
    };
    // 400 conditions on five rows, in two modes and two collations, make 8000 comparisons.
    for (int round = 0; round < 400; ++round) {
        ExpectSameAnswers("ZED", condition(0));
    }
}

TEST_F(ConditionPlanTest, TablesNotPositionedAreUnknownAndTheNullRowIsNull) {
    // The unpositioned table stands on the left in one condition and on the right in another, so
    // that a side that decides is met both before and after the unknown one.
    const char* conditions[] = {
        "FIX.NAME = ONE.X OR FIX.QTY > 5",
        "FIX.QTY > 5 AND FIX.NAME = ONE.X",
        "NOT (FIX.NAME = ONE.X) AND FIX.QTY > 0",
        "ONE.X LIKE 'x%' OR FIX.QTY < 0",
    };
    for (const char* condition : conditions) {
        for (const bool ansi : {true, false}) {
            auto bound = Bind(std::string("SELECT FIX.QTY FROM FIX, ONE WHERE ") + condition, ansi);
            ASSERT_NE(bound, nullptr) << condition;
            auto plan = ConditionPlan::Build(bound->statement->whereCode, bound->context);
            ASSERT_NE(plan, nullptr) << condition;
            // One plan passes through all three states of ONE. Cursor 0 is FIX and cursor 1 is
            // ONE, in the order of the FROM list.
            for (const int64_t one : {kRowUnpositioned, kRowNullRow, int64_t{1}}) {
                for (int64_t fix = 1; fix <= 3; ++fix) {
                    bound->Stand(0, fix, rows_);
                    bound->Stand(1, one, rows_);
                    const RowTest expected =
                        TestCondition(bound->context, bound->statement->whereCode.data()).test;
                    EXPECT_STREQ(Name(plan->Test(bound->context)), Name(expected))
                        << condition << " FIX row " << fix << " ONE " << one;
                }
            }
        }
    }
}

TEST_F(ConditionPlanTest, OtherFormsStayWithTheEvaluator) {
    const char* conditions[] = {
        "QTY + 1 > 5",
        "OK",
        "OK = .T.",
        "UPPER(NAME) = 'ANN'",
        "QTY IN (1, 12)",
        "QTY BETWEEN 1 AND 20",
        "NAME IS NULL",
        "QTY = ?",
        "QTY = (SELECT COUNT(*) FROM ONE)",
    };
    for (const char* condition : conditions) {
        // The bind must succeed first; only then does a nullptr from Build mean that the plan
        // refused the form.
        auto bound = Bind(std::string("SELECT * FROM FIX WHERE ") + condition, true);
        ASSERT_NE(bound, nullptr) << condition;
        EXPECT_EQ(ConditionPlan::Build(bound->statement->whereCode, bound->context), nullptr)
            << condition;
    }
    // The outer-join operator needs a second table, so it cannot share the loop's FROM list.
    auto outer = Bind("SELECT * FROM FIX, ONE WHERE FIX.NAME *= ONE.X", true);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(ConditionPlan::Build(outer->statement->whereCode, outer->context), nullptr);
}

}  // namespace
}  // namespace krdbf::sql
