// Tests of the table layer on table files written by other dBASE-family programs, read in
// place from the shared corpus beside the repository (skipped with a message when it is
// absent). Each file is reached through short links in a temporary folder, so that long
// host names do not meet the 8.3 rules; the files themselves are only read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "krdbf/messages.h"
#include "krdbf/storage/memo_file.h"
#include "krdbf/storage/table_file.h"
#include "krdbf/storage/table_test_fixture.h"
#include "tests/support/corpus.h"

namespace krdbf::storage {
namespace {

namespace fs = std::filesystem;
using testing::RaisedBy;

using kr_test::CorpusRoot;

using kr_test::Lower;

class TableCorpusTest : public testing::TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        corpus_ = CorpusRoot();
        if (corpus_.empty()) {
            GTEST_SKIP() << "no corpus at $KR_SOURCE_DIR/../shared/corpus; corpus tests skipped";
        }
        // Read only: no write probe and no header date may touch the corpus.
        owner_.options |= kOptReadOnlyTables;
    }

    // Links the corpus file (and every file of its folder with the same stem, its memo and
    // index files) as T.<EXT> in a fresh folder and answers the DOS name of the table.
    std::string Link(const std::string& relative) {
        ++linkFolder_;
        const std::string folder = "L" + std::to_string(linkFolder_);
        fs::create_directories(Host(folder));
        fs::path table = fs::path(corpus_) / relative;
        const std::string stem = Lower(table.stem().string());
        for (const auto& entry : fs::directory_iterator(table.parent_path())) {
            if (Lower(entry.path().stem().string()) != stem) {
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

    // The trimmed text of a field of the record in cursor.
    static std::string FieldText(const RecordCursor& cursor, const char* fieldName) {
        for (const FieldEntry& field : cursor.table->fields) {
            if (std::string(field.name) == fieldName) {
                std::string text(cursor.Record() + field.offset, field.length);
                size_t end = text.find_last_not_of(' ');
                size_t start = text.find_first_not_of(' ');
                return end == std::string::npos ? "" : text.substr(start, end - start + 1);
            }
        }
        return "<no field " + std::string(fieldName) + ">";
    }

    std::string corpus_;
    int linkFolder_ = 0;
};

TEST_F(TableCorpusTest, TablesOpenWithTheirListedLayoutAndRecords) {
    struct Value {
        uint32_t recordNo;
        const char* field;
        const char* text;
    };

    struct Case {
        const char* file;
        uint32_t records;
        uint32_t deleted;
        uint16_t headerLength;
        uint16_t recordLength;
        uint16_t fields;
        std::vector<Value> values;
    };

    const Case cases[] = {
        {"dans-dbf-lib/dbase3plus/cars/cars.dbf",
         4,
         0,
         225,
         46,
         6,
         {{1, "NAME", "PASSAT"},
          {2, "NAME", "POLO"},
          {2, "YEAR", "2000"},
          {2, "SEDAN", "F"},
          {2, "PROD_DATE", "19011203"},
          {2, "CC", "333.444"},
          {3, "SEDAN", "T"},
          {4, "NAME", ""}}},
        {"dans-dbf-lib/dbase3plus/cars_del/cars.dbf", 4, 1, 225, 46, 6, {}},
        {"dans-dbf-lib/dbase3plus/cars_del2/cars.dbf", 4, 4, 225, 46, 6, {}},
        {"dans-dbf-lib/dbase4/cars/cars.DBF", 4, 0, 225, 46, 6, {}},
        {"dans-dbf-lib/dbase3plus/types/DATE.DBF",
         3,
         0,
         65,
         9,
         1,
         {{1, "DATE", "19990610"}, {3, "DATE", "19700101"}}},
        {"dans-dbf-lib/clipper5/types/MEMOTEST.DBF", 4, 0, 98, 33, 2, {}},
        {"dans-dbf-lib/foxpro26/types/MEMOTEST.DBF", 4, 0, 97, 33, 2, {}},
        {"dbfread/people.dbf",
         3,
         1,
         97,
         25,
         2,
         {{1, "NAME", "Alice"}, {2, "BIRTHDATE", "19801112"}, {3, "NAME", "Deleted Guy"}}},
        {"dbffile-node/PYACFL.DBF", 45, 30, 674, 94, 20, {}},
        {"infused-dbf/dbase_02.dbf", 9, 0, 521, 127, 14, {}},
        {"infused-dbf/dbase_8b.dbf",
         10,
         0,
         225,
         160,
         6,
         {{1, "CHARACTER", "One"},
          {10, "CHARACTER", "Ten records stored in this database"},
          {10, "DATE", ""}}},
        {"infused-dbf/dbase_f5.dbf", 975, 0, 1921, 969, 59, {{4, "DATN", "18700630"}}},
        {"infused-dbf/dbase_03.dbf", 14, 0, 1025, 590, 31, {}},
        {"infused-dbf/polygon.dbf", 1, 0, 33, 1, 0, {}},
        {"clip-itk/bdbfs/test.dbf", 523, 14, 386, 200, 11, {}},
        {"harbour/test.dbf", 500, 0, 386, 200, 11, {}},
        {"harbour/users.dbf", 0, 0, 130, 83, 3, {}},
        {"xbasej/class.dbf", 4, 1, 289, 68, 8, {}},
        {"xbasej/b_daten.DBF", 400, 0, 129, 22, 3, {}},
        {"xsharp/rdd-tests/TESTNTX2.DBF",
         5,
         0,
         97,
         26,
         2,
         {{1, "ID", "2"}, {1, "NAME", "Fabrice"}, {5, "NAME", "Who's Next"}}},
        {"xsharp/rdd-tests-dbfs/TEST10K.DBF",
         10000,
         0,
         386,
         200,
         11,
         {{1, "FIRST", "Homer"}, {1, "LAST", "Simpson"}}},
        {"xsharp/tests-VO-German/TEST1ANSI.DBF", 255, 0, 130, 22, 3, {{65, "NUMFIELD", "65"}}},
        {"javadbf/continents.dbf", 7, 0, 65, 81, 1, {}},
        {"dbase-rs/stations.dbf", 86, 0, 161, 1017, 4, {{4, "name", "Judiciary Sq"}}},
        {"dbase-rs/KUNDEN-schema-only.DBF", 0, 0, 1601, 1015, 49, {}},
        // Field lists ended by 0x0A instead of 0x0D.
        {"dbd-xbase/rooms.dbf",
         42,
         0,
         97,
         21,
         2,
         {{1, "ROOMNAME", "None"},
          {1, "FACILITY", ""},
          {2, "ROOMNAME", "Bay  1"},
          {2, "FACILITY", "Main"},
          {12, "ROOMNAME", "Gigapix"},
          {18, "FACILITY", "Audio"},
          {41, "ROOMNAME", "BAY 7"},
          {42, "ROOMNAME", ""},
          {42, "FACILITY", ""}}},
        {"shapelib/3dpoints.dbf",
         22,
         0,
         65,
         3,
         1,
         {{1, "Z", "0"}, {12, "Z", "2"}, {19, "Z", "3"}, {22, "Z", "3"}}},
        // Bytes after the terminator (Clipper) and after the last record.
        {"ndbfreaderex/TEST3C.DBF", 3, 0, 162, 28, 4, {}},
        {"clip-itk/clip-fw/customer.dbf", 250, 0, 386, 200, 11, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.file);
        if (!fs::exists(fs::path(corpus_) / test.file)) {
            ADD_FAILURE() << "missing from the corpus";
            continue;
        }
        TableDescriptor* table = Open(Link(test.file));
        if (table == nullptr) {
            continue;
        }
        EXPECT_EQ(table->recordCount, test.records);
        EXPECT_EQ(table->headerLength, test.headerLength);
        EXPECT_EQ(table->recordLength, test.recordLength);
        EXPECT_EQ(table->fieldCount, test.fields);
        RecordCursor cursor(*table);
        uint32_t deleted = 0;
        for (uint32_t recordNo = 1; recordNo <= table->recordCount; ++recordNo) {
            ReadRecord(cursor, recordNo);
            deleted += cursor.deleted ? 1 : 0;
            for (const Value& value : test.values) {
                if (value.recordNo == recordNo) {
                    SCOPED_TRACE(std::to_string(recordNo) + " " + value.field);
                    EXPECT_EQ(FieldText(cursor, value.field), value.text);
                }
            }
        }
        EXPECT_EQ(deleted, test.deleted);
        ReleaseTable(owner_, table, true, true);
    }
}

TEST_F(TableCorpusTest, OddFilesGiveTheDriversMessages) {
    struct Case {
        const char* file;
        uint16_t open;
        uint32_t failingRecord;  // a record whose read raises 30020 (0: none)
    };

    const Case cases[] = {
        {"dans-dbf-lib/dbase3plus/fileExceptions/EMPTY.DBF", kMsgInvalidFileFormat, 0},
        {"infused-dbf/dbase_30.dbf", kMsgInvalidFileFormat, 0},
        {"dbfdatareader/FolderRoot.dbf", kMsgInvalidFileFormat, 0},
        {"go-dbase/TEST.DBF", kMsgInvalidFileFormat, 0},
        {"infused-dbf/dbase_31.dbf", kMsgInvalidFileFormat, 0},            // Visual FoxPro
        {"infused-dbf/dbase_32.dbf", kMsgInvalidFileFormat, 0},            // the same
        {"javadbf/dbase_7.dbf", kMsgInvalidFileFormat, 0},                 // dBASE 7 (0x04)
        {"infused-dbf/dbase_8c.dbf", kMsgInvalidFileFormat, 0},            // dBASE 7 (0x8C)
        {"dbd-xbase/types.dbf", kMsgInvalidFileFormat, 0},                 // FoxPro types Y and T
        {"dans-dbf-lib/dbase5/types/KOE2.DBF", kMsgInvalidFileFormat, 0},  // types B and G
        // The header's record length is one less than the fields need: refused rather than
        // read with every record shifted.
        {"dbase-rs/stations_with_deleted.dbf", kMsgInvalidFileFormat, 0},
        {"php-xbase/foxpro/pr90.dbf", kMsgInvalidFileFormat, 0},
        // A field list without its terminator, or ended by a NUL byte, is a damaged header.
        {"javadbf/bug-77-no-header-record-terminator/"
         "continents_no_header_record_terminator.dbf",
         kMsgInvalidFileFormat, 0},
        {"javadbf/bug-77-no-header-record-terminator/"
         "continents-null-header-record-terminator.dbf",
         kMsgInvalidFileFormat, 0},
        {"infused-dbf/dbase_8b_incorrect_record_count.dbf", 0, 11},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.file);
        if (!fs::exists(fs::path(corpus_) / test.file)) {
            ADD_FAILURE() << "missing from the corpus";
            continue;
        }
        const std::string name = Link(test.file);
        TableDescriptor* table = nullptr;
        EXPECT_EQ(RaisedBy([&] { table = OpenTable(owner_, name, false); }), test.open);
        if (table == nullptr) {
            EXPECT_EQ(OpenTableCount(), 0u);
            continue;
        }
        RecordCursor cursor(*table);
        EXPECT_EQ(RaisedBy([&] { ReadRecord(cursor, test.failingRecord - 1); }), 0);
        EXPECT_EQ(RaisedBy([&] { ReadRecord(cursor, test.failingRecord); }), kMsgRecordReadError);
        ReleaseTable(owner_, table, true, true);
    }
}

// Memo texts reached the way the driver reaches them: the table opened, the record read, the
// memo file beside it opened through the table and the field's reference read.
TEST_F(TableCorpusTest, MemosReadThroughTheirTables) {
    enum class Expect { Exact, Prefix, Null, Raises };

    struct Case {
        const char* file;
        uint32_t recordNo;
        const char* field;
        Expect expect;
        const char* text;  // or, for Raises, empty
        uint16_t message;  // for Raises
    };

    const Case cases[] = {
        {"dans-dbf-lib/dbase3plus/types/MEMOTEST.DBF", 1, "MEMO", Expect::Exact, "m", 0},
        {"dans-dbf-lib/dbase3plus/types/MEMOTEST.DBF", 2, "MEMO", Expect::Null, "", 0},
        {"dans-dbf-lib/dbase3plus/types/MEMOTEST.DBF", 3, "MEMO", Expect::Prefix,
         "This is a very long memo", 0},
        {"dans-dbf-lib/dbase4/types/MEMOTEST.DBF", 1, "MEMO", Expect::Exact, "m", 0},
        {"dans-dbf-lib/dbase4/types/MEMOTEST.DBF", 3, "MEMO", Expect::Prefix,
         "This is a very long memo", 0},
        {"dans-dbf-lib/foxpro26/types/MEMOTEST.DBF", 1, "MEMO", Expect::Exact, "m", 0},
        {"dans-dbf-lib/foxpro26/types/MEMOTEST.DBF", 3, "MEMO", Expect::Prefix,
         "This is a very long memo", 0},
        {"infused-dbf/dbase_8b.dbf", 1, "MEMO", Expect::Exact, "First memo\r\n", 0},
        {"dbd-xbase/test.dbf", 1, "NOTE", Expect::Exact, "This is a memo for record no one", 0},
        // A reference past the end of the memo file, a 1-byte memo file, no memo file.
        {"dans-dbf-lib/dbase3plus/fileExceptions/PNTRERR.DBF", 1, "MEMO", Expect::Raises, "",
         kMsgMemoReadError},
        {"dans-dbf-lib/dbase3plus/fileExceptions/PNTRERR.DBF", 3, "MEMO", Expect::Prefix,
         "This is a very long memo", 0},
        {"dans-dbf-lib/dbase3plus/fileExceptions/MEMEMPTY.DBF", 1, "MEMO", Expect::Raises, "",
         kMsgMemoReadError},
        {"dans-dbf-lib/dbase3plus/fileExceptions/MISSMEMO.DBF", 1, "MEMO", Expect::Raises, "",
         kMsgFileNotFound},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.file) + " record " + std::to_string(test.recordNo));
        if (!fs::exists(fs::path(corpus_) / test.file)) {
            ADD_FAILURE() << "missing from the corpus";
            continue;
        }
        TableDescriptor* table = Open(Link(test.file));
        if (table == nullptr) {
            continue;
        }
        RecordCursor cursor(*table);
        ReadRecord(cursor, test.recordNo);
        const FieldEntry* field = nullptr;
        for (const FieldEntry& entry : table->fields) {
            field = std::string(entry.name) == test.field ? &entry : field;
        }
        ASSERT_NE(field, nullptr);
        std::string text;
        int32_t result = 0;
        uint16_t raised = RaisedBy([&] {
            MemoFile& memo = TableMemo(*table);
            MemoReadState state;
            char piece[100];
            result =
                memo.Read(state, cursor.Record() + field->offset, piece, sizeof piece, true, false);
            while (result == kMemoMore) {
                text.append(piece, sizeof piece);
                result = memo.Read(state, nullptr, piece, sizeof piece, true, false);
            }
            if (result >= 0) {
                text.append(piece, static_cast<size_t>(result));
            }
        });
        switch (test.expect) {
            case Expect::Raises:
                EXPECT_EQ(raised, test.message);
                break;
            case Expect::Null:
                EXPECT_EQ(raised, 0);
                EXPECT_EQ(result, kMemoNull);
                break;
            case Expect::Exact:
                EXPECT_EQ(raised, 0);
                EXPECT_EQ(text, test.text);
                break;
            case Expect::Prefix:
                EXPECT_EQ(raised, 0);
                EXPECT_GT(text.size(), 512u);  // runs over more than one block
                EXPECT_EQ(text.substr(0, std::string(test.text).size()), test.text);
                break;
        }
        ReleaseTable(owner_, table, true, true);
    }
}

// The corpus description lists, for every table file, what a plain reading of its header
// gives: version byte, record count, deleted records, header and record length, fields.
// Every table with a version byte this driver reads opens with exactly those numbers and
// its deleted records (of those the file holds), unless it is one of the damaged headers
// named here; every other table, and each damaged one, is refused with 1200.
TEST_F(TableCorpusTest, EveryListedTableOpensAsDescribedOrIsRefused) {
    struct Listed {
        std::string file;
        uint8_t version;
        uint32_t records;
        uint32_t deleted;
        uint16_t headerLength;
        uint16_t recordLength;
        uint16_t fields;
    };

    // Headers this driver refuses although their version byte is one it reads.
    const std::set<std::string> damaged = {
        // field lengths that do not add up to the record length (Clipper and FoxPro long
        // character fields, a record length one short)
        "dbfdatareader/FolderRoot.dbf",
        "php-xbase/foxpro/pr90.dbf",
        "dbase-rs/stations_with_deleted.dbf",
        // no terminator after the field list, or a NUL byte in its place
        "javadbf/bug-77-no-header-record-terminator/continents_no_header_record_terminator.dbf",
        "javadbf/bug-77-no-header-record-terminator/continents-null-header-record-terminator.dbf",
        // field types of other programs (FoxPro Y and T; FoxPro 2 and dBASE 5 G, dBASE 5 B)
        "dbd-xbase/types.dbf",
        "dans-dbf-lib/dbase5/types/KOE2.DBF",
        "dans-dbf-lib/foxpro26/foxprospecial/FPROALL.DBF",
        "php-xbase/foxpro/Foxpro2.dbf",
    };
    std::ifstream manifest(fs::path(corpus_) / "MANIFEST.md");
    ASSERT_TRUE(manifest.good()) << "MANIFEST.md missing from the corpus";
    const std::regex row(
        R"(^\| ([^|]+?) \|[^|]*\|[^|]*\| 0x([0-9A-F]{2}) [^;|]*; (\d+) rec \((\d+) deleted\); )"
        R"(hdr (\d+), rec len (\d+); (\d+) fields)");
    std::vector<Listed> listed;
    std::string line;
    while (std::getline(manifest, line)) {
        std::smatch match;
        if (std::regex_search(line, match, row)) {
            listed.push_back({match[1].str(),
                              static_cast<uint8_t>(std::stoul(match[2], nullptr, 16)),
                              static_cast<uint32_t>(std::stoul(match[3])),
                              static_cast<uint32_t>(std::stoul(match[4])),
                              static_cast<uint16_t>(std::stoul(match[5])),
                              static_cast<uint16_t>(std::stoul(match[6])),
                              static_cast<uint16_t>(std::stoul(match[7]))});
        }
    }
    ASSERT_GT(listed.size(), 150u);
    size_t opened = 0;
    for (const Listed& test : listed) {
        SCOPED_TRACE(test.file);
        if (!fs::exists(fs::path(corpus_) / test.file)) {
            ADD_FAILURE() << "listed but missing";
            continue;
        }
        const bool readable =
            test.version == 0x02 || test.version == 0xF5 || (test.version & 0x03) == 0x03;
        const bool refused = !readable || damaged.count(test.file) != 0;
        TableDescriptor* table = nullptr;
        const std::string name = Link(test.file);
        EXPECT_EQ(RaisedBy([&] { table = OpenTable(owner_, name, false); }),
                  refused ? kMsgInvalidFileFormat : 0);
        if (table == nullptr) {
            continue;
        }
        ++opened;
        EXPECT_EQ(table->version, test.version);
        EXPECT_EQ(table->recordCount, test.records);
        EXPECT_EQ(table->headerLength, test.headerLength);
        EXPECT_EQ(table->recordLength, test.recordLength);
        EXPECT_EQ(table->fieldCount, test.fields);
        const uintmax_t size = fs::file_size(fs::path(corpus_) / test.file);
        RecordCursor cursor(*table);
        uint32_t deleted = 0;
        for (uint32_t recordNo = 1; recordNo <= table->recordCount; ++recordNo) {
            if (table->headerLength + uintmax_t{recordNo} * table->recordLength > size) {
                break;  // the rest is not in the file (a count larger than the data)
            }
            ReadRecord(cursor, recordNo);
            deleted += cursor.deleted ? 1 : 0;
        }
        EXPECT_EQ(deleted, test.deleted);
        ReleaseTable(owner_, table, true, true);
    }
    EXPECT_GT(opened, 100u);
}

// Every table file of the corpus either opens, with each record readable or refused as
// damaged where the file is shorter than its header says, or is refused with the driver's
// format messages; version bytes of other programs are always refused.
TEST_F(TableCorpusTest, EveryCorpusTableOpensOrIsRefusedCleanly) {
    size_t opened = 0;
    size_t refused = 0;
    for (const fs::path& path : kr_test::CorpusFiles(corpus_, {".dbf"})) {
        const std::string relative = fs::relative(path, corpus_).string();
        SCOPED_TRACE(relative);
        const std::string name = Link(relative);
        TableDescriptor* table = nullptr;
        uint16_t raised = RaisedBy([&] { table = OpenTable(owner_, name, false); });
        EXPECT_TRUE(raised == 0 || raised == kMsgInvalidFileFormat || raised == kMsgEncrypted)
            << raised;
        if (table == nullptr) {
            ++refused;
            continue;
        }
        ++opened;
        const uint8_t version = table->version;
        EXPECT_TRUE(version == 0x02 || version == 0xF5 || (version & 0x03) == 0x03) << version;
        const uintmax_t size = fs::file_size(path);
        RecordCursor cursor(*table);
        for (uint32_t recordNo = 1; recordNo <= table->recordCount; ++recordNo) {
            uint16_t readError = RaisedBy([&] { ReadRecord(cursor, recordNo); });
            const uintmax_t end =
                table->headerLength + uintmax_t{recordNo} * uintmax_t{table->recordLength};
            if (end <= size) {
                EXPECT_EQ(readError, 0) << "record " << recordNo;
            } else {
                const uint16_t expected = end - 1 <= size ? 0 : kMsgRecordReadError;
                EXPECT_EQ(readError, expected) << "record " << recordNo;
            }
        }
        ReleaseTable(owner_, table, true, true);
    }
    EXPECT_GT(opened, 80u);
    EXPECT_GT(refused, 10u);
}

}  // namespace
}  // namespace krdbf::storage
