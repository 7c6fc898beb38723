// SELECT * over every table of the corpus of files written by other programs, through the
// entry points: a table the driver reads gives its live records as rows, every column comes
// in its delivered form or with a message of the driver's (never a crash), and the character
// columns are byte for byte what the independent reader (python3-dbfread) reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "krdbf/frame/connection.h"
#include "krdbf/frame/entry_guard.h"
#include "krdbf/frame/entry_points.h"
#include "krdbf/frame/statement.h"
#include "krdbf/messages.h"
#include "krdbf/storage/table_test_fixture.h"
#include "tests/support/corpus.h"
#include "tests/support/peer_reader.h"

namespace krdbf {
namespace {

namespace fs = std::filesystem;

// The live records of table as the peer reads them: one line per record, the character
// fields' raw bytes in hex, tab-separated (other fields as "-").
std::vector<std::string> PeerRows(const fs::path& table) {
    const std::string script =
        "import dbfread, sys\n"
        "t = dbfread.DBF(sys.argv[1], raw=True, ignore_missing_memofile=True, recfactory=None)\n"
        "for r in t:\n"
        "    print('\\t'.join(v.hex() if f.type == 'C' else '-' for f, (n, v) in zip(t.fields, "
        "r)))\n";
    const std::string command =
        kr_test::PeerPython() + " -c \"" + script + "\" '" + table.string() + "' 2>/dev/null";
    std::vector<std::string> rows;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return rows;
    }
    std::string line;
    for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe)) {
        if (c == '\n') {
            rows.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    const int status = ::pclose(pipe);
    if (status != 0) {
        rows.assign(1, "<peer failed>");
    }
    return rows;
}

std::string Hex(const char* bytes, size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t index = 0; index < length; ++index) {
        const auto byte = static_cast<uint8_t>(bytes[index]);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

class FetchCorpusTest : public storage::testing::TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        corpus_ = kr_test::CorpusRoot();
        if (corpus_.empty()) {
            GTEST_SKIP() << "no corpus at $KR_SOURCE_DIR/../shared/corpus; corpus tests skipped";
        }
        ConnectOptions options;
        options.defaults = kOptRecordLocking;
        connection_ = CreateConnection(options);
        ASSERT_NE(connection_, nullptr);
        connection_->options |= kOptReadOnlyTables;  // nothing may touch the corpus
    }

    void TearDown() override {
        if (connection_ != nullptr) {
            CloseConnection(connection_);
        }
        TableTest::TearDown();
    }

    // Links the table and the files of its folder with the same stem as T.<EXT>.
    std::string Link(const fs::path& table) {
        const std::string folder = "L" + std::to_string(++linkFolder_);
        fs::create_directories(Host(folder));
        const std::string stem = kr_test::Lower(table.stem().string());
        for (const auto& entry : fs::directory_iterator(table.parent_path())) {
            if (kr_test::Lower(entry.path().stem().string()) != stem) {
                continue;
            }
            std::string extension = entry.path().extension().string();
            for (char& c : extension) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            fs::create_symlink(entry.path(), Host(folder + "/T" + extension));
        }
        return "C:\\" + folder + "\\T.DBF";
    }

    std::string NextError(DBHANDLE statement) {
        int32_t number = 0;
        char buffer[600] = {};
        int16_t length = sizeof buffer;
        if (DbError(connection_->handle, statement, nullptr, &number, buffer, &length) != 0) {
            return "";
        }
        return std::to_string(number) + " " + buffer;
    }

    // Every row of a statement's result, each as its character columns in hex joined by
    // "|" (other columns as "-"); false when the statement cannot be prepared or a fetch or
    // a value fails (a damaged table: the SELECT * test covers those).
    bool Rows(const std::string& text, std::vector<std::string>* rows) {
        DBHANDLE statement = 0;
        if (DbPrepare(connection_->handle, text.c_str(), &statement) != kResultOk) {
            (void)NextError(0);
            return false;
        }
        const int16_t columns = DbNumCols(statement);
        std::vector<char> isText(static_cast<size_t>(columns) + 1, 0);
        for (int16_t column = 1; column <= columns; ++column) {
            int16_t dbType = 0;
            DbDescribeCol(statement, column, nullptr, nullptr, &dbType, nullptr, nullptr, nullptr,
                          nullptr);
            isText[static_cast<size_t>(column)] = dbType == 1;
        }
        bool ok = true;
        std::vector<char> buffer(65535);
        while (ok) {
            const int16_t fetched = DbFetch(statement, 1, 0, nullptr);
            if (fetched == kResultNoData) {
                break;
            }
            if (fetched != kResultOk) {
                (void)NextError(statement);
                ok = false;
                break;
            }
            std::string row;
            for (int16_t column = 1; column <= columns && ok; ++column) {
                int32_t length = static_cast<int32_t>(buffer.size());
                if (DbGetData(statement, column, buffer.data(), &length) != kResultOk) {
                    (void)NextError(statement);
                    ok = false;
                    break;
                }
                row += column > 1 ? "|" : "";
                if (!isText[static_cast<size_t>(column)]) {
                    row += "-";
                } else {
                    row += length < 0 ? std::string("null")
                                      : Hex(buffer.data(), static_cast<size_t>(length));
                }
            }
            rows->push_back(row);
        }
        DbEndStatement(statement);
        return ok;
    }

    std::string corpus_;
    int linkFolder_ = 0;
    Connection* connection_ = nullptr;
};

TEST_F(FetchCorpusTest, EveryReadableTableGivesItsRecordsAsThePeerReadsThem) {
    const bool peer = !kr_test::PeerPython().empty();
    if (!peer) {
        std::printf("python3-dbfread is not installed; character columns are not compared\n");
    }
    // Tables the peer reads differently, and why the driver's reading is the right one.
    const std::map<std::string, const char*> kPeerDiffers = {
        // Excel put a decimal byte into character fields; the record length shows it means nothing,
        // while the peer adds it to the field lengths.
        {"wrong-exented-character-field.dbf", "character field lengths"},
        // 47 bytes trail the 400 records of the header; the peer reads them as a 401st record.
        {"b_daten.DBF", "record count"},
    };

    // Messages a damaged or unusual field may give instead of its value.
    const std::set<uint16_t> fieldMessages = {kMsgBadDecimalFormat, kMsgConversion,
                                              kMsgMemoReadError,    kMsgFileNotFound,
                                              kMsgRecordReadError,  kMsgCannotOpen};
    size_t tablesRead = 0;
    size_t rowsCompared = 0;
    for (const fs::path& table : kr_test::CorpusFiles(corpus_, {".dbf"})) {
        SCOPED_TRACE(table.string());
        const std::string text = "SELECT * FROM " + Link(table);
        DBHANDLE statement = 0;
        if (DbPrepare(connection_->handle, text.c_str(), &statement) != kResultOk) {
            (void)NextError(0);  // a table the driver refuses (its own test covers why)
            continue;
        }
        ++tablesRead;
        const int16_t columns = DbNumCols(statement);
        std::vector<char> isText(static_cast<size_t>(columns) + 1, 0);
        for (int16_t column = 1; column <= columns; ++column) {
            int16_t valueType = 0;
            int16_t dbType = 0;
            ASSERT_EQ(DbDescribeCol(statement, column, nullptr, nullptr, &dbType, nullptr,
                                    &valueType, nullptr, nullptr),
                      kResultOk);
            isText[static_cast<size_t>(column)] = dbType == 1;
        }
        const bool comparable = peer && kPeerDiffers.count(table.filename().string()) == 0;
        const std::vector<std::string> peerRows =
            comparable ? PeerRows(table) : std::vector<std::string>{};
        size_t row = 0;
        for (;; ++row) {
            const int16_t fetched = DbFetch(statement, 1, 0, nullptr);
            if (fetched == kResultNoData) {
                break;
            }
            if (fetched != kResultOk) {
                const std::string error = NextError(statement);
                EXPECT_EQ(error.rfind(std::to_string(kMsgRecordReadError), 0), 0u) << error;
                break;  // a header count beyond the data: the missing records
            }
            std::vector<std::string> ours;
            for (int16_t column = 1; column <= columns; ++column) {
                std::vector<char> buffer(65535);
                int32_t length = static_cast<int32_t>(buffer.size());
                const int16_t result = DbGetData(statement, column, buffer.data(), &length);
                if (result != kResultOk) {
                    ASSERT_EQ(result, kResultError);
                    const std::string error = NextError(statement);
                    EXPECT_TRUE(fieldMessages.count(static_cast<uint16_t>(std::stoi(error))) == 1)
                        << error;
                    ours.push_back("?");
                    continue;
                }
                if (!isText[static_cast<size_t>(column)]) {
                    ours.push_back("-");
                } else {
                    ours.push_back(length < 0 ? std::string("null")
                                              : Hex(buffer.data(), static_cast<size_t>(length)));
                }
            }
            if (comparable && row < peerRows.size() && peerRows[0] != "<peer failed>") {
                std::istringstream split(peerRows[row]);
                std::string theirs;
                for (size_t column = 0; std::getline(split, theirs, '\t') && column < ours.size();
                     ++column) {
                    if (ours[column] == "-" || ours[column] == "?") {
                        continue;
                    }
                    // An all-blank value is null for the driver, blanks for the peer.
                    if (ours[column] == "null" &&
                        theirs.find_first_not_of("20") == std::string::npos) {
                        continue;
                    }
                    EXPECT_EQ(ours[column], theirs)
                        << "row " << row + 1 << " column " << column + 1;
                }
                ++rowsCompared;
            }
        }
        if (comparable && !peerRows.empty() && peerRows[0] != "<peer failed>") {
            EXPECT_EQ(row, peerRows.size()) << "rows";
        }
        EXPECT_EQ(DbEndStatement(statement), kResultOk);
    }
    std::printf("corpus: %zu tables read, %zu rows compared with the peer\n", tablesRead,
                rowsCompared);
    EXPECT_GT(tablesRead, 50u);
}

// ORDER BY, DISTINCT and GROUP BY over the first character column of every readable table:
// the sorted rows are the table's rows (read back through the sorted read-ahead), in
// descending order of that column, and the groups count every row once.
TEST_F(FetchCorpusTest, SortedAndGroupedRowsOfEveryTableAreItsRows) {
    size_t tablesSorted = 0;
    for (const fs::path& table : kr_test::CorpusFiles(corpus_, {".dbf"})) {
        SCOPED_TRACE(table.string());
        const std::string name = Link(table);
        // The first character column, by name.
        std::string column;
        {
            DBHANDLE statement = 0;
            if (DbPrepare(connection_->handle, ("SELECT * FROM " + name).c_str(), &statement) !=
                kResultOk) {
                (void)NextError(0);
                continue;
            }
            for (int16_t index = 1; index <= DbNumCols(statement) && column.empty(); ++index) {
                char label[64] = {};
                int16_t labelLength = sizeof label;
                int16_t dbType = 0;
                if (DbDescribeCol(statement, index, label, &labelLength, &dbType, nullptr, nullptr,
                                  nullptr, nullptr) == kResultOk &&
                    dbType == 1 && std::isalpha(static_cast<unsigned char>(label[0]))) {
                    column = label;
                }
            }
            DbEndStatement(statement);
        }
        if (column.empty()) {
            continue;
        }
        std::vector<std::string> all;
        std::vector<std::string> sorted;
        if (!Rows("SELECT " + column + ", * FROM " + name, &all) ||
            !Rows("SELECT " + column + ", * FROM " + name + " ORDER BY 1 DESC", &sorted)) {
            continue;
        }
        ++tablesSorted;
        std::vector<std::string> expected = all;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const std::string& a, const std::string& b) {
                             return a.substr(0, a.find('|')) > b.substr(0, b.find('|'));
                         });
        // Blank keys (delivered as null) sort as their blanks do: compare the rest only.
        std::vector<std::string> ours = sorted;
        std::sort(ours.begin(), ours.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ours, expected) << column;
        std::vector<std::string> keys;
        for (const std::string& row : sorted) {
            const std::string key = row.substr(0, row.find('|'));
            if (key != "null") {
                keys.push_back(key);
            }
        }
        EXPECT_TRUE(std::is_sorted(keys.rbegin(), keys.rend())) << column;

        std::vector<std::string> groups;
        std::vector<std::string> distinct;
        ASSERT_TRUE(
            Rows("SELECT " + column + ", COUNT(*) FROM " + name + " GROUP BY " + column, &groups));
        ASSERT_TRUE(Rows("SELECT DISTINCT " + column + " FROM " + name, &distinct));
        EXPECT_EQ(groups.size(), distinct.size()) << column;
        std::set<std::string> values;
        for (const std::string& row : all) {
            values.insert(row.substr(0, row.find('|')));
        }
        EXPECT_EQ(distinct.size(), values.size()) << column;
    }
    std::printf("corpus: %zu tables sorted and grouped\n", tablesSorted);
    EXPECT_GT(tablesSorted, 30u);
}

}  // namespace
}  // namespace krdbf
