// Hostile SQL text through the SELECT parser and the expression compiler: random bytes,
// statements cut at every length, statements with tokens replaced at random, very long names,
// literals and numbers. Every text must end in a query description or in one of the driver's
// own messages, with every table reference given back; nothing else may leave the parser.
#include <gtest/gtest.h>
#include <pthread.h>

#include <random>
#include <string>
#include <vector>

#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "krdbf/sql/front_end.h"
#include "krdbf/sql/sql_test_fixture.h"

namespace krdbf::sql {
namespace {

// These are the starting points for the cutting and replacing tests, chosen so that damage can hit
// each clause, subqueries, unions, functions and table options. They need not succeed undamaged:
// the one naming EMP.NDX ends in a message even as it stands.
const char* const kStatements[] = {
    "SELECT * FROM emp",
    "SELECT DISTINCT name, age * 2 FROM emp e WHERE e.age BETWEEN 1 AND 2 ORDER BY 2 DESC",
    "SELECT name, COUNT(*) FROM emp GROUP BY name HAVING COUNT(*) > 1",
    "SELECT b FROM t5 UNION ALL (SELECT b FROM t10) UNION SELECT b FROM t5 ORDER BY 1",
    "SELECT * FROM emp, dept WHERE emp.age *= dept.dno AND dept.name LIKE 'A%'",
    "SELECT name FROM emp WHERE age IN (SELECT dno FROM dept WHERE dno > ANY (1, 2))",
    "SELECT name FROM emp WHERE EXISTS (SELECT * FROM dept WHERE dno = emp.age) AND ? = age",
    "SELECT SUBSTR(name, 2, 3) + DTOC(hired, 1, '.') + STR(age, 5, 1) FROM emp",
    "SELECT IIF(active, {01/02/90}, DATE()) - 1, ROWID FROM emp (CHARSET=ANSI, RECORDS=ALL)",
    "SELECT name FROM emp (LOCKING=FILE) x FOR UPDATE OF name, age",
    "SELECT name FROM emp WHERE CURRENT OF c1",
    "SELECT name FROM emp (EMP.NDX/USE, /TAG)",
    "SELECT SUM(DISTINCT salary), AVG(age), MIN(name), MAX(hired) FROM emp",
};

// Whole keywords are mixed with pieces that open something and never close it, such as a quote,
// "{" or "COUNT(", with half a name like "emp.", and with bytes outside printable ASCII.
const char* const kVocabulary[] = {
    "SELECT",     "FROM",  "WHERE", "GROUP BY", "HAVING",
    "ORDER BY",   "UNION", "ALL",   "DISTINCT", "FOR UPDATE OF",
    "(",          ")",     ",",     ".",        "*",
    "'",          "\"",    "`",     "{",        "}",
    "?",          "?x",    "*=",    "=*",       "(+)",
    "||",         "ANY",   "ALL",   "IN",       "NOT",
    "BETWEEN",    "AND",   "OR",    "IS NULL",  "EXISTS",
    "COUNT(",     "SUM(",  "IIF(",  "SUBSTR(",  "name",
    "age",        "emp.",  "t5",    ";",        "=",
    "<>",         "1.5",   ".T.",   "NULL",     "ROWID",
    "CURRENT OF", "\x01",  "\xFF",  "\\-",      "#",
    "$",          "/",     "-",     "+",
};

class SqlRobustnessTest : public testing::SqlTest {
protected:
    // Runs text; answers false (with a failure) when anything but a driver message left.
    void Check(const std::string& text) {
        // Returning normally and raising a driver message are both good ends, so the tests need
        // not know which one a text deserves.
        try {
            CheckSqlText(*connection_, text);
        } catch (const DriverError& error) {
            // An error number without a text would leave the user with nothing to read, so it
            // counts as a failure.
            EXPECT_FALSE(MessageText(error.messageId).empty())
                << "unknown message " << error.messageId << " for " << Printable(text);
        } catch (const std::exception& error) {
            // An exception of the standard library, say from a bad index or a failed conversion,
            // means that the parser missed a case.
            ADD_FAILURE() << "exception " << error.what() << " for " << Printable(text);
        }
        // Checking after each text ties a lost reference to the statement that caused it and keeps
        // it from disturbing later ones.
        EXPECT_TRUE(AllTablesReleased()) << Printable(text);
    }

    static std::string Printable(const std::string& text) {
        std::string shown;
        // Some texts are tens of thousands of bytes long; 300 are enough to recognise one in the
        // output.
        for (char c : text.substr(0, 300)) {
            // Where char is signed, the byte FF would be -1 and print as FFFFFFFF; the cast keeps
            // it at 255, shown as \xFF.
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 32 || byte >= 127) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
                shown += escaped;
            } else {
                shown += c;
            }
        }
        return shown;
    }
};

TEST_F(SqlRobustnessTest, RandomBytesEndInAMessage) {
    // The fixed seed gives the same texts in each run, so a failure can be repeated.
    std::mt19937 random(20260101);
    for (int round = 0; round < 2000; ++round) {
        // Half of the texts begin with SELECT to get past the first keyword; the others test what
        // happens before it.
        std::string text = round % 2 == 0 ? "SELECT " : "";
        const size_t length = random() % 120;
        for (size_t index = 0; index < length; ++index) {
            // Zero bytes occur too, and since the parser takes a zero as the end of the text, some
            // texts end early.
            text += static_cast<char>(random() % 256);
        }
        Check(text);
    }
}

TEST_F(SqlRobustnessTest, StatementsCutAtEveryLengthEndInAMessage) {
    for (const char* statement : kStatements) {
        const std::string text(statement);
        // Both ends are included: length 0 is the empty text and the last round the complete
        // statement. In between, the cuts fall inside names, literals and two-character operators.
        for (size_t length = 0; length <= text.size(); ++length) {
            Check(text.substr(0, length));
        }
    }
}

TEST_F(SqlRobustnessTest, StatementsWithTokensReplacedEndInAMessage) {
    std::mt19937 random(4711);
    const size_t vocabulary = std::size(kVocabulary);
    for (int round = 0; round < 3000; ++round) {
        std::string text = kStatements[random() % std::size(kStatements)];
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int edit = 0; edit < edits; ++edit) {
            // The added 1 allows a position behind the last character and keeps the divisor from
            // being zero when earlier edits have emptied the text.
            const size_t at = random() % (text.size() + 1);
            // At most 5 bytes go, and replace and erase stop at the end of the text by themselves.
            const size_t cut = random() % 6;
            // The blanks make the word a token of its own even in the middle of another: "name"
            // may become "na UNION me".
            const std::string word = std::string(" ") + kVocabulary[random() % vocabulary] + " ";
            switch (random() % 3) {
                case 0:
                    text.insert(at, word);
                    break;
                case 1:
                    text.replace(at, cut, word);
                    break;
                default:
                    text.erase(at, cut);
                    break;
            }
        }
        Check(text);
    }
}

TEST_F(SqlRobustnessTest, VeryLongNamesLiteralsAndNumbersEndInAMessage) {
    // The lengths lie on both sides of 80 and 256, and 70000 no longer fits into 16 bits.
    for (size_t length : {79u, 80u, 81u, 255u, 256u, 513u, 4096u, 70000u}) {
        const std::string name(length, 'a');
        const std::string digits(length, '9');
        const std::string literal = "'" + std::string(length, 'x') + "'";
        Check("SELECT " + name + " FROM emp");
        Check("SELECT name FROM " + name);
        Check("SELECT name FROM emp " + name);
        Check("SELECT name FROM emp WHERE " + name + " = 1");
        Check("SELECT name FROM emp WHERE emp." + name + " = 1");
        Check("SELECT " + literal + " FROM emp");
        Check("SELECT name FROM emp WHERE name = " + literal);
        Check("SELECT " + digits + " FROM emp");
        Check("SELECT name FROM emp ORDER BY " + digits);
        Check("SELECT name FROM emp WHERE age IN (" + digits + "." + digits + ")");
        // Here the number is a size: nine repeated 79 times or more exceeds any integer type, so
        // it must be limited before memory is requested.
        Check("SELECT SPACE(" + digits + ") FROM emp");
        Check("SELECT LEFT(name, " + digits + ") FROM emp");
        Check("SELECT name FROM emp WHERE hired = {" + digits + "/1/1}");
        Check("SELECT name FROM emp (" + name + "=1)");
        Check("SELECT name FROM emp WHERE CURRENT OF " + name);
        Check("SELECT name FROM emp WHERE ?" + name + " = name");
    }
    // Many items, tables, parameters and aggregates.
    std::string items = "name";
    std::string aggregates = "COUNT(*)";
    std::string parameters = "age = ?";
    for (int index = 0; index < 3000; ++index) {
        items += ", name";
        // The added index makes each argument different, so the 3000 sums cannot be taken for one
        // repeated aggregate.
        aggregates += ", SUM(age + " + std::to_string(index) + ")";
        parameters += " OR age = ?";
    }
    Check("SELECT " + items + " FROM emp");
    Check("SELECT " + aggregates + " FROM emp");
    Check("SELECT name FROM emp WHERE " + parameters);
    std::string tables = "emp";
    // With the first one this makes 41 uses of EMP in one statement, well above the 16 references
    // a table can serve.
    for (int index = 0; index < 40; ++index) {
        tables += ", emp";
    }
    Check("SELECT emp.name FROM " + tables);
}

// The deepest nestings the limits allow fit a thread stack of 1 MB (sanitizer builds
// included), so that the parse is refused with 3935 long before the stack would overflow.
TEST_F(SqlRobustnessTest, DeepestNestingFitsASmallThreadStack) {
    // pthread_create passes a single pointer, so input and output travel together. A result of 0
    // stands for a text that was accepted.
    struct Work {
        Connection* connection;
        std::vector<std::string> texts;
        std::vector<uint16_t> results;
    } work{connection_, {}, {}};

    const char* const tables[] = {"dept", "t5", "t10", "emp"};
    std::string deep = "1 = 1";
    // The text grows from the inside out, each level adding a subquery and 20 parentheses. No
    // table is named more than 11 times, which stays below the reference limit, so only the depth
    // can be refused.
    for (int level = 0; level < 40; ++level) {
        deep = std::string("EXISTS (SELECT * FROM ") + tables[level % 4] + " WHERE " +
               std::string(20, '(') + deep + std::string(20, ')') + ")";
    }
    work.texts.push_back("SELECT * FROM emp WHERE " + deep);
    std::string sums = "age";
    // The second text goes deep without subqueries: 1000 nested calls with 20 extra parentheses
    // each.
    for (int level = 0; level < 1000; ++level) {
        sums = "SUM(" + std::string(20, '(') + sums + std::string(20, ')') + ")";
    }
    work.texts.push_back("SELECT " + sums + " FROM emp");
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 1024 * 1024), 0);
    pthread_t thread;
    // Without captures the lambda converts to the plain function pointer that pthread_create
    // expects.
    auto body = [](void* argument) -> void* {
        auto* job = static_cast<Work*>(argument);
        for (const std::string& text : job->texts) {
            // An exception must not leave a thread function, as that would end the process; the
            // message number is kept for the main thread to compare.
            try {
                CheckSqlText(*job->connection, text);
                job->results.push_back(0);
            } catch (const DriverError& error) {
                job->results.push_back(error.messageId);
            }
        }
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, body, &work), 0);
    // The thread writes into a local variable of this function, so it must have finished before
    // the results are read.
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(work.results.size(), 2u);
    EXPECT_EQ(work.results[0], kMsgNestingTooDeep);
    EXPECT_EQ(work.results[1], kMsgNestingTooDeep);
    EXPECT_TRUE(AllTablesReleased());
}

}  // namespace
}  // namespace krdbf::sql
