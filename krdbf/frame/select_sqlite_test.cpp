// SELECTs with WHERE, joins and outer joins through the entry points give the rows SQLite
// gives on the same data, in nested-loop order (SQLite is asked to order by the rowids of
// the tables in FROM order), with the values in their delivered forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "krdbf/frame/connection.h"
#include "krdbf/frame/entry_guard.h"
#include "krdbf/frame/entry_points.h"
#include "krdbf/frame/statement.h"
#include "krdbf/query/grouped_rows.h"
#include "krdbf/query/sorted_rows.h"
#include "krdbf/query/sorter.h"
#include "krdbf/storage/table_test_fixture.h"
#include "tests/support/sqlite_peer.h"

namespace krdbf {
namespace {

using storage::testing::TableBytes;

// One row of the test table a. SetUp writes each entry twice, as a fixed-width DBF record and as
// an SQLite INSERT, so both engines hold the same data.
struct Person {
    int id;
    const char* name;
    double amount;
    // SetUp puts these eight digits into the DBF record as they are and cuts them into YYYY-MM-DD
    // for SQLite, where dates are plain text that still compares in date order.
    const char* day;  // YYYYMMDD
    bool flag;
};

// The values are picked for their edges. The lowercase "bodo" tells a case-sensitive LIKE 'B%'
// from one that ignores case, and sorts behind "Ute" in byte order. Amounts 10.0 and 60.0 lie
// exactly on the bounds of a BETWEEN below, and the days are out of order, so that sorting by DAY
// has to move rows.
const Person kPeople[] = {
    {1, "Anna", 12.5, "19990101", true},   {2, "Bert", 60.0, "19990115", false},
    {3, "Carla", 99.99, "19990301", true}, {4, "bodo", 0.0, "20000229", false},
    {5, "Bea", 55.25, "19981231", true},   {6, "Dirk", 10.0, "19990116", false},
    {7, "Ute", 73.1, "20010704", true},
};

// One row of the test table b, joined to a through aid = Person::id.
struct Note {
    int aid;
    const char* text;
};

// Person 3 has two notes, so a join must repeat that person; 2, 4, 5 and 6 have none, so an outer
// join must give NULL for them; and 9 names no person, so an inner join must drop that note.
const Note kNotes[] = {{1, "first"}, {3, "third"}, {3, "again"}, {7, "last"}, {9, "none"}};

// The delivered value of a column as comparable text: trimmed characters, numbers in %.6g,
// dates as YYYY-MM-DD, logicals as 0/1, "NULL".
std::string ValueText(DBHANDLE statement, int16_t column) {
    int16_t dbType = 0;
    int16_t valueType = 0;
    // Holds more than a width: for packed decimals the scale is read out of bits 16 to 23 below.
    uint32_t width = 0;
    DbDescribeCol(statement, column, nullptr, nullptr, &dbType, &width, &valueType, nullptr,
                  nullptr);
    uint8_t buffer[600];
    // Goes in as the room in the buffer and comes back as the length of the value, or as -2 for
    // NULL, so the NULL check must come before any use of it as a size.
    int32_t length = sizeof buffer;
    EXPECT_EQ(DbGetData(statement, column, buffer, &length), 0);
    if (length == -2) {
        return "NULL";
    }
    char text[64];
    switch (valueType) {
        case 1:
        case 2: {
            std::string value(reinterpret_cast<char*>(buffer), static_cast<size_t>(length));
            // For a value of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so
            // the whole string is erased and the result is empty.
            value.erase(value.find_last_not_of(' ') + 1);
            return value;
        }
        case 3: {  // packed decimal: digits, then the sign nibble
            const uint32_t scale = (width >> 16) & 0xFF;
            double number = 0;
            for (int32_t index = 0; index < length; ++index) {
                // Two digits a byte, high nibble first. The bytes 01 25 0C with scale 2 run
                // through 0, 1, 12, 125 and 1250, and the division below makes that 12.5.
                number = number * 10 + (buffer[index] >> 4);
                // The low nibble of the last byte is the sign, not a digit, and must not be
                // shifted in.
                if (index + 1 < length) {
                    number = number * 10 + (buffer[index] & 15);
                }
            }
            number /= std::pow(10.0, scale);
            // Only the nibble D makes the number negative; other sign nibbles leave it positive.
            if ((buffer[length - 1] & 15) == 0x0D) {
                number = -number;
            }
            // The same format as in SqliteText, so that 12.50 from a decimal and 12.5 from a REAL
            // become the same text. It keeps six significant digits, so differences beyond those
            // are not seen by the comparisons.
            std::snprintf(text, sizeof text, "%.6g", number);
            return text;
        }
        case 7: {
            double number = 0;
            // Copied rather than read through a cast pointer, since a byte buffer need not be
            // aligned for a double.
            std::memcpy(&number, buffer, sizeof number);
            std::snprintf(text, sizeof text, "%.6g", number);
            return text;
        }
        case 8:
            // The text form of a date, YYYY-MM-DD, is 10 characters long, which is the form SetUp
            // stores on the SQLite side.
            return std::string(reinterpret_cast<char*>(buffer), 10);
        case 5: {
            int16_t flag = 0;
            std::memcpy(&flag, buffer, sizeof flag);
            return std::to_string(flag);
        }
        default:
            // No test value reads "?", so a column delivered in another type shows up as a
            // mismatch instead of passing.
            return "?";
    }
}

// The counterpart of ValueText for an SQLite column: anything that reads as a number as a whole is
// put into the same %.6g form, the rest stays as it is. It goes by the text and not by the
// column's type, since expressions and aggregates have no declared type.
std::string SqliteText(const kr_test::SqlitePeer::Query& query, int column) {
    if (query.IsNull(column)) {
        return "NULL";
    }
    const std::string text = query.Text(column);
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    // Text counts as a number only if strtod used all of it: for "1999-01-15" it stops at the
    // first '-', so a date stays text. The check for empty text is needed because strtod would
    // stop at its end at once and the value would turn into "0".
    if (!text.empty() && end != nullptr && *end == '\0') {
        char formatted[64];
        std::snprintf(formatted, sizeof formatted, "%.6g", number);
        return formatted;
    }
    return text;
}

// Fixture that holds the same tables in DBF files and in SQLite. A test runs one query through
// DriverRows and its SQLite form through SqliteRows and compares the two lists, so both the rows
// and their order count.
class SelectSqliteTest : public storage::testing::TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        std::vector<std::string> people;
        sqlite_.Execute(
            "CREATE TABLE a (ID INTEGER, NAME TEXT, AMOUNT REAL, DAY TEXT, FLAG INTEGER)");
        for (const Person& person : kPeople) {
            char record[64];
            // The leading blank is the deletion flag of a dBASE record, marking it live. The
            // widths 3, 10, 8, 8 and 1 must match the field list given to TableBytes below, or the
            // fields would be cut in the wrong places.
            std::snprintf(record, sizeof record, " %3d%-10s%8.2f%s%c", person.id, person.name,
                          person.amount, person.day, person.flag ? 'T' : 'F');
            people.push_back(record);
            char insert[200];
            // The precisions cut the day into its parts: "19990115" becomes 1999-01-15, the form
            // in which ValueText gives dates.
            std::snprintf(insert, sizeof insert,
                          "INSERT INTO a VALUES (%d, '%s', %.2f, '%.4s-%.2s-%.2s', %d)", person.id,
                          person.name, person.amount, person.day, person.day + 4, person.day + 6,
                          person.flag ? 1 : 0);
            // Rows go in one by one in the order of the DBF records, so rowid n is record n; the
            // ORDER BY rowid of the SQLite queries relies on that.
            sqlite_.Execute(insert);
        }
        WriteHostFile("A.DBF", TableBytes({{"ID", 'N', 3},
                                           {"NAME", 'C', 10},
                                           {"AMOUNT", 'N', 8, 2},
                                           {"DAY", 'D', 8},
                                           {"FLAG", 'L', 1}},
                                          people));
        std::vector<std::string> notes;
        sqlite_.Execute("CREATE TABLE b (AID INTEGER, NOTE TEXT)");
        for (const Note& note : kNotes) {
            char record[32];
            // Flag, AID in 2 and NOTE in 8 characters, the widths of the B.DBF field list below.
            std::snprintf(record, sizeof record, " %2d%-8s", note.aid, note.text);
            notes.push_back(record);
            const std::string insert =
                "INSERT INTO b VALUES (" + std::to_string(note.aid) + ", '" + note.text + "')";
            sqlite_.Execute(insert.c_str());
        }
        WriteHostFile("B.DBF", TableBytes({{"AID", 'N', 2}, {"NOTE", 'C', 8}}, notes));
        ConnectOptions options;
        options.defaults = kOptRecordLocking;
        connection_ = CreateConnection(options);
        ASSERT_NE(connection_, nullptr);
    }

    void TearDown() override {
        // The connection goes before the base fixture is taken down, the reverse of the order in
        // SetUp.
        CloseConnection(connection_);
        TableTest::TearDown();
    }

    // Every row of a query through the driver, each as its values joined by "|".
    std::vector<std::string> DriverRows(const std::string& text) {
        std::vector<std::string> rows;
        DBHANDLE statement = 0;
        // A failed prepare is reported with the driver's own number and message and gives no rows.
        // The caller's comparison then goes on, so one bad query does not stop the others of a
        // test.
        if (DbPrepare(connection_->handle, text.c_str(), &statement) != kResultOk) {
            int32_t number = 0;
            char message[600] = {};
            int16_t length = sizeof message;
            // Asked of the connection, with 0 for the statement, since the failed prepare left no
            // statement to ask.
            DbError(connection_->handle, 0, nullptr, &number, message, &length);
            ADD_FAILURE() << text << ": " << number << " " << message;
            return rows;
        }
        const int16_t columns = DbNumCols(statement);
        for (;;) {
            // Fetch type 1 is the next row. Rows are taken until a result other than OK, and only
            // "no data" is a proper end; an error in mid-result fails the test even if the rows so
            // far agree.
            const int16_t result = DbFetch(statement, 1, 0, nullptr);
            if (result != kResultOk) {
                EXPECT_EQ(result, kResultNoData) << text;
                break;
            }
            std::string row;
            // The driver counts columns from 1, SQLite from 0 as in SqliteRows.
            for (int16_t column = 1; column <= columns; ++column) {
                row += (column > 1 ? "|" : "") + ValueText(statement, column);
            }
            rows.push_back(row);
        }
        DbEndStatement(statement);
        return rows;
    }

    // The expected rows, built with the same "|" between values as DriverRows, so that the two
    // lists can be compared as strings.
    std::vector<std::string> SqliteRows(const std::string& text) {
        std::vector<std::string> rows;
        kr_test::SqlitePeer::Query query = sqlite_.Prepare(text.c_str());
        while (query.Step()) {
            std::string row;
            for (int column = 0; column < query.ColumnCount(); ++column) {
                row += (column > 0 ? "|" : "") + SqliteText(query, column);
            }
            rows.push_back(row);
        }
        return rows;
    }

    kr_test::SqlitePeer sqlite_;
    // Owned by the fixture. Tests that need other options close it and put a new connection in its
    // place, and TearDown closes whichever is there at the end.
    Connection* connection_ = nullptr;
};

TEST_F(SelectSqliteTest, QueriesGiveSqlitesRowsInNestedLoopOrder) {
    struct Case {
        // Uses the driver's dialect: *= for a left outer join, {MM/DD/YYYY} for dates, and ALL and
        // ANY before subqueries, none of which SQLite takes. It leaves out ORDER BY where the
        // driver's own order is under test.
        const char* ours;
        // The same question for SQLite, with an ORDER BY that spells out the order expected of the
        // driver. GLOB stands in for LIKE, as SQLite's LIKE ignores the case of ASCII letters and
        // would let "bodo" through; > ALL becomes > MAX, which means the same as long as the
        // subquery has rows and no NULLs.
        const char* sqlite;
    };

    // Plain selects are expected in record order, and sorts must leave equal keys in record order,
    // hence the trailing rowid. DISTINCT, GROUP BY and UNION results are expected in the order of
    // their values, UNION ALL included: IDs 1, 2, 3 and AIDs 1, 3, 3, 7, 9 must come as 1, 1, 2,
    // 3, 3, 3, 7, 9. For the BETWEEN query the rows are 2|60 and 6|10, as both bounds belong to
    // the range.
    const Case cases[] = {
        {"SELECT ID, NAME FROM a WHERE AMOUNT > 50",
         "SELECT ID, NAME FROM a WHERE AMOUNT > 50 ORDER BY rowid"},
        {"SELECT ID FROM a WHERE NAME LIKE 'B%' OR ID = 3",
         "SELECT ID FROM a WHERE NAME GLOB 'B*' OR ID = 3 ORDER BY rowid"},
        {"SELECT ID, AMOUNT FROM a WHERE AMOUNT BETWEEN 10 AND 60 AND NOT FLAG",
         "SELECT ID, AMOUNT FROM a WHERE AMOUNT BETWEEN 10 AND 60 AND NOT FLAG ORDER BY rowid"},
        {"SELECT ID FROM a WHERE ID IN (1, 4, 7, 8)",
         "SELECT ID FROM a WHERE ID IN (1, 4, 7, 8) ORDER BY rowid"},
        {"SELECT ID, DAY FROM a WHERE DAY >= {01/15/1999} AND DAY < {01/01/2000}",
         "SELECT ID, DAY FROM a WHERE DAY >= '1999-01-15' AND DAY < '2000-01-01' ORDER BY rowid"},
        {"SELECT ID, AMOUNT * 2 + 1, UPPER(NAME) FROM a WHERE FLAG",
         "SELECT ID, AMOUNT * 2 + 1, UPPER(NAME) FROM a WHERE FLAG ORDER BY rowid"},
        {"SELECT a.ID, b.NOTE FROM a, b WHERE a.ID = b.AID",
         "SELECT a.ID, b.NOTE FROM a, b WHERE a.ID = b.AID ORDER BY a.rowid, b.rowid"},
        {"SELECT a.NAME, b.NOTE FROM a, b WHERE a.ID *= b.AID",
         "SELECT a.NAME, b.NOTE FROM a LEFT JOIN b ON a.ID = b.AID ORDER BY a.rowid, b.rowid"},
        {"SELECT a.ID, b.AID FROM a, b WHERE a.ID < 3 AND b.AID > a.ID",
         "SELECT a.ID, b.AID FROM a, b WHERE a.ID < 3 AND b.AID > a.ID ORDER BY a.rowid, b.rowid"},
        {"SELECT ID, NAME FROM a ORDER BY NAME", "SELECT ID, NAME FROM a ORDER BY NAME, rowid"},
        {"SELECT NAME, AMOUNT FROM a ORDER BY AMOUNT DESC",
         "SELECT NAME, AMOUNT FROM a ORDER BY AMOUNT DESC, rowid"},
        {"SELECT FLAG, ID FROM a ORDER BY FLAG, ID DESC",
         "SELECT FLAG, ID FROM a ORDER BY FLAG, ID DESC, rowid"},
        {"SELECT ID, DAY FROM a WHERE ID > 1 ORDER BY DAY",
         "SELECT ID, DAY FROM a WHERE ID > 1 ORDER BY DAY, rowid"},
        {"SELECT ID, NAME FROM a ORDER BY 2 DESC", "SELECT ID, NAME FROM a ORDER BY 2 DESC, rowid"},
        {"SELECT ID, AMOUNT * 2 + 1, UPPER(NAME), DAY FROM a ORDER BY DAY DESC",
         "SELECT ID, AMOUNT * 2 + 1, UPPER(NAME), DAY FROM a ORDER BY DAY DESC, rowid"},
        {"SELECT b.NOTE, a.ID, a.FLAG FROM a, b WHERE a.ID *= b.AID ORDER BY a.NAME DESC",
         "SELECT b.NOTE, a.ID, a.FLAG FROM a LEFT JOIN b ON a.ID = b.AID ORDER BY a.NAME DESC, "
         "a.rowid, b.rowid"},
        {"SELECT a.NAME, b.NOTE FROM a, b WHERE a.ID = b.AID ORDER BY b.NOTE",
         "SELECT a.NAME, b.NOTE FROM a, b WHERE a.ID = b.AID ORDER BY b.NOTE, a.rowid, b.rowid"},
        {"SELECT DISTINCT FLAG FROM a", "SELECT DISTINCT FLAG FROM a ORDER BY FLAG"},
        {"SELECT DISTINCT b.AID FROM a, b WHERE a.ID = b.AID",
         "SELECT DISTINCT b.AID FROM a, b WHERE a.ID = b.AID ORDER BY b.AID"},
        {"SELECT DISTINCT FLAG, AMOUNT > 50 FROM a ORDER BY FLAG DESC",
         "SELECT DISTINCT FLAG, AMOUNT > 50 FROM a ORDER BY FLAG DESC, AMOUNT > 50"},
        {"SELECT COUNT(*), SUM(AMOUNT), MIN(NAME), MAX(DAY), AVG(ID) FROM a",
         "SELECT COUNT(*), SUM(AMOUNT), MIN(NAME), MAX(DAY), AVG(ID) FROM a"},
        {"SELECT FLAG, COUNT(*), SUM(AMOUNT), AVG(AMOUNT), MIN(AMOUNT), MAX(NAME) FROM a GROUP BY "
         "FLAG",
         "SELECT FLAG, COUNT(*), SUM(AMOUNT), AVG(AMOUNT), MIN(AMOUNT), MAX(NAME) FROM a GROUP BY "
         "FLAG ORDER BY FLAG"},
        {"SELECT AID, COUNT(*) FROM b GROUP BY AID HAVING COUNT(*) > 1",
         "SELECT AID, COUNT(*) FROM b GROUP BY AID HAVING COUNT(*) > 1 ORDER BY AID"},
        {"SELECT COUNT(DISTINCT AID), COUNT(*), COUNT(DISTINCT NOTE) FROM b",
         "SELECT COUNT(DISTINCT AID), COUNT(*), COUNT(DISTINCT NOTE) FROM b"},
        {"SELECT AID, COUNT(DISTINCT NOTE), COUNT(*) FROM b GROUP BY AID",
         "SELECT AID, COUNT(DISTINCT NOTE), COUNT(*) FROM b GROUP BY AID ORDER BY AID"},
        {"SELECT COUNT(*), SUM(AMOUNT), MIN(NAME) FROM a WHERE ID > 100",
         "SELECT COUNT(*), SUM(AMOUNT), MIN(NAME) FROM a WHERE ID > 100"},
        {"SELECT a.NAME, COUNT(*), MAX(b.NOTE) FROM a, b WHERE a.ID = b.AID GROUP BY a.NAME",
         "SELECT a.NAME, COUNT(*), MAX(b.NOTE) FROM a, b WHERE a.ID = b.AID GROUP BY a.NAME ORDER "
         "BY a.NAME"},
        {"SELECT ID FROM a WHERE ID IN (SELECT AID FROM b)",
         "SELECT ID FROM a WHERE ID IN (SELECT AID FROM b) ORDER BY rowid"},
        {"SELECT ID FROM a WHERE NOT ID IN (SELECT AID FROM b WHERE NOTE <> 'again')",
         "SELECT ID FROM a WHERE NOT ID IN (SELECT AID FROM b WHERE NOTE <> 'again') ORDER BY "
         "rowid"},
        {"SELECT NAME FROM a WHERE EXISTS (SELECT * FROM b WHERE b.AID = a.ID)",
         "SELECT NAME FROM a WHERE EXISTS (SELECT * FROM b WHERE b.AID = a.ID) ORDER BY rowid"},
        {"SELECT NAME FROM a WHERE AMOUNT > ALL (SELECT AMOUNT FROM a WHERE NOT FLAG)",
         "SELECT NAME FROM a WHERE AMOUNT > (SELECT MAX(AMOUNT) FROM a WHERE NOT FLAG) ORDER BY "
         "rowid"},
        {"SELECT NAME FROM a WHERE ID = ANY (SELECT AID FROM b WHERE AID > 2)",
         "SELECT NAME FROM a WHERE ID IN (SELECT AID FROM b WHERE AID > 2) ORDER BY rowid"},
        {"SELECT NAME FROM a WHERE AMOUNT = (SELECT MAX(AMOUNT) FROM a)",
         "SELECT NAME FROM a WHERE AMOUNT = (SELECT MAX(AMOUNT) FROM a) ORDER BY rowid"},
        {"SELECT a.NAME FROM a WHERE 1 < (SELECT COUNT(*) FROM b WHERE b.AID = a.ID)",
         "SELECT a.NAME FROM a WHERE 1 < (SELECT COUNT(*) FROM b WHERE b.AID = a.ID) ORDER BY "
         "rowid"},
        {"SELECT ID FROM a UNION SELECT AID FROM b",
         "SELECT ID FROM a UNION SELECT AID FROM b ORDER BY 1"},
        {"SELECT ID FROM a WHERE ID < 4 UNION ALL SELECT AID FROM b",
         "SELECT ID FROM a WHERE ID < 4 UNION ALL SELECT AID FROM b ORDER BY 1"},
        {"SELECT AID FROM b UNION SELECT ID FROM a WHERE ID < 3 UNION ALL SELECT AID FROM b",
         "SELECT AID FROM b UNION SELECT ID FROM a WHERE ID < 3 UNION ALL SELECT AID FROM b ORDER "
         "BY 1"},
        {"SELECT NAME, ID FROM a WHERE FLAG UNION SELECT NOTE, AID FROM b",
         "SELECT NAME, ID FROM a WHERE FLAG UNION SELECT NOTE, AID FROM b ORDER BY 1, 2"},
        {"SELECT FLAG, COUNT(*), SUM(AMOUNT) FROM a GROUP BY FLAG ORDER BY 3 DESC",
         "SELECT FLAG, COUNT(*), SUM(AMOUNT) FROM a GROUP BY FLAG ORDER BY 3 DESC"},
        {"SELECT b.AID, COUNT(*) FROM b GROUP BY b.AID ORDER BY 2, 1 DESC",
         "SELECT b.AID, COUNT(*) FROM b GROUP BY b.AID ORDER BY 2, 1 DESC"},
        {"SELECT ID, NAME FROM a WHERE ID < 4 UNION SELECT AID, NOTE FROM b ORDER BY 2",
         "SELECT ID, NAME FROM a WHERE ID < 4 UNION SELECT AID, NOTE FROM b ORDER BY 2"},
        {"SELECT NAME, ID FROM a UNION ALL SELECT NOTE, AID FROM b ORDER BY 2, 1",
         "SELECT NAME, ID FROM a UNION ALL SELECT NOTE, AID FROM b ORDER BY 2, 1"},
        {"SELECT ID FROM a WHERE AMOUNT > 1000", "SELECT ID FROM a WHERE AMOUNT > 1000"},
    };
    // Two empty lists compare equal, so a query that finds nothing on both sides would prove
    // nothing. Counting the results with rows catches that.
    size_t nonEmpty = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ours);
        const std::vector<std::string> ours = DriverRows(c.ours);
        EXPECT_EQ(ours, SqliteRows(c.sqlite));
        nonEmpty += ours.empty() ? 0 : 1;
        // Setting the environment variable KR_SHOW_ROWS, to whatever value, prints the driver's
        // rows for a look at them by eye.
        if (std::getenv("KR_SHOW_ROWS") != nullptr) {
            for (const std::string& row : ours) {
                std::printf("%s: %s\n", c.ours, row.c_str());
            }
        }
    }
    // An aggregate without GROUP BY over no records still gives one row, here 0|NULL|NULL for ID >
    // 100, and so counts as non-empty. A new case without rows would need this number changed.
    EXPECT_EQ(nonEmpty, std::size(cases) - 1);  // only the last query has no rows
}

// Runs the sorter, the grouping and the scrolling over sorted rows with limits so small that their
// spill paths are taken with only 3000 records. The limits set here stay in force from one query
// to the next, so the order of the blocks matters.
TEST_F(SelectSqliteTest, SortsOfManyRunsAndMergePassesGiveSqlitesOrder) {
    std::vector<std::string> records;
    sqlite_.Execute("CREATE TABLE many (K TEXT, N INTEGER)");
    // A fixed start value makes the keys the same on each run, so a failure can be repeated. The
    // unsigned arithmetic below wraps by definition, which the generator relies on.
    uint32_t mix = 12345;
    for (int number = 0; number < 3000; ++number) {
        mix = mix * 1103515245u + 12345u;
        // A capital followed by one of five small letters gives at most 130 different keys for
        // 3000 records, so each sort has many ties and each group several records.
        std::string key(1, static_cast<char>('A' + (mix >> 16) % 26));
        key += static_cast<char>('a' + (mix >> 8) % 5);
        char record[16];
        // number % 97 puts each N from 0 to 96 into the table 30 or 31 times: 97 * 30 is 2910, and
        // the other 90 records go to the values 0 to 89.
        std::snprintf(record, sizeof record, " %-3s%5d", key.c_str(), number % 97);
        records.push_back(record);
        const std::string insert =
            "INSERT INTO many VALUES ('" + key + "', " + std::to_string(number % 97) + ")";
        sqlite_.Execute(insert.c_str());
    }
    WriteHostFile("MANY.DBF", TableBytes({{"K", 'C', 3}, {"N", 'N', 5}}, records));
    query::SortLimits tiny;
    tiny.memoryBytes = 4096;  // a few hundred records a run: many runs
    tiny.mergeWidth = 3;      // and several merge passes
    tiny.writeBufferBytes = 512;
    // Holds for the sorts of all the statements that follow, up to ResetSortLimitsForTesting.
    query::SetSortLimitsForTesting(tiny);
    // Descending text with an ascending number checks that each key keeps its own direction when
    // runs are merged.
    EXPECT_EQ(DriverRows("SELECT K, N FROM many ORDER BY K DESC, N"),
              SqliteRows("SELECT K, N FROM many ORDER BY K DESC, N, rowid"));
    EXPECT_EQ(DriverRows("SELECT DISTINCT N FROM many"),
              SqliteRows("SELECT DISTINCT N FROM many ORDER BY N"));
    // Groups: the first 16 keys in memory, the other groups through the sort, merged in key
    // order.
    query::GroupedRows::SetHashGroupLimitForTesting(16);
    EXPECT_EQ(DriverRows("SELECT K, COUNT(*), SUM(N), MIN(N), MAX(N), AVG(N) FROM many GROUP BY K"),
              SqliteRows("SELECT K, COUNT(*), SUM(N), MIN(N), MAX(N), AVG(N) FROM many GROUP BY K "
                         "ORDER BY K"));
    // With the keys spread evenly a group would have about 23 records with a mean N near 48, so a
    // sum near 1100. The limit lies in the middle, so HAVING has groups to keep and groups to
    // drop.
    EXPECT_EQ(DriverRows("SELECT K, COUNT(*) FROM many GROUP BY K HAVING SUM(N) > 1100"),
              SqliteRows("SELECT K, COUNT(*) FROM many GROUP BY K HAVING SUM(N) > 1100 "
                         "ORDER BY K"));
    // Grouping by two columns gives far more groups than 130, and ORDER BY names them by position
    // in another order than that of the grouping.
    EXPECT_EQ(DriverRows("SELECT N, K FROM many GROUP BY N, K ORDER BY 2 DESC, 1"),
              SqliteRows("SELECT N, K FROM many GROUP BY N, K ORDER BY 2 DESC, 1"));
    // Finished groups beyond 200 bytes go to the group file: read back in order, by number
    // through ORDER BY, and again at random.
    query::GroupedRows::SetGroupMemoryForTesting(200);
    EXPECT_EQ(DriverRows("SELECT K, COUNT(*), MIN(N), MAX(K) FROM many GROUP BY K HAVING "
                         "COUNT(*) > 20"),
              SqliteRows("SELECT K, COUNT(*), MIN(N), MAX(K) FROM many GROUP BY K HAVING "
                         "COUNT(*) > 20 ORDER BY K"));
    EXPECT_EQ(DriverRows("SELECT N, COUNT(*), SUM(N) FROM many GROUP BY N ORDER BY 2 DESC, 1"),
              SqliteRows("SELECT N, COUNT(*), SUM(N) FROM many GROUP BY N ORDER BY 2 DESC, 1"));
    {
        // The whole list in key order serves as a table of what each row number must show.
        const std::vector<std::string> groups =
            SqliteRows("SELECT K, COUNT(*) FROM many GROUP BY K ORDER BY K");
        DBHANDLE statement = 0;
        ASSERT_EQ(
            DbPrepare(connection_->handle, "SELECT K, COUNT(*) FROM many GROUP BY K", &statement),
            kResultOk);
        // Fetch type 5 goes to a row by its number, counted from 1. The jumps go back, to the very
        // last group and back again, so that no row is simply the next one in the file. Row 100
        // needs at least 100 different keys out of the possible 130.
        for (const size_t row : {size_t{100}, size_t{3}, size_t{groups.size()}, size_t{50}}) {
            ASSERT_EQ(DbFetch(statement, 5, static_cast<int32_t>(row), nullptr), kResultOk);
            EXPECT_EQ(ValueText(statement, 1) + "|" + ValueText(statement, 2), groups[row - 1])
                << row;
        }
        DbEndStatement(statement);
    }
    query::GroupedRows::SetGroupMemoryForTesting(0);
    query::GroupedRows::SetHashGroupLimitForTesting(0);
    // The limits must be back before the next part, whose first round is to sort in memory.
    query::ResetSortLimitsForTesting();

    // Forward, backward and at random over a sorted result whose read-ahead holds a dozen
    // rows at a time, sorted in memory and in many runs: every row is the one SQLite puts
    // there.
    query::SortedRows::SetReadAheadBytesForTesting(100);
    const std::vector<std::string> expected =
        SqliteRows("SELECT K, N FROM many ORDER BY K, N DESC, rowid");

    // One fetch and the row it must land on. The row is written out for each step rather than
    // worked out from the one before, so a wrong position cannot carry over into what is expected.
    struct Step {
        int16_t type;  // 1 next, 3 last, 4 prior, 5 absolute
        int32_t argument;
        size_t row;  // from 1
    };

    std::vector<Step> steps;
    // Thirty rows in a row cross the edge of a read-ahead of a dozen rows more than once.
    for (size_t row = 1; row <= 30; ++row) {
        steps.push_back({1, 0, row});
    }
    // Back to row 3, on to 4 and back to 3: short moves in both directions after a jump to rows
    // that were read ahead long before.
    steps.push_back({5, 3, 3});
    steps.push_back({1, 0, 4});
    steps.push_back({4, 0, 3});
    // A jump far past what was read ahead, followed by a plain next, which must go on from the new
    // place and not from the old one.
    steps.push_back({5, 200, 200});
    steps.push_back({1, 0, 201});
    // The last row, then a jump back into the middle, from where the next steps read on through
    // several fillings of the read-ahead.
    steps.push_back({3, 0, expected.size()});
    steps.push_back({5, 500, 500});
    for (size_t row = 501; row <= 540; ++row) {
        steps.push_back({1, 0, row});
    }
    // Twenty rows back from row 540, more than one read-ahead holds.
    steps.push_back({5, 520, 520});
    // The same steps over both forms of the sorted result, since the way a row is found again may
    // differ between them while the rows may not.
    for (const bool runs : {false, true}) {
        SCOPED_TRACE(runs ? "runs" : "in memory");
        if (runs) {
            query::SetSortLimitsForTesting(tiny);
        }
        DBHANDLE statement = 0;
        ASSERT_EQ(
            DbPrepare(connection_->handle, "SELECT K, N FROM many ORDER BY K, N DESC", &statement),
            kResultOk);
        for (const Step& step : steps) {
            ASSERT_EQ(DbFetch(statement, step.type, step.argument, nullptr), kResultOk) << step.row;
            // With at() a step beyond the expected rows throws and fails the test instead of
            // reading past the end of the vector.
            EXPECT_EQ(ValueText(statement, 1) + "|" + ValueText(statement, 2),
                      expected.at(step.row - 1))
                << step.row;
        }
        DbEndStatement(statement);
    }
    query::ResetSortLimitsForTesting();
    // Put back along with the sort limits, as the setting is not tied to a statement and would
    // otherwise reach the tests that run later.
    query::SortedRows::SetReadAheadBytesForTesting(0);
}

TEST_F(SelectSqliteTest, ASortedRowFetchedAgainShowsItsRecordAsItIsNow) {
    // Each record is 4 bytes, the flag and three characters. The keys are out of order, so sorted
    // row 1 is record 2.
    WriteHostFile("ABC.DBF", TableBytes({{"K", 'C', 3}}, {" c  ", " a  ", " b  "}));
    DBHANDLE statement = 0;
    ASSERT_EQ(DbPrepare(connection_->handle, "SELECT K FROM abc ORDER BY K", &statement),
              kResultOk);
    // All rows are delivered once before the file changes, so that the fetch of row 1 below is a
    // return to a row already seen.
    for (const char* k : {"a", "b", "c"}) {
        ASSERT_EQ(DbFetch(statement, 1, 0, nullptr), kResultOk);
        EXPECT_EQ(ValueText(statement, 1), k);
    }
    // Another program changes record 2, the first sorted row.
    std::string bytes = ReadHostFile("ABC.DBF");
    // Counts back from the end of the file: one byte for the end mark and three records of 4
    // bytes. What is left is the length of the header.
    const size_t header = bytes.size() - 1 - 3 * 4;
    // One record further and one byte past the flag is the first character of K in record 2, so "
    // a  " becomes " z  ".
    bytes[header + 4 + 1] = 'z';
    WriteHostFile("ABC.DBF", bytes);
    ASSERT_EQ(DbFetch(statement, 5, 1, nullptr), kResultOk);
    // The place in the order stays as sorted: the row is still number 1 although "z" would now
    // sort last. Only its values are read anew.
    EXPECT_EQ(ValueText(statement, 1), "z");
    DbEndStatement(statement);
}

TEST_F(SelectSqliteTest, SortedRowsAfterAWriteOfThisDriverShowTheRecordsAsTheyAreNow) {
    // Records are 6 bytes: the flag, K in 3 and N in 2. The first sorted row is record 2, the
    // second record 3.
    WriteHostFile("ABC.DBF", TableBytes({{"K", 'C', 3}, {"N", 'N', 2}},
                                        {" c   3", " a   1", " b   2", " d   4"}));
    DBHANDLE statement = 0;
    ASSERT_EQ(DbPrepare(connection_->handle, "SELECT K, N FROM abc ORDER BY K", &statement),
              kResultOk);
    // Only the first row is fetched before the write, so the others may already have been read
    // ahead with their old values when the record changes.
    ASSERT_EQ(DbFetch(statement, 1, 0, nullptr), kResultOk);
    EXPECT_EQ(ValueText(statement, 1) + "|" + ValueText(statement, 2), "a|1");
    // The driver writes record 3 (the second sorted row) through the statement's table.
    Statement* state = FindStatement(statement);
    ASSERT_NE(state, nullptr);
    // Built on the very table the statement scans, so that the write passes through the driver and
    // not behind its back as in the test before.
    RecordCursor cursor(*state->scan->Table(0).cursor.table);
    storage::ReadRecord(cursor, 3);
    // Offset 4 is the flag and the three characters of K, so the two bytes of N change from " 2"
    // to "22" and the sort key stays the same.
    std::memcpy(cursor.Record() + 4, "22", 2);
    // The bytes were changed directly in the record buffer, so the cursor is marked as changed by
    // hand before the write.
    cursor.dirty = true;
    storage::WriteRecord(cursor, false);
    // The next row must already show 22, and the rows behind it must follow in the old order, with
    // none lost or repeated.
    for (const char* row : {"b|22", "c|3", "d|4"}) {
        ASSERT_EQ(DbFetch(statement, 1, 0, nullptr), kResultOk);
        EXPECT_EQ(ValueText(statement, 1) + "|" + ValueText(statement, 2), row);
    }
    EXPECT_EQ(DbFetch(statement, 1, 0, nullptr), kResultNoData);
    DbEndStatement(statement);
}

// Lets reads fail in the middle of delivering a sorted result, then checks which rows are still to
// be had: the failure must not look like the end of the data, and rows fetched before it must stay
// within reach.
TEST_F(SelectSqliteTest, ASortedFetchWhoseRunsCannotBeReadRaisesForEveryRowNotReached) {
    std::vector<std::string> records;
    for (int number = 0; number < 400; ++number) {
        char record[8];
        // 7 and 400 have no common factor, so each key from 000 to 399 comes exactly once, in the
        // scattered order 000, 007, 014 and so on. Three digits with leading zeros make the text
        // order the same as the order of the numbers.
        std::snprintf(record, sizeof record, " %03d", number * 7 % 400);
        records.push_back(record);
    }
    WriteHostFile("RUNS.DBF", TableBytes({{"K", 'C', 3}}, records));
    query::SortLimits tiny;
    tiny.memoryBytes = 2048;  // many runs, merged as the rows are fetched
    tiny.writeBufferBytes = 256;
    query::SetSortLimitsForTesting(tiny);
    DBHANDLE statement = 0;
    ASSERT_EQ(DbPrepare(connection_->handle, "SELECT K FROM runs ORDER BY K", &statement),
              kResultOk);
    // The first fetch must succeed before the fault is set, so that the sort itself is done and
    // the failure falls into the delivery of rows.
    ASSERT_EQ(DbFetch(statement, 1, 0, nullptr), kResultOk);
    EXPECT_EQ(ValueText(statement, 1), "000");
    // Makes file reads fail with "access denied" from within the platform layer, without touching
    // the files.
    platform::dos::InjectFault(platform::dos::FaultOp::Read, 3, platform::dos::kErrAccessDenied);
    // Counts the rows delivered, starting with the one fetched above.
    uint32_t fetched = 1;
    while (DbFetch(statement, 1, 0, nullptr) == kResultOk) {
        // If all 400 rows came, the fault was never met and the test would prove nothing. The
        // bound also ends the loop should the fetches go on succeeding.
        ASSERT_LT(++fetched, 400u);
    }
    // Cleared before the checks that follow, so that the errors they expect come from what the
    // statement remembers and not from another failed read.
    platform::dos::ClearFaults();
    // At least one more row must have arrived after the fault was set, which puts the failure in
    // mid-result and not at its start.
    EXPECT_GT(fetched, 1u);
    // The rows after it are lost; those before are read again from the table.
    EXPECT_NE(DbFetch(statement, 1, 0, nullptr), kResultOk);
    // Fetch type 3, the last row, lies behind the place of the failure and must fail as well,
    // rather than give the last row that was reached.
    EXPECT_NE(DbFetch(statement, 3, 0, nullptr), kResultOk);
    ASSERT_EQ(DbFetch(statement, 5, 1, nullptr), kResultOk);
    EXPECT_EQ(ValueText(statement, 1), "000");
    DbEndStatement(statement);
    query::ResetSortLimitsForTesting();
}

// Equality joins on numeric columns: the inner table is visited through its join index.
// Blank keys are 0 in dBASE mode and NULL (matching nothing) in ANSI mode; repeated keys,
// keys with decimals, records marked deleted and a third table joined to the second.
TEST_F(SelectSqliteTest, EqualityJoinsGiveSqlitesRowsInNestedLoopOrder) {
    // The strings are flag, ID in 3 and K in 4 characters. Record 2 has a blank key, record 5 the
    // key -1.5, which must not match the -1 in J2, and record 6 is marked deleted.
    WriteHostFile("J1.DBF", TableBytes({{"ID", 'N', 3}, {"K", 'N', 4, 1}},
                                       {"   1 2.0", "   2    ", "   3 0.0", "   4 2.0", "   5-1.5",
                                        "*  6 2.0", "   7 9.0"}));
    // Flag, K in 3 and V in 2 characters. K has no decimals here, so 2 must be found for the 2.0
    // of J1 although the two are stored differently. Keys 2 and 0 are repeated, and record c has a
    // blank key.
    WriteHostFile("J2.DBF", TableBytes({{"K", 'N', 3}, {"V", 'C', 2}},
                                       {"   2a ", "   0b ", "    c ", "   2d ", "   9e ", "*  2f ",
                                        "   0g ", "  -1h "}));
    // In the second query the OR stands above the equality, so the equality alone may not decide
    // which records are visited; no ID is 0, so the rows are those of the join without 'd'. The
    // third uses j2 twice, and x must be held to the record that j2 currently stands on.
    const char* const queries[][2] = {
        {"SELECT j1.ID, j2.V FROM j1, j2 WHERE j1.K = j2.K",
         "SELECT j1.ID, j2.V FROM j1, j2 WHERE j1.K = j2.K ORDER BY j1.rowid, j2.rowid"},
        {"SELECT j1.ID, j2.V FROM j1, j2 WHERE j2.K = j1.K AND j2.V <> 'd' OR j1.ID = 0",
         "SELECT j1.ID, j2.V FROM j1, j2 WHERE j2.K = j1.K AND j2.V <> 'd' OR j1.ID = 0 "
         "ORDER BY j1.rowid, j2.rowid"},
        {"SELECT j1.ID, j2.V, x.V FROM j1, j2, j2 x WHERE j1.K = j2.K AND x.K = j2.K AND "
         "x.V >= j2.V",
         "SELECT j1.ID, j2.V, x.V FROM j1, j2, j2 x WHERE j1.K = j2.K AND x.K = j2.K AND "
         "x.V >= j2.V ORDER BY j1.rowid, j2.rowid, x.rowid"},
    };
    // The first query gives 11 rows in dBASE mode, where IDs 2 and 3 each match b, c and g, and 7
    // in ANSI mode, where ID 2 matches nothing and ID 3 only b and g.
    for (const bool ansi : {false, true}) {
        // What a blank number in the DBF files amounts to in this mode; it goes into the INSERTs
        // below, so that SQLite needs no notion of blanks.
        const char* blank = ansi ? "NULL" : "0";
        // The tables are built anew for each mode, as only the value standing for a blank differs.
        sqlite_.Execute("DROP TABLE IF EXISTS j1");
        sqlite_.Execute("DROP TABLE IF EXISTS j2");
        sqlite_.Execute("CREATE TABLE j1 (ID INTEGER, K REAL)");
        sqlite_.Execute("CREATE TABLE j2 (K INTEGER, V TEXT)");
        // Record 6 is left out because it is marked deleted and the connection skips such records.
        // The rowids after it differ from the record numbers, but their order is the same, and the
        // ORDER BY needs no more.
        sqlite_.Execute((std::string("INSERT INTO j1 VALUES (1, 2), (2, ") + blank +
                         "), (3, 0), (4, 2), (5, -1.5), (7, 9)")
                            .c_str());
        sqlite_.Execute((std::string("INSERT INTO j2 VALUES (2, 'a'), (0, 'b'), (") + blank +
                         ", 'c'), (2, 'd'), (9, 'e'), (0, 'g'), (-1, 'h')")
                            .c_str());
        // Options are given when a connection is made, so a change of mode takes a new one.
        CloseConnection(connection_);
        ConnectOptions options;
        options.defaults = kOptRecordLocking | kOptSkipDeleted | (ansi ? kOptAnsiCompatible : 0);
        connection_ = CreateConnection(options);
        ASSERT_NE(connection_, nullptr);
        for (const auto& query : queries) {
            EXPECT_EQ(DriverRows(query[0]), SqliteRows(query[1])) << query[0] << " ANSI " << ansi;
        }
        // Back to an earlier row and on again: the inner table goes on behind its record.
        const std::vector<std::string> expected = SqliteRows(queries[0][1]);
        // The steps below go up to row 6, so the expected rows must reach that far in both modes.
        ASSERT_GE(expected.size(), 6u);
        DBHANDLE statement = 0;
        ASSERT_EQ(DbPrepare(connection_->handle, queries[0][0], &statement), kResultOk);
        // Pairs of fetch type and row; for type 1 the number is merely the row expected next.
        // After the return to row 1, which is 1|a, the next must be 1|d: the inner table has to go
        // on behind a with the same outer record, neither starting over nor moving on to the next
        // ID.
        const std::pair<int16_t, size_t> steps[] = {{1, 1}, {1, 2}, {1, 3}, {5, 1}, {1, 2},
                                                    {5, 3}, {1, 4}, {1, 5}, {1, 6}};
        for (const auto& [type, row] : steps) {
            ASSERT_EQ(DbFetch(statement, type, static_cast<int32_t>(row), nullptr), kResultOk)
                << row;
            EXPECT_EQ(ValueText(statement, 1) + "|" + ValueText(statement, 2), expected[row - 1])
                << row;
        }
        DbEndStatement(statement);
    }
}

// A filter looks at each record where it lies in the scan's block and reads only the
// records that pass: records marked deleted (shown or not), a record whose flag is the end
// mark (live), and an OEM table, whose records must be converted before the filter sees them.
TEST_F(SelectSqliteTest, FilteredScansSeeEveryRecordAsARecordReadGivesIt) {
    // Flag, K in 3 and T in 6 characters. Records 2 and 5 are marked deleted and record 3 has the
    // end mark as its flag. In record 6 the byte 81 is the u umlaut of the OEM character set; the
    // Windows character set has it at FC.
    WriteHostFile("FLAGS.DBF", TableBytes({{"K", 'N', 3}, {"T", 'C', 6}},
                                          {"   1abc   ", "*  2abc   ", "\x1A  3abc   ",
                                           "   4xyz   ", "*  5xyz   ", "   6M\x81ller"}));

    // The expected rows are written out here instead of asked of SQLite, which knows neither
    // records marked deleted nor tables in an OEM character set.
    struct Case {
        uint8_t options;
        const char* query;
        std::vector<std::string> rows;
    };

    // Live are 1, 3, 4 and 6, hence the counts 4, 6 and 2 for live, all and deleted records. With
    // the OEM option FC in the query finds record 6 and is delivered as FC; without it the stored
    // 81 is delivered as it is and a search for FC finds nothing.
    const Case cases[] = {
        {kOptSkipDeleted, "SELECT K FROM flags WHERE T = 'abc'", {"1", "3"}},
        {kOptSkipDeleted, "SELECT K FROM flags (RECORDS=ALL) WHERE T = 'abc'", {"1", "2", "3"}},
        {kOptSkipDeleted, "SELECT K FROM flags (RECORDS=DELETED) WHERE K >= 2", {"2", "5"}},
        {kOptSkipDeleted, "SELECT K, T FROM flags WHERE K > 3", {"4|xyz", "6|M\x81ller"}},
        {kOptSkipDeleted,
         "SELECT K FROM flags (RECORDS=ALL) WHERE K >= 2 AND K <= 5",
         {"2", "3", "4", "5"}},
        {kOptSkipDeleted | kOptOemCharset,
         "SELECT K, T FROM flags WHERE T = 'M\xFCller'",
         {"6|M\xFCller"}},
        {kOptSkipDeleted, "SELECT K FROM flags WHERE T = 'M\xFCller'", {}},
        // Rows that are only counted are looked at in the block, never read.
        {kOptSkipDeleted, "SELECT COUNT(*) FROM flags", {"4"}},
        {kOptSkipDeleted, "SELECT COUNT(*) FROM flags (RECORDS=ALL)", {"6"}},
        {kOptSkipDeleted, "SELECT COUNT(*) FROM flags (RECORDS=DELETED)", {"2"}},
        {kOptSkipDeleted, "SELECT COUNT(*), COUNT(*) FROM flags WHERE T = 'xyz'", {"1|1"}},
        {kOptSkipDeleted | kOptOemCharset,
         "SELECT COUNT(*) FROM flags WHERE T = 'M\xFCller'",
         {"1"}},
    };
    for (const Case& c : cases) {
        // Each case brings its own options, which are fixed when the connection is made.
        CloseConnection(connection_);
        ConnectOptions options;
        options.defaults = kOptRecordLocking | c.options;
        connection_ = CreateConnection(options);
        ASSERT_NE(connection_, nullptr);
        // The options are a uint8_t, which a stream would print as a character; int makes it a
        // number.
        EXPECT_EQ(DriverRows(c.query), c.rows) << c.query << " " << int{c.options};
    }
}

TEST_F(SelectSqliteTest, AggregatesPassOverNullsInAnsiMode) {
    // Blank numbers are NULL in ANSI mode: COUNT(x), SUM, AVG, MIN and MAX pass over them.
    WriteHostFile("GAPS.DBF", TableBytes({{"G", 'C', 1}, {"X", 'N', 5}},
                                         {" a    1", " a     ", " b     ", " a    4", " c    2"}));
    sqlite_.Execute("CREATE TABLE gaps (G TEXT, X INTEGER)");
    sqlite_.Execute(
        "INSERT INTO gaps VALUES ('a', 1), ('a', NULL), ('b', NULL), ('a', 4), ('c', 2)");
    // The connection made by SetUp does not have the ANSI option, so it is replaced by one that
    // does.
    CloseConnection(connection_);
    ConnectOptions options;
    options.defaults = kOptRecordLocking | kOptAnsiCompatible;
    connection_ = CreateConnection(options);
    ASSERT_NE(connection_, nullptr);
    // Group a has 3 records but only 2 numbers and gives a|3|2|5|1|4. Group b has no number at
    // all: COUNT(X) must be 0 and the other three NULL, while COUNT(*) still counts its record.
    EXPECT_EQ(
        DriverRows("SELECT G, COUNT(*), COUNT(X), SUM(X), MIN(X), MAX(X) FROM gaps GROUP BY G"),
        SqliteRows("SELECT G, COUNT(*), COUNT(X), SUM(X), MIN(X), MAX(X) FROM gaps GROUP BY "
                   "G ORDER BY G"));
    // The mean is taken over the numbers alone: 7 / 3 and not 7 / 5.
    EXPECT_EQ(DriverRows("SELECT COUNT(*), COUNT(X), AVG(X) FROM gaps"),
              SqliteRows("SELECT COUNT(*), COUNT(X), AVG(X) FROM gaps"));
    // Any number meets one of the two conditions, but a comparison with NULL is not true either
    // way, so only 1, 4 and 2 may come.
    EXPECT_EQ(DriverRows("SELECT X FROM gaps WHERE X > 0 OR X < 1"),
              SqliteRows("SELECT X FROM gaps WHERE X > 0 OR X < 1 ORDER BY rowid"));
    // Empty values sort first, in descending order too.
    EXPECT_EQ(DriverRows("SELECT G, X FROM gaps ORDER BY X"),
              SqliteRows("SELECT G, X FROM gaps ORDER BY X NULLS FIRST, rowid"));
    // SQLite puts NULLs last in a descending sort unless told otherwise, hence NULLS FIRST. The
    // second key still works among them: b comes before a.
    EXPECT_EQ(DriverRows("SELECT G, X FROM gaps ORDER BY X DESC, G DESC"),
              SqliteRows("SELECT G, X FROM gaps ORDER BY X DESC NULLS FIRST, G DESC, rowid"));
}

// DISTINCT aggregates over more different values than their sets hold: the values beyond
// go to a sort of their own (here of several runs) and still count once each, with and
// without GROUP BY, for two DISTINCT aggregates of one statement too.
TEST_F(SelectSqliteTest, DistinctAggregatesBeyondTheirSetsCountEachValueOnce) {
    std::vector<std::string> records;
    sqlite_.Execute("CREATE TABLE spread (G TEXT, N INTEGER, T TEXT)");
    uint32_t mix = 99;
    for (int number = 0; number < 2000; ++number) {
        mix = mix * 1103515245u + 12345u;
        // Three groups, up to 700 numbers and up to 400 texts over 2000 records: values repeat
        // within a group and across groups, and each group still has far more than 16 of them.
        const std::string group(1, static_cast<char>('a' + (mix >> 16) % 3));
        const int value = static_cast<int>((mix >> 8) % 700);
        const std::string text = "t" + std::to_string((mix >> 4) % 400);
        char record[24];
        // "t399" is the longest text and just fills the 4 characters of T.
        std::snprintf(record, sizeof record, " %s%5d%-4s", group.c_str(), value, text.c_str());
        records.push_back(record);
        sqlite_.Execute(("INSERT INTO spread VALUES ('" + group + "', " + std::to_string(value) +
                         ", '" + text + "')")
                            .c_str());
    }
    WriteHostFile("SPREAD.DBF", TableBytes({{"G", 'C', 1}, {"N", 'N', 5}, {"T", 'C', 4}}, records));
    query::GroupedRows::SetDistinctValueMemoryForTesting(1);  // sets of 16 values
    query::SortLimits tiny;
    tiny.memoryBytes = 2048;
    tiny.mergeWidth = 3;
    tiny.writeBufferBytes = 512;
    query::SetSortLimitsForTesting(tiny);
    // COUNT(*) stands beside the DISTINCT aggregates to show that leaving out repeated values for
    // N and T does not leave out records: it must still be 2000.
    EXPECT_EQ(DriverRows("SELECT COUNT(DISTINCT N), SUM(DISTINCT N), MIN(DISTINCT N), "
                         "MAX(DISTINCT T), COUNT(DISTINCT T), COUNT(*) FROM spread"),
              SqliteRows("SELECT COUNT(DISTINCT N), SUM(DISTINCT N), MIN(DISTINCT N), "
                         "MAX(DISTINCT T), COUNT(DISTINCT T), COUNT(*) FROM spread"));
    // A value found in two groups counts once in each, so the values that went to the sort have to
    // be kept apart by group as well as by aggregate.
    EXPECT_EQ(DriverRows("SELECT G, COUNT(DISTINCT N), SUM(DISTINCT N), COUNT(DISTINCT T), "
                         "COUNT(*) FROM spread GROUP BY G"),
              SqliteRows("SELECT G, COUNT(DISTINCT N), SUM(DISTINCT N), COUNT(DISTINCT T), "
                         "COUNT(*) FROM spread GROUP BY G ORDER BY G"));
    // HAVING needs the final count, so a group may be judged only after its values from the sort
    // have been counted too.
    EXPECT_EQ(DriverRows("SELECT G, COUNT(DISTINCT N) FROM spread GROUP BY G "
                         "HAVING COUNT(DISTINCT N) > 300"),
              SqliteRows("SELECT G, COUNT(DISTINCT N) FROM spread GROUP BY G "
                         "HAVING COUNT(DISTINCT N) > 300 ORDER BY G"));
    // Both settings outlast the statements, so they are put back for the tests that follow.
    query::ResetSortLimitsForTesting();
    query::GroupedRows::SetDistinctValueMemoryForTesting(0);
}

// After DISTINCT a row may stand for several records with different IDs, so there is no one ID to
// sort it by. The query must be refused.
TEST_F(SelectSqliteTest, DistinctOrderByOnlyWhatTheItemsName) {
    DBHANDLE statement = 0;
    ASSERT_EQ(DbPrepare(connection_->handle, "SELECT DISTINCT NAME FROM a ORDER BY ID", &statement),
              kResultOk);
    // The statement is prepared without complaint; the error comes with the first fetch.
    EXPECT_EQ(DbFetch(statement, 1, 0, nullptr), kResultError);
    int32_t number = 0;
    int16_t length = 0;
    // Only the number is wanted: there is no buffer for the message, and its length is given as 0.
    EXPECT_EQ(DbError(connection_->handle, statement, nullptr, &number, nullptr, &length), 0);
    EXPECT_EQ(number, 3990);
    DbEndStatement(statement);
}

TEST_F(SelectSqliteTest, ParametersAreBoundAgainAndAgain) {
    DBHANDLE statement = 0;
    ASSERT_EQ(DbPrepare(connection_->handle, "SELECT NAME FROM a WHERE ID = ?", &statement),
              kResultOk);
    // The 3 comes back after the 5, so a result kept from an earlier execution under another value
    // would show.
    for (int32_t id : {3, 5, 3}) {
        ASSERT_EQ(DbSetParam(statement, 1, 4, 0, &id, sizeof id), kResultOk);  // 32-bit integer
        // Binding alone does not start a new result. Each round has read the one before to its
        // end, and the execute must make the statement deliver rows again.
        ASSERT_EQ(DbExecute(statement), kResultOk);
        ASSERT_EQ(DbFetch(statement, 1, 0, nullptr), kResultOk);
        EXPECT_EQ(ValueText(statement, 1), id == 3 ? "Carla" : "Bea");
        EXPECT_EQ(DbFetch(statement, 1, 0, nullptr), kResultNoData);
    }
    // The column holds whole numbers in 3 characters, so a double of 7 must match the stored "  7"
    // just as an integer would.
    const double id = 7;
    ASSERT_EQ(DbSetParam(statement, 1, 7, 0, &id, sizeof id), kResultOk);  // again, as a double
    ASSERT_EQ(DbExecute(statement), kResultOk);
    ASSERT_EQ(DbFetch(statement, 1, 0, nullptr), kResultOk);
    EXPECT_EQ(ValueText(statement, 1), "Ute");
    // A character value for a numeric parameter is refused and left on the statement.
    EXPECT_EQ(DbSetParam(statement, 1, 2, 0, "7", 1), kResultError);
    int32_t number = 0;
    int16_t length = 0;
    // Asked of the statement this time, since it exists and holds the error, unlike after a failed
    // prepare.
    EXPECT_EQ(DbError(connection_->handle, statement, nullptr, &number, nullptr, &length), 0);
    EXPECT_EQ(number, 3924);
    // The query has a single parameter, so number 2 is out of range. The value passed is of no
    // account; it only has to be a 32-bit integer that matches the type given.
    EXPECT_EQ(DbSetParam(statement, 2, 4, 0, &number, sizeof number), kResultBadColumn);
    DbEndStatement(statement);
}

}  // namespace
}  // namespace krdbf
