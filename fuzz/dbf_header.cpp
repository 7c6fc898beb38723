// Harness for table files: the input is the whole .DBF (header, field list, records); a .DBT
// and an .FPT with two memos each lie beside it. It is opened through the table layer on a
// read-only connection, every record the header counts is read, its memo references decoded
// and each field refilled through the stored form of its type; then it is opened writable, a
// record is appended and read back, and the table is packed and read again. A table is read
// or refused with the table layer's own messages; anything else, a file that grows by more
// than the appended record, and a packed table that does not hold exactly the live records
// (memo references aside) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "krdbf/driver_error.h"
#include "krdbf/frame/connection.h"
#include "krdbf/messages.h"
#include "krdbf/storage/memo_file.h"
#include "krdbf/storage/table_file.h"

namespace {

using namespace krdbf;
using namespace krdbf::storage;

constexpr char kTableName[] = "C:\\T.DBF";
constexpr char kHostName[] = "T.DBF";

// What a damaged table may be answered with.
bool IsTableMessage(uint16_t id) {
    return id == kMsgInvalidFileFormat || id == kMsgEncrypted || id == kMsgRecordReadError ||
           id == kMsgMemoReadError || id == kMsgFileNotFound;
}

// Refills every field of the cursor's record through the stored form of its type, staying
// inside the record buffer (the sanitizer sees a write past it).
void StoreEveryField(RecordCursor& cursor) {
    const TableDescriptor& table = *cursor.table;
    for (const FieldEntry& field : table.fields) {
        KR_FUZZ_CHECK(size_t{field.offset} + field.length <= table.recordLength);
        char* destination = cursor.Record() + field.offset;
        switch (field.type) {
            case 'C':
                StoreText("a stored text", 13, field, destination);
                break;
            case 'D':
                StoreDate("2026-12-22", 10, field, destination);
                break;
            case 'N':
            case 'F': {
                // A packed decimal of the field's digit positions: 9s, negative.
                const size_t positions = field.length - (field.decimals > 0 ? 1 : 0);
                std::vector<uint8_t> packed(positions / 2 + 1, 0x99);
                packed.back() = 0x9D;
                StoreNumber(packed.data(), packed.size(), field, destination);
                break;
            }
            case 'L': {
                const int16_t value = 1;
                StoreLogical(&value, field, destination);
                break;
            }
            case 'M':
                (void)ParseMemoReference(destination, field.length);
                FormatMemoReference(4294967295u, destination, field.length);
                break;
            default:
                KR_FUZZ_CHECK(false);  // the open lets no other type through
        }
    }
}

// The live records of a table as read, memo references blanked (PACK moves the memos);
// complete when every record the header counts was there.
struct LiveRecords {
    std::vector<std::string> records;
    bool complete = true;
};

std::string Masked(const RecordCursor& cursor) {
    std::string bytes(cursor.Record(), cursor.table->recordLength);
    for (const FieldEntry& field : cursor.table->fields) {
        if (field.type == 'M') {
            bytes.replace(field.offset, field.length, field.length, ' ');
        }
    }
    return bytes;
}

// Opens the table and reads every record it counts; false when it was refused.
bool ReadWholeTable(Connection& connection, LiveRecords& live) {
    try {
        TableDescriptor* table = OpenTable(connection, kTableName, false);
        KR_FUZZ_CHECK(table->fieldCount == table->fields.size());
        RecordCursor cursor(*table);
        for (uint32_t recordNo = 1; recordNo <= table->recordCount; ++recordNo) {
            try {
                ReadRecord(cursor, recordNo);
            } catch (const DriverError& error) {
                // Records lie in file order: once one is missing, so are all after it.
                KR_FUZZ_CHECK(error.messageId == kMsgRecordReadError);
                live.complete = false;
                break;
            }
            KR_FUZZ_CHECK(cursor.recordNo == recordNo);
            if (!cursor.deleted) {
                live.records.push_back(Masked(cursor));
            }
            StoreEveryField(cursor);
        }
        RefreshRecordCount(*table);
    } catch (const DriverError& error) {
        KR_FUZZ_CHECK(IsTableMessage(error.messageId));
        return false;
    }
    return true;
}

// Appends a blank record to the writable table and reads it back; the file grows by at
// most the record, its end mark and the rest of a last record cut short.
void AppendToTable(Connection& connection, LiveRecords& live) {
    const uint64_t before = fuzz::HostFileSize(kHostName);
    uint64_t allowed = before;
    try {
        TableDescriptor* table = OpenTable(connection, kTableName, false);
        allowed = before + 2 * uint64_t{table->recordLength};
        RecordCursor cursor(*table);
        const uint32_t recordNo = AppendRecord(cursor);
        KR_FUZZ_CHECK(recordNo == table->recordCount && recordNo != 0);
        ReadRecord(cursor, recordNo);
        KR_FUZZ_CHECK(!cursor.deleted);
        RefreshRecordCount(*table);
        KR_FUZZ_CHECK(table->recordCount == recordNo);
        live.records.push_back(Masked(cursor));
    } catch (const DriverError& error) {
        // A table that counts 2^32 - 1 records (65535 for dBASE II) is full.
        KR_FUZZ_CHECK(IsTableMessage(error.messageId) || error.messageId == kMsgDiskFull);
    }
    while (connection.tables != nullptr) {
        CloseFirstTable(connection);
    }
    KR_FUZZ_CHECK(fuzz::HostFileSize(kHostName) <= allowed);
}

// PACK of the writable table: it reads every record and copies its memos; a table whose
// records were all there keeps exactly its live records, in order. 1204 answers a
// production index flag, since no index rebuild is installed.
void PackWholeTable(Connection& connection, const LiveRecords& live) {
    try {
        TableDescriptor* table = OpenTable(connection, kTableName, false);
        PackTable(connection, *table);
        if (live.complete) {
            KR_FUZZ_CHECK(table->recordCount == live.records.size());
        }
        RecordCursor cursor(*table);
        for (uint32_t recordNo = 1; recordNo <= table->recordCount; ++recordNo) {
            ReadRecord(cursor, recordNo);
            KR_FUZZ_CHECK(!cursor.deleted);
            if (live.complete) {
                KR_FUZZ_CHECK(Masked(cursor) == live.records[recordNo - 1]);
            }
        }
    } catch (const DriverError& error) {
        KR_FUZZ_CHECK(IsTableMessage(error.messageId) || error.messageId == kMsgIndexOutOfDate);
    }
    while (connection.tables != nullptr) {
        CloseFirstTable(connection);
    }
}

// The memo files laid beside every table: two memos each, at blocks 1 and 2 of the .DBT
// and at the first blocks after the header of the .FPT, made once by the memo layer.
std::string memoFiles[2];
constexpr const char* kMemoHostNames[2] = {"T.DBT", "T.FPT"};

std::string ReadHostFile(const std::string& name) {
    std::ifstream in(fuzz::PrivateFolder() + "/" + name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void MakeMemoFiles() {
    const MemoFormat formats[2] = {MemoFormat::Dbt3, MemoFormat::Fpt};
    for (int index = 0; index < 2; ++index) {
        const std::string name = std::string("C:\\") + kMemoHostNames[index];
        MemoFile::Create(name, formats[index], "T", 64);
        MemoOpenOptions options;
        options.format = formats[index];
        options.tableBaseName = "T";
        std::unique_ptr<MemoFile> memo = MemoFile::Open(name, options);
        for (const std::string& text : {std::string("first memo"), std::string(600, 'm')}) {
            char field[10];
            FormatMemoReference(0, field);
            (void)memo->Write(text, field, false);
        }
        memo.reset();
        memoFiles[index] = ReadHostFile(kMemoHostNames[index]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SetUpProcess();
    MakeMemoFiles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteHostFile(kHostName, data, size);
    for (int index = 0; index < 2; ++index) {
        fuzz::WriteHostFile(kMemoHostNames[index],
                            reinterpret_cast<const uint8_t*>(memoFiles[index].data()),
                            memoFiles[index].size());
    }
    ConnectOptions options;
    options.defaults = kOptRecordLocking;
    Connection* connection = CreateConnection(options);
    KR_FUZZ_CHECK(connection != nullptr);
    connection->options |= kOptReadOnlyTables;  // no write probe, no header date
    LiveRecords live;
    const bool readable = ReadWholeTable(*connection, live);
    while (connection->tables != nullptr) {
        CloseFirstTable(*connection);
    }
    if (readable) {
        connection->options &= static_cast<uint8_t>(~kOptReadOnlyTables);
        AppendToTable(*connection, live);
        PackWholeTable(*connection, live);
    }
    CloseConnection(connection);
    fuzz::RemoveHostFile(kHostName);
    for (const char* name : kMemoHostNames) {
        fuzz::RemoveHostFile(name);
    }
    return 0;
}
