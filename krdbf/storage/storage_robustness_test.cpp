// Robustness of the table and memo layers against damaged files: small valid tables of each
// form are built in code and damaged by a fixed-seed generator (bit flips, header fields set
// to edge values, truncation, junk at the end, memo references and lengths past the end,
// odd block sizes); the corpus tables are read in place and damaged as copies. Every file
// must open and read, or be refused with one of the storage layer's own messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "krdbf/messages.h"
#include "krdbf/storage/memo_file.h"
#include "krdbf/storage/table_file.h"
#include "krdbf/storage/table_test_fixture.h"
#include "tests/support/corpus.h"

namespace krdbf::storage {
namespace {

namespace fs = std::filesystem;
using testing::RaisedBy;
using testing::TableBytes;
using testing::TableIIBytes;
using testing::TestField;

// The messages a damaged or missing file may give.
const std::set<uint16_t> kStorageMessages = {
    kMsgInvalidFileFormat, kMsgEncrypted, kMsgMemoReadError, kMsgFileNotFound, kMsgRecordReadError,
};

// The files of one table: extension ("DBF", "DBT", "FPT") to bytes.
using TableFiles = std::map<std::string, std::string>;

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

using kr_test::CorpusRoot;

// A small deterministic generator (the same sequence on every library).
class Random {
public:
    explicit Random(uint32_t seed) : engine_(seed) {}

    uint32_t Below(uint32_t bound) { return bound == 0 ? 0 : engine_() % bound; }

    uint32_t Next() { return engine_(); }

private:
    std::mt19937 engine_;
};

void PutLe(std::string& bytes, size_t offset, uint32_t value, size_t width) {
    for (size_t index = 0; index < width && offset + index < bytes.size(); ++index) {
        bytes[offset + index] = static_cast<char>(value >> (8 * index));
    }
}

void PutBe(std::string& bytes, size_t offset, uint32_t value, size_t width) {
    for (size_t index = 0; index < width && offset + index < bytes.size(); ++index) {
        bytes[offset + index] = static_cast<char>(value >> (8 * (width - 1 - index)));
    }
}

uint32_t GetLe16(const std::string& bytes, size_t offset) {
    if (offset + 2 > bytes.size()) {
        return 0;
    }
    return static_cast<uint8_t>(bytes[offset]) | static_cast<uint8_t>(bytes[offset + 1]) << 8;
}

constexpr uint32_t kEdgeValues[] = {0,       1,          2,          0x7F,       0x80,
                                    0xFF,    0x100,      0x7FFF,     0x8000,     0xFFFF,
                                    0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};

class StorageRobustnessTest : public testing::TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        // No write probe or header date: the probe only reads.
        owner_.options |= kOptReadOnlyTables;
    }

    // Builds a table with memos through the memo layer itself, so that the memo file and
    // the references are exactly what the driver writes; answers the files.
    TableFiles BuildWithMemos(uint8_t version,
                              MemoFormat format,
                              uint16_t blockSize,
                              const std::string& memoExtension) {
        const std::vector<TestField> fields = {
            {"NAME", 'C', 12}, {"NOTE", 'M', 10}, {"AMOUNT", 'N', 8, 2},
            {"DAY", 'D', 8},   {"OK", 'L', 1},    {"OTHER", 'M', 10},
        };
        const std::vector<std::string> memos = {
            "short memo",
            std::string(700, 'x') + "\x8D\nafter a soft break" + std::string(300, 'y'),
            "",
            std::string(3 * blockSize + 5, 'z'),
        };
        const std::string memoName = "C:\\BUILD\\T." + memoExtension;
        fs::create_directories(Host("BUILD"));
        MemoFile::Create(memoName, format, "T", blockSize);
        MemoOpenOptions options;
        options.format = format;
        options.tableBaseName = "T";
        std::vector<std::string> records;
        {
            std::unique_ptr<MemoFile> memo = MemoFile::Open(memoName, options);
            for (size_t index = 0; index < memos.size(); ++index) {
                char first[10];
                char second[10];
                FormatMemoReference(0, first);
                FormatMemoReference(0, second);
                memo->Write(memos[index], first, false);
                memo->Write(memos[(index + 1) % memos.size()], second, false);
                std::string record = (index == 2 ? "*" : " ") + std::string("NAME") +
                                     std::to_string(index) + "       ";
                record.resize(13, ' ');
                record += std::string(first, 10) + "  123.45" + "19991231" + "T" +
                          std::string(second, 10);
                records.push_back(record);
            }
        }
        TableFiles files;
        files["DBF"] = TableBytes(fields, records, version);
        files[memoExtension] = ReadHostFile("BUILD/T." + memoExtension);
        fs::remove_all(Host("BUILD"));
        return files;
    }

    std::vector<TableFiles> BaseTables() {
        std::vector<TableFiles> tables;
        tables.push_back(
            {{"DBF", TableIIBytes({{"NAME", 'C', 10}, {"COUNT", 'N', 5}, {"OK", 'L', 1}},
                                  {" first        1T", "*second       2F", " third         ?"})}});
        tables.push_back(
            {{"DBF",
              TableBytes(
                  {{"NAME", 'C', 20}, {"RATE", 'F', 10, 3}, {"DAY", 'D', 8}, {"PACKED", 'P', 6}},
                  {" alpha", "*beta", " gamma", " delta"})}});
        tables.push_back(BuildWithMemos(0x83, MemoFormat::Dbt3, 512, "DBT"));
        tables.push_back(BuildWithMemos(0x8B, MemoFormat::Dbt4, 64, "DBT"));
        tables.push_back(BuildWithMemos(0x8B, MemoFormat::Dbt4, 512, "DBT"));
        tables.push_back(BuildWithMemos(0xF5, MemoFormat::Fpt, 64, "FPT"));
        tables.push_back(BuildWithMemos(0xF5, MemoFormat::Fpt, 1, "FPT"));
        return tables;
    }

    // Writes the files as <folder>\<stem>.<EXT> (the folder emptied first); the DOS name.
    std::string Place(const TableFiles& files, const std::string& stem = "T") {
        fs::remove_all(Host("M"));
        fs::create_directories(Host("M"));
        for (const auto& [extension, bytes] : files) {
            WriteHostFile("M/" + stem + "." + extension, bytes);
        }
        return "C:\\M\\" + stem + ".DBF";
    }

    // Opens the table and reads every record and every memo, the memos in pieces of
    // pieceSize and through PACK's copy; answers "" or what went wrong.
    // strict: any message is a fault (the file is sound).
    std::string Probe(const std::string& name, uint32_t pieceSize, bool strict = false) {
        std::string fault;
        strict_ = strict;
        try {
            ProbeOrRaise(name, pieceSize);
        } catch (const DriverError& error) {
            if (strict || kStorageMessages.count(error.messageId) == 0) {
                fault = "raised " + std::to_string(error.messageId) + " " + error.text;
            }
        } catch (const std::exception& error) {
            fault = std::string("threw ") + typeid(error).name() + ": " + error.what();
        } catch (...) {
            fault = "threw an unknown exception";
        }
        while (owner_.tables != nullptr) {
            CloseFirstTable(owner_);
        }
        return fault;
    }

    // PACK of the (damaged) table on a writable connection: it reads every record and
    // copies every memo; answers "" or what went wrong. 1204 is the answer to a production
    // index flag, since no index rebuild is installed here.
    std::string ProbePack(const std::string& name) {
        std::string fault;
        owner_.options &= ~kOptReadOnlyTables;
        try {
            TableDescriptor* table = OpenTable(owner_, name, false);
            PackTable(owner_, *table);
            RecordCursor cursor(*table);
            for (uint32_t recordNo = 1; recordNo <= table->recordCount; ++recordNo) {
                ReadRecord(cursor, recordNo);  // a packed table holds every record it counts
            }
        } catch (const DriverError& error) {
            if (kStorageMessages.count(error.messageId) == 0 &&
                error.messageId != kMsgIndexOutOfDate) {
                fault = "pack raised " + std::to_string(error.messageId) + " " + error.text;
            }
        } catch (const std::exception& error) {
            fault = std::string("pack threw ") + typeid(error).name() + ": " + error.what();
        } catch (...) {
            fault = "pack threw an unknown exception";
        }
        while (owner_.tables != nullptr) {
            CloseFirstTable(owner_);
        }
        owner_.options |= kOptReadOnlyTables;
        return fault;
    }

    // A memo written for the first memo field of record 1 of the (damaged) table: it either
    // fails with a storage message or grows the memo file by about the memo's size, never
    // by a hole the damaged header points to. Answers "" or what went wrong.
    std::string ProbeMemoWrite(const std::string& name, const std::string& memoHostName) {
        std::string fault;
        owner_.options &= ~kOptReadOnlyTables;
        std::error_code ignored;
        const uintmax_t before = fs::file_size(memoHostName, ignored);
        try {
            TableDescriptor* table = OpenTable(owner_, name, false);
            RecordCursor cursor(*table);
            ReadRecord(cursor, 1);
            for (const FieldEntry& field : table->fields) {
                if (field.type == 'M') {
                    char reference[10];
                    FormatMemoReference(
                        ParseMemoReference(cursor.Record() + field.offset, field.length),
                        reference);
                    (void)TableMemo(*table).Write(std::string(600, 'w'), reference, false);
                    break;
                }
            }
        } catch (const DriverError& error) {
            if (kStorageMessages.count(error.messageId) == 0) {
                fault = "write raised " + std::to_string(error.messageId) + " " + error.text;
            }
        } catch (const std::exception& error) {
            fault = std::string("write threw ") + typeid(error).name() + ": " + error.what();
        }
        while (owner_.tables != nullptr) {
            CloseFirstTable(owner_);
        }
        owner_.options |= kOptReadOnlyTables;
        const uintmax_t after = fs::file_size(memoHostName, ignored);
        // 600 bytes, its block header and end mark, rounded up to at most two 64 KB blocks.
        if (fault.empty() && after > before + 2 * 65536 + 1024) {
            fault = "memo file grew from " + std::to_string(before) + " to " +
                    std::to_string(after) + " bytes";
        }
        return fault;
    }

    // A blank record appended to the (damaged) table: it fails with a storage message or
    // grows the table file by one record and its end mark (after the rest of a last record
    // cut short), never by a hole of whole records. Answers "" or what went wrong.
    std::string ProbeAppend(const std::string& name, const std::string& tableHostName) {
        std::string fault;
        owner_.options &= ~kOptReadOnlyTables;
        std::error_code ignored;
        const uintmax_t before = fs::file_size(tableHostName, ignored);
        uintmax_t allowed = before;
        try {
            TableDescriptor* table = OpenTable(owner_, name, false);
            // The record and its end mark, after at most the rest of a record cut short.
            allowed = before + 2 * uintmax_t{table->recordLength};
            RecordCursor cursor(*table);
            (void)AppendRecord(cursor);
        } catch (const DriverError& error) {
            if (kStorageMessages.count(error.messageId) == 0) {
                fault = "append raised " + std::to_string(error.messageId) + " " + error.text;
            }
        } catch (const std::exception& error) {
            fault = std::string("append threw ") + typeid(error).name() + ": " + error.what();
        }
        while (owner_.tables != nullptr) {
            CloseFirstTable(owner_);
        }
        owner_.options |= kOptReadOnlyTables;
        const uintmax_t after = fs::file_size(tableHostName, ignored);
        if (fault.empty() && after > allowed) {
            fault = "table file grew from " + std::to_string(before) + " to " +
                    std::to_string(after) + " bytes";
        }
        return fault;
    }

    void ProbeOrRaise(const std::string& name, uint32_t pieceSize) {
        TableDescriptor* table = OpenTable(owner_, name, false);
        RecordCursor cursor(*table);
        std::unique_ptr<MemoFile> copyTarget;
        std::vector<char> buffer(pieceSize);
        for (uint32_t recordNo = 1; recordNo <= table->recordCount; ++recordNo) {
            try {
                ReadRecord(cursor, recordNo);
            } catch (const DriverError& error) {
                // Records lie in file order: once one is missing, so are all after it.
                if (error.messageId == kMsgRecordReadError) {
                    break;
                }
                throw;
            }
            for (const FieldEntry& field : table->fields) {
                if (field.type != 'M') {
                    continue;
                }
                // A reference of ten characters, as the record layer hands it on.
                char reference[10];
                const uint32_t block =
                    ParseMemoReference(cursor.Record() + field.offset, field.length);
                FormatMemoReference(block, reference);
                try {
                    ReadMemo(TableMemo(*table), reference, buffer);
                } catch (const DriverError& error) {
                    if (strict_ || kStorageMessages.count(error.messageId) == 0) {
                        throw;
                    }
                    continue;  // the next memo is probed all the same
                }
                if (copyTarget == nullptr) {
                    MemoFile& source = TableMemo(*table);
                    fs::remove_all(Host("CPY"));
                    fs::create_directories(Host("CPY"));
                    const std::string target = std::string("C:\\CPY\\X.") +
                                               (source.format() == MemoFormat::Fpt ? "FPT" : "DBT");
                    MemoFile::Create(target, source.format(), "X",
                                     static_cast<uint16_t>(std::min<uint32_t>(
                                         std::max<uint32_t>(source.blockSize(), 1), 0xFFFF)));
                    MemoOpenOptions options;
                    options.format = source.format();
                    options.tableBaseName = "X";
                    copyTarget = MemoFile::Open(target, options);
                }
                (void)TableMemo(*table).CopyMemoTo(block, *copyTarget);
            }
        }
    }

    // Reads one memo to its end in pieces; a read that never ends is a fault.
    static void ReadMemo(MemoFile& memo, const char* reference, std::vector<char>& buffer) {
        MemoReadState state;
        int32_t result = memo.Read(state, reference, buffer.data(),
                                   static_cast<uint32_t>(buffer.size()), true, false);
        uint64_t pieces = 1;
        while (result == kMemoMore) {
            ASSERT_LT(pieces, (uint64_t{1} << 32) / buffer.size() + 2) << "memo read never ends";
            result = memo.Read(state, nullptr, buffer.data(), static_cast<uint32_t>(buffer.size()),
                               true, false);
            ++pieces;
        }
        ASSERT_TRUE(result >= 0 || result == kMemoNull) << result;
        ASSERT_LE(static_cast<int64_t>(result), static_cast<int64_t>(buffer.size()));
    }

    bool strict_ = false;

    // One damage of the files; answers what was done.
    static std::string Mutate(TableFiles& files, Random& random) {
        std::vector<std::string> extensions;
        for (const auto& entry : files) {
            extensions.push_back(entry.first);
        }
        const std::string extension =
            extensions[random.Below(static_cast<uint32_t>(extensions.size()))];
        std::string& bytes = files[extension];
        const bool table = extension == "DBF";
        const uint32_t size = static_cast<uint32_t>(bytes.size());
        const uint32_t edge = kEdgeValues[random.Below(std::size(kEdgeValues))];
        std::ostringstream what;
        what << extension << ": ";
        switch (random.Below(table ? 7 : 8)) {
            case 0: {  // a bit flip
                const uint32_t at = random.Below(size);
                const int bit = static_cast<int>(random.Below(8));
                if (size > 0) {
                    bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
                }
                what << "bit " << bit << " flipped at " << at;
                break;
            }
            case 1: {  // a random byte anywhere in the first 600
                const uint32_t at = random.Below(std::min<uint32_t>(size, 600));
                const uint32_t value = random.Below(256);
                if (size > 0) {
                    bytes[at] = static_cast<char>(value);
                }
                what << "byte " << at << " set to " << value;
                break;
            }
            case 2: {  // a header number set to an edge value
                const uint32_t at = random.Below(std::min<uint32_t>(size, table ? 64 : 24));
                const size_t width = size_t{1} << random.Below(3);
                const uint32_t value = width == 4 ? edge : edge & ((1u << (8 * width)) - 1);
                PutLe(bytes, at, value, width);
                what << width << " bytes at " << at << " set to " << value;
                break;
            }
            case 3: {  // truncation at an interesting length
                std::vector<uint32_t> lengths = {0, 1, 2, 3, 4, 7, 8, 11, 12, 20, 24, 31, 32, 33};
                if (table && bytes[0] != 2) {
                    const uint32_t header = GetLe16(bytes, 8);
                    const uint32_t record = GetLe16(bytes, 10);
                    for (uint32_t n = 0; n < 6; ++n) {
                        lengths.push_back(header + n * record - 1);
                        lengths.push_back(header + n * record);
                        lengths.push_back(header + n * record + 1);
                    }
                    lengths.push_back(header - 2);
                } else if (table) {
                    lengths.push_back(520);
                    lengths.push_back(521);
                    lengths.push_back(522);
                } else {
                    for (uint32_t n : {64u, 72u, 128u, 511u, 512u, 513u, 520u, 1024u, 1536u}) {
                        lengths.push_back(n);
                    }
                }
                lengths.push_back(random.Below(size + 1));
                lengths.push_back(size - 1);
                const uint32_t length =
                    std::min(size, lengths[random.Below(static_cast<uint32_t>(lengths.size()))]);
                bytes.resize(length);
                what << "truncated to " << length;
                break;
            }
            case 4: {  // junk at the end
                const uint32_t count = 1 + random.Below(700);
                for (uint32_t index = 0; index < count; ++index) {
                    bytes += static_cast<char>(random.Below(256));
                }
                what << count << " junk bytes appended";
                break;
            }
            case 5: {  // a field descriptor's type, length or decimals
                const bool dbase2 = table && size > 0 && bytes[0] == 2;
                const uint32_t descriptor =
                    dbase2 ? 8 + 16 * random.Below(4) : 32 + 32 * random.Below(6);
                const uint32_t offsets2[] = {11, 12, 15, 0, 10};
                const uint32_t offsets3[] = {11, 16, 17, 0, 10};
                const uint32_t at = descriptor + (dbase2 ? offsets2 : offsets3)[random.Below(5)];
                const char* values = "CNLDFMP\0\x0D\x0A\xFFG";
                const uint32_t value = random.Below(2) == 0
                                           ? static_cast<uint8_t>(values[random.Below(12)])
                                           : edge & 0xFF;
                if (at < size) {
                    bytes[at] = static_cast<char>(value);
                }
                what << "descriptor byte " << at << " set to " << value;
                break;
            }
            case 6: {  // a memo reference in a record
                const uint32_t header = GetLe16(bytes, 8);
                const uint32_t record = GetLe16(bytes, 10);
                const uint32_t recordNo = random.Below(4);
                const char* references[] = {"0000000000", "         1", "4294967295", "9999999999",
                                            "         2", "       100", "    999999", "1         ",
                                            "-5        ", "     65536"};
                const char* text = references[random.Below(std::size(references))];
                // NOTE is the second field (at 13), OTHER the last (at 41) of the memo tables.
                const uint32_t at = header + recordNo * record + (random.Below(2) == 0 ? 13 : 41);
                for (uint32_t index = 0; index < 10 && at + index < size; ++index) {
                    bytes[at + index] = text[index];
                }
                what << "reference at " << at << " set to '" << text << "'";
                break;
            }
            case 7: {  // memo header numbers or a memo block header
                const uint32_t choice = random.Below(4);
                if (choice == 0) {  // block size
                    const uint32_t value = edge & 0xFFFF;
                    if (extension == "FPT") {
                        PutBe(bytes, 6, value, 2);
                    } else {
                        PutLe(bytes, 20, value, 2);
                    }
                    what << "block size set to " << value;
                } else {  // a length or type in some block header
                    const uint32_t blockSize =
                        extension == "FPT" ? 64 : (random.Below(2) == 0 ? 64 : 512);
                    const uint32_t block =
                        1 + random.Below(std::max<uint32_t>(size / blockSize, 1));
                    const uint32_t at = block * blockSize + (choice == 1 ? 4 : 0);
                    if (extension == "FPT") {
                        PutBe(bytes, at, edge, 4);
                    } else if (choice == 3) {
                        PutLe(bytes, at, 0x0008FFFF, 4);  // a dBASE IV marker
                        PutLe(bytes, at + 4, edge, 4);
                    } else {
                        PutLe(bytes, at, edge, 4);
                    }
                    what << "block word at " << at << " set to " << edge;
                }
                break;
            }
        }
        return what.str();
    }
};

// Each form of table as built opens and reads without a fault: the probe itself is sound.
TEST_F(StorageRobustnessTest, UndamagedTablesReadWhole) {
    std::vector<TableFiles> tables = BaseTables();
    for (size_t index = 0; index < tables.size(); ++index) {
        SCOPED_TRACE("table " + std::to_string(index));
        const std::string name = Place(tables[index]);
        TableDescriptor* table = Open(name);
        ASSERT_NE(table, nullptr);
        EXPECT_GE(table->recordCount, 3u);
        while (owner_.tables != nullptr) {
            CloseFirstTable(owner_);
        }
        EXPECT_EQ(Probe(name, 100, true), "");
    }
}

// Found by the damage run: an .FPT whose header named a next free block far past the end
// had a memo written there, growing the file by megabytes of hole (up to 4 GB). A next
// free block up to one past the last block begun is where writers leave it and still
// takes the memo.
TEST_F(StorageRobustnessTest, NextFreeBlockFarPastTheEndIsRefused) {
    struct Case {
        const char* name;
        MemoFormat format;
        uint16_t blockSize;
        uint32_t nextFree;  // in a file of 4 blocks after the header
        uint16_t raised;
    };

    const Case cases[] = {
        {"dBASE III, one block past", MemoFormat::Dbt3, 512, 6, 0},
        {"dBASE III, two blocks past", MemoFormat::Dbt3, 512, 7, kMsgMemoReadError},
        {"dBASE III, 512 MB past", MemoFormat::Dbt3, 512, 0x00100000, kMsgMemoReadError},
        {"FoxPro, one block past", MemoFormat::Fpt, 64, 13, 0},
        {"FoxPro, 4 MB past", MemoFormat::Fpt, 64, 0xFFFF, kMsgMemoReadError},
        {"FoxPro, one-byte blocks", MemoFormat::Fpt, 1, 0x7FFFFFFF, kMsgMemoReadError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool fpt = c.format == MemoFormat::Fpt;
        const std::string host = fpt ? "T.FPT" : "T.DBT";
        const uint32_t headerBlocks = fpt ? 512 / c.blockSize : 1;
        std::string bytes((headerBlocks + 4) * c.blockSize, '\x1A');
        std::fill(bytes.begin(), bytes.begin() + 512, '\0');
        if (fpt) {
            PutBe(bytes, 0, c.nextFree, 4);
            PutBe(bytes, 6, c.blockSize, 2);
        } else {
            PutLe(bytes, 0, c.nextFree, 4);
        }
        WriteHostFile(host, bytes);
        MemoOpenOptions options;
        options.format = c.format;
        options.tableBaseName = "T";
        std::unique_ptr<MemoFile> memo = MemoFile::Open("C:\\" + host, options);
        char reference[10];
        FormatMemoReference(0, reference);
        EXPECT_EQ(RaisedBy([&] { memo->Write("a new memo", reference, false); }), c.raised);
        memo.reset();
        const size_t grown = ReadHostFile(host).size();
        EXPECT_LE(grown, bytes.size() + 2 * c.blockSize + 32);
        if (c.raised != 0) {
            EXPECT_EQ(ReadHostFile(host), bytes);
        }
    }
}

// Found by the damage run: a table truncated behind its header's record count took an
// appended record after the missing ones, so that the file grew by a hole of whole records
// (a count of 2^31 would have asked for terabytes). A count at most one record beyond
// the data, as a lost last record leaves it, still appends.
TEST_F(StorageRobustnessTest, AppendAfterARecordCountBeyondTheDataIsRefused) {
    struct Case {
        const char* name;
        uint32_t count;  // in the header of a file holding 3 records
        uint16_t raised;
    };

    const Case cases[] = {
        {"count of the data", 3, 0},
        {"one record missing", 4, 0},
        {"two records missing", 5, kMsgRecordReadError},
        {"count of 2^31", 0x80000000u, kMsgRecordReadError},
    };
    owner_.options &= ~kOptReadOnlyTables;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = TableBytes({{"NAME", 'C', 9}}, {" one", " two", " three"});
        PutLe(bytes, 4, c.count, 4);
        WriteHostFile("T.DBF", bytes);
        TableDescriptor* table = Open("C:\\T.DBF");
        ASSERT_NE(table, nullptr);
        RecordCursor cursor(*table);
        EXPECT_EQ(RaisedBy([&] { AppendRecord(cursor); }), c.raised);
        while (owner_.tables != nullptr) {
            CloseFirstTable(owner_);
        }
        const std::string stored = ReadHostFile("T.DBF");
        if (c.raised != 0) {
            EXPECT_EQ(stored, bytes);
        } else {
            EXPECT_EQ(stored.size(), 33 + 32 + 10 * (c.count + 1) + 1);
        }
    }
}

// The bytes of a fixture kept from a fuzz finding (tests/fixtures/fuzz/).
std::string FuzzFixture(const std::string& relative) {
    const char* source = std::getenv("KR_SOURCE_DIR");
    const fs::path path =
        fs::path(source == nullptr ? "." : source) / "tests" / "fixtures" / "fuzz" / relative;
    EXPECT_TRUE(fs::is_regular_file(path)) << path;
    return kr_test::ReadWholeFile(path);
}

// Found by the fuzz harness (fixture dbf_header/one_byte_records_past_the_end.dbf): a table
// whose records are their deletion flag alone read a record past the end of the file as a
// live blank one, since a read one byte short is taken for a cut last record; a header
// counting four billion records then kept every scan busy for hours. A read that delivers
// nothing is refused.
TEST_F(StorageRobustnessTest, RecordsOfOneBytePastTheEndAreRefused) {
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t records;  // the records the file holds
    };

    // Three records held, five counted, the end mark lost: a file cut short.
    std::string oneByte = TableBytes({}, {" ", "*", " "});
    oneByte.pop_back();
    PutLe(oneByte, 4, 5, 4);
    const Case cases[] = {
        {"fuzz fixture", FuzzFixture("dbf_header/one_byte_records_past_the_end.dbf"), 0},
        {"three of five records of one byte", oneByte, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteHostFile("T.DBF", c.bytes);
        TableDescriptor* table = Open("C:\\T.DBF");
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->recordLength, 1u);
        RecordCursor cursor(*table);
        for (uint32_t recordNo = 1; recordNo <= c.records; ++recordNo) {
            EXPECT_EQ(RaisedBy([&] { ReadRecord(cursor, recordNo); }), 0);
        }
        EXPECT_EQ(RaisedBy([&] { ReadRecord(cursor, c.records + 1); }), kMsgRecordReadError);
        EXPECT_EQ(RaisedBy([&] { ReadRecord(cursor, 4000000000u); }), kMsgRecordReadError);
        while (owner_.tables != nullptr) {
            CloseFirstTable(owner_);
        }
    }
}

// Found by the fuzz harness (fixture dbf_header/append_after_a_record_one_byte_short.dbf, a
// dBASE II table): a last record one byte short reads with a blank in its place, but an
// append wrote the new record after the gap, which then read back as a zero byte, so the
// old record changed under the reader and PACK kept the changed one. The gap is filled
// with blanks: the record reads the same before and after the append and after PACK.
TEST_F(StorageRobustnessTest, AppendAfterARecordCutShortKeepsWhatReadersSaw) {
    struct Case {
        const char* name;
        std::string bytes;
    };

    std::string dbase3 = TableBytes({{"NAME", 'C', 6}, {"OK", 'L', 1}}, {" one  T", " two  F"});
    dbase3.resize(dbase3.size() - 2);  // the end mark and the last byte of record 2
    const Case cases[] = {
        {"fuzz fixture", FuzzFixture("dbf_header/append_after_a_record_one_byte_short.dbf")},
        {"dBASE III", dbase3},
    };
    owner_.options &= ~kOptReadOnlyTables;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteHostFile("T.DBF", c.bytes);
        TableDescriptor* table = Open("C:\\T.DBF");
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->recordCount, 2u);
        RecordCursor cursor(*table);
        std::vector<std::string> live;
        for (uint32_t recordNo = 1; recordNo <= 2; ++recordNo) {
            ReadRecord(cursor, recordNo);
            live.emplace_back(cursor.Record(), table->recordLength);
        }
        EXPECT_EQ(live[1].back(), ' ');  // the byte cut off reads as a blank
        EXPECT_EQ(AppendRecord(cursor), 3u);
        live.emplace_back(cursor.Record(), table->recordLength);
        ReadRecord(cursor, 2);
        EXPECT_EQ(std::string(cursor.Record(), table->recordLength), live[1]);
        PackTable(owner_, *table);
        ASSERT_EQ(table->recordCount, 3u);
        RecordCursor packed(*table);
        for (uint32_t recordNo = 1; recordNo <= 3; ++recordNo) {
            ReadRecord(packed, recordNo);
            EXPECT_EQ(std::string(packed.Record(), table->recordLength), live[recordNo - 1])
                << recordNo;
        }
        while (owner_.tables != nullptr) {
            CloseFirstTable(owner_);
        }
    }
}

// Thousands of damaged files: each opens and reads or is refused with a storage message.
TEST_F(StorageRobustnessTest, DamagedTablesAreReadOrRefusedCleanly) {
    std::vector<TableFiles> tables = BaseTables();
    Random random(20261222);
    constexpr uint32_t kPieceSizes[] = {1, 7, 100, 512, 4096};
    constexpr int kMutations = 2400;
    for (int round = 0; round < kMutations; ++round) {
        const size_t index = round % tables.size();
        TableFiles files = tables[index];
        std::string what;
        const uint32_t steps = 1 + random.Below(3);
        for (uint32_t step = 0; step < steps; ++step) {
            what += Mutate(files, random) + "; ";
        }
        const std::string name = Place(files);
        const uint32_t pieceSize = kPieceSizes[random.Below(std::size(kPieceSizes))];
        const std::string fault = Probe(name, pieceSize);
        EXPECT_EQ(fault, "") << "table " << index << ", round " << round << ": " << what;
        if (round % 8 == 4 && files.size() > 1) {
            const std::string memo = files.count("FPT") != 0 ? "FPT" : "DBT";
            EXPECT_EQ(ProbeMemoWrite(name, Host("M/T." + memo)), "")
                << "table " << index << ", round " << round << ": " << what;
        }
        if (round % 8 == 2) {
            EXPECT_EQ(ProbeAppend(name, Host("M/T.DBF")), "")
                << "table " << index << ", round " << round << ": " << what;
        }
        if (round % 8 == 0) {
            EXPECT_EQ(ProbePack(name), "")
                << "table " << index << ", round " << round << ": " << what;
        }
        if (HasFatalFailure()) {
            return;
        }
    }
}

class StorageCorpusRobustnessTest : public StorageRobustnessTest {
protected:
    void SetUp() override {
        StorageRobustnessTest::SetUp();
        corpus_ = CorpusRoot();
        if (corpus_.empty()) {
            GTEST_SKIP() << "no corpus at $KR_SOURCE_DIR/../shared/corpus; corpus tests skipped";
        }
    }

    // The corpus tables (relative paths), in a fixed order.
    std::vector<fs::path> CorpusTables() const { return kr_test::CorpusFiles(corpus_, {".dbf"}); }

    // The table and its memo files (same stem, any case) of one corpus table.
    static std::map<std::string, fs::path> Companions(const fs::path& table) {
        std::map<std::string, fs::path> files;
        const std::string stem = Lower(table.stem().string());
        for (const auto& entry : fs::directory_iterator(table.parent_path())) {
            const std::string extension = Upper(entry.path().extension().string());
            if (Lower(entry.path().stem().string()) == stem &&
                (extension == ".DBF" || extension == ".DBT" || extension == ".FPT")) {
                files[extension.substr(1)] = entry.path();
            }
        }
        return files;
    }

    // The stem the copies get: the original one where it is a plain DOS name (a dBASE IV
    // memo header names its table), else T.
    static std::string DosStem(const fs::path& table) {
        std::string stem = Upper(table.stem().string());
        bool plain = !stem.empty() && stem.size() <= 8;
        for (char c : stem) {
            plain = plain && (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_');
        }
        return plain ? stem : "T";
    }

    std::string corpus_;
};

// Every corpus table, read in place through links, and damaged copies of each.
TEST_F(StorageCorpusRobustnessTest, CorpusTablesAndDamagedCopiesAreReadOrRefusedCleanly) {
    Random random(1222);
    size_t probed = 0;
    int link = 0;
    for (const fs::path& path : CorpusTables()) {
        const std::string relative = fs::relative(path, corpus_).string();
        SCOPED_TRACE(relative);
        const std::map<std::string, fs::path> companions = Companions(path);
        const std::string stem = DosStem(path);
        // In place: links only, the corpus is never written.
        const std::string folder = "L" + std::to_string(++link);
        fs::create_directories(Host(folder));
        for (const auto& [extension, source] : companions) {
            fs::create_symlink(source, Host(folder + "/" + stem + "." + extension));
        }
        EXPECT_EQ(Probe("C:\\" + folder + "\\" + stem + ".DBF", 4096), "");
        ++probed;
        fs::remove_all(Host(folder));

        if (fs::file_size(path) > 256 * 1024) {
            continue;  // large tables are probed in place only
        }
        TableFiles original;
        for (const auto& [extension, source] : companions) {
            original[extension] = kr_test::ReadWholeFile(source);
        }
        for (int round = 0; round < 4; ++round) {
            TableFiles files = original;
            const std::string what = Mutate(files, random);
            const std::string fault = Probe(Place(files, stem), round % 2 == 0 ? 97 : 4096);
            EXPECT_EQ(fault, "") << "round " << round << ": " << what;
        }
    }
    EXPECT_GT(probed, 100u);
}

}  // namespace
}  // namespace krdbf::storage
