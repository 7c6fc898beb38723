// krsample: writes the sample database into a folder: CUSTOMER, ORDERS and ITEMS (related
// by CUSTNO and ORDERNO, with every field type: C, N with and without decimals, F, D, L and
// M memos in a .DBT), whose text is plain ASCII and so reads alike in either character set,
// and KUNDEN, a customer table whose text and memos are stored in the OEM character set
// (code page 437, the driver's default) with umlauts. With
// "--big ROWS" it writes BIG.DBF instead, a plain table of ROWS records for long scans.
//
// SQL has no INSERT yet, so the tables are written through the driver's storage layer: the
// folder becomes drive C: (KR_DRIVES), each table is created, opened and appended to record
// by record. Existing files of the same names are replaced. Exit status 0, or 1 with the
// message on standard error.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "krdbf/storage/memo_file.h"
#include "krdbf/storage/table_file.h"
#include "krdbf/storage/table_owner.h"
#include "platform/codepage.h"
#include "platform/dos.h"

namespace {

using krdbf::FieldEntry;
using krdbf::TableDescriptor;
using krdbf::TableOwner;
namespace storage = krdbf::storage;

// One value of a record as text: C text (UTF-8 here, stored as 1252), N and F the number's
// digits, D "YYYY-MM-DD" ("" blank), L "T" or "F", M the memo text ("" none).
using Row = std::vector<std::string>;

struct SampleTable {
    const char* name;  // DOS name on C:
    std::vector<storage::NewField> fields;
    std::vector<Row> rows;
    bool oem = false;
    // For a generated table: the number of records and record n (from 0) of them.
    size_t generatedCount = 0;
    std::function<Row(size_t)> generate;
};

// Field bytes: text left-aligned, numbers right-aligned, dates YYYYMMDD, logicals one letter.
void PutField(const FieldEntry& field, const std::string& value, char* destination) {
    std::memset(destination, ' ', field.length);
    if (value.empty()) {
        return;
    }
    switch (field.type) {
        case 'N':
        case 'F': {
            const size_t length = std::min<size_t>(value.size(), field.length);
            std::memcpy(destination + field.length - length, value.data(), length);
            break;
        }
        case 'D':
            storage::StoreDate(value.data(), value.size(), field, destination);
            break;
        case 'L': {
            const int16_t truth = value == "T" ? 1 : 0;
            storage::StoreLogical(&truth, field, destination);
            break;
        }
        default: {
            const std::string ansi = platform::Utf8ToAnsi(value);
            storage::StoreText(ansi.data(), ansi.size(), field, destination);
            break;
        }
    }
}

void WriteTable(const SampleTable& sample) {
    const std::string fileName = std::string("C:\\") + sample.name + ".DBF";
    for (const char* extension : {".DBF", ".DBT"}) {
        std::string hostPath;
        if (platform::dos::HostPath((std::string("C:\\") + sample.name + extension).c_str(),
                                    &hostPath) == platform::dos::kOk) {
            std::error_code ignored;
            std::filesystem::remove(hostPath, ignored);
        }
    }
    storage::CreateTableFile(fileName, sample.fields, 3, sample.oem);

    TableOwner owner;
    owner.options = krdbf::kOptRecordLocking | (sample.oem ? krdbf::kOptOemCharset : 0);
    TableDescriptor* table = storage::OpenTable(owner, fileName, true);
    try {
        krdbf::RecordCursor cursor(*table);
        const size_t count = sample.generate ? sample.generatedCount : sample.rows.size();
        Row generated;
        for (size_t rowIndex = 0; rowIndex < count; ++rowIndex) {
            if (sample.generate) {
                generated = sample.generate(rowIndex);
            }
            const Row& row = sample.generate ? generated : sample.rows[rowIndex];
            char* record = cursor.Record();
            std::memset(record, ' ', table->recordLength);
            for (size_t index = 0; index < table->fields.size() && index < row.size(); ++index) {
                const FieldEntry& field = table->fields[index];
                char* destination = record + field.offset;
                if (field.type == 'M') {
                    std::memset(destination, ' ', field.length);
                    if (!row[index].empty()) {
                        (void)storage::TableMemo(*table).Write(platform::Utf8ToAnsi(row[index]),
                                                               destination, table->oemTable);
                    }
                } else {
                    PutField(field, row[index], destination);
                }
            }
            storage::AppendRecord(cursor);
        }
    } catch (...) {
        storage::ReleaseTable(owner, table, true, true);
        while (owner.tables != nullptr) {
            storage::CloseFirstTable(owner);
        }
        throw;
    }
    storage::ReleaseTable(owner, table, true, true);
    while (owner.tables != nullptr) {
        storage::CloseFirstTable(owner);
    }
}

std::vector<SampleTable> SampleTables() {
    std::vector<SampleTable> tables;
    tables.push_back(
        {"CUSTOMER",
         {{"CUSTNO", 'N', 4, 0},
          {"NAME", 'C', 24, 0},
          {"CITY", 'C', 14, 0},
          {"SINCE", 'D', 8, 0},
          {"ACTIVE", 'L', 1, 0},
          {"CREDIT", 'N', 9, 2},
          {"DISCOUNT", 'F', 6, 3},
          {"NOTES", 'M', 10, 0}},
         {
             {"1", "Anders & Co.", "Hamburg", "1988-04-12", "T", "15000.00", "0.050",
              "Pays within ten days.\r\nPrefers delivery on Mondays."},
             {"2", "Lumiere Cafe", "Paris", "1991-11-03", "T", "2500.50", "0.000", ""},
             {"3", "Berger Office", "Wien", "1985-01-30", "F", "0.00", "", "Closed in 1994."},
             {"4", "Nordlicht GmbH", "Kiel", "", "T", "-120.75", "0.125", ""},
         },
         false,
         0,
         {}});
    tables.push_back({"ORDERS",
                      {{"ORDERNO", 'N', 5, 0},
                       {"CUSTNO", 'N', 4, 0},
                       {"ORDERED", 'D', 8, 0},
                       {"TOTAL", 'N', 10, 2},
                       {"PAID", 'L', 1, 0},
                       {"REMARK", 'M', 10, 0}},
                      {
                          {"1001", "1", "1993-03-12", "1234.50", "T", ""},
                          {"1002", "2", "1993-03-15", "89.90", "F", "Call before delivery."},
                          {"1003", "1", "1993-04-01", "560.00", "T", ""},
                          {"1004", "4", "1993-04-02", "", "F", "Price still open."},
                      },
                      false,
                      0,
                      {}});
    tables.push_back({"ITEMS",
                      {{"ORDERNO", 'N', 5, 0},
                       {"LINENO", 'N', 2, 0},
                       {"ARTICLE", 'C', 20, 0},
                       {"QTY", 'N', 4, 0},
                       {"PRICE", 'N', 8, 2},
                       {"WEIGHT", 'F', 8, 3}},
                      {
                          {"1001", "1", "Desk lamp", "10", "45.95", "1.200"},
                          {"1001", "2", "Paper, 500 sheets", "50", "15.50", "2.500"},
                          {"1002", "1", "Espresso cups", "6", "14.98", "0.450"},
                          {"1003", "1", "Filing cabinet", "2", "280.00", "38.000"},
                          {"1004", "1", "Whiteboard", "1", "", ""},
                      },
                      false,
                      0,
                      {}});
    tables.push_back({"KUNDEN",
                      {{"KDNR", 'N', 4, 0},
                       {"NAME", 'C', 20, 0},
                       {"ORT", 'C', 16, 0},
                       {"UMSATZ", 'N', 10, 2},
                       {"NOTIZ", 'M', 10, 0}},
                      {
                          {"1", "Jürgen Müller", "Köln", "12500.00", "Grüße an Frau Müller."},
                          {"2", "Käthe Schröder", "Düsseldorf", "830.40", ""},
                          {"3", "Öztürk Ärzte", "Göttingen", "99.99", "Straße wird gebaut."},
                      },
                      true,
                      0,
                      {}});
    return tables;
}

SampleTable BigTable(unsigned long rows) {
    SampleTable big{"BIG",
                    {{"ID", 'N', 8, 0}, {"NAME", 'C', 20, 0}, {"AMOUNT", 'N', 10, 2}},
                    {},
                    false,
                    rows,
                    [](size_t index) {
                        const size_t row = index + 1;
                        return Row{
                            std::to_string(row), "row " + std::to_string(row),
                            std::to_string(row % 1000) + "." + std::to_string(row % 90 + 10)};
                    }};
    return big;
}

void Usage(FILE* out) {
    std::fputs(
        "usage: krsample FOLDER [--big ROWS]\n"
        "Writes the sample tables CUSTOMER, ORDERS, ITEMS and KUNDEN (OEM text) into FOLDER,\n"
        "or with --big the table BIG of ROWS records.\n",
        out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage(stdout);
        return 0;
    }
    unsigned long bigRows = 0;
    if (argc == 4 && std::strcmp(argv[2], "--big") == 0) {
        char* end = nullptr;
        bigRows = std::strtoul(argv[3], &end, 10);
        if (end == argv[3] || *end != '\0' || bigRows == 0 || bigRows > 99999999) {
            std::fprintf(stderr, "krsample: --big needs a number of rows from 1 to 99999999\n");
            return 1;
        }
    } else if (argc != 2) {
        Usage(stderr);
        return 1;
    }
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::absolute(argv[1], error);
    if (error || !std::filesystem::is_directory(folder, error)) {
        if (!std::filesystem::create_directories(folder, error) || error) {
            std::fprintf(stderr, "krsample: cannot use the folder %s\n", argv[1]);
            return 1;
        }
    }
    if (folder.string().find(';') != std::string::npos) {
        std::fprintf(stderr, "krsample: a folder name with \";\" cannot be a drive\n");
        return 1;
    }
    // The folder is C:, whatever else the environment maps.
    std::string drives;
    if (const char* existing = std::getenv("KR_DRIVES")) {
        drives = std::string(existing) + ";";
    }
    drives += "C=" + folder.string();
    setenv("KR_DRIVES", drives.c_str(), 1);

    try {
        if (bigRows > 0) {
            WriteTable(BigTable(bigRows));
            std::printf("krsample: BIG.DBF with %lu records in %s\n", bigRows,
                        folder.string().c_str());
        } else {
            for (const SampleTable& table : SampleTables()) {
                WriteTable(table);
                std::printf("krsample: %s.DBF (%zu records%s) in %s\n", table.name,
                            table.rows.size(), table.oem ? ", OEM text" : "",
                            folder.string().c_str());
            }
        }
    } catch (const krdbf::DriverError& raised) {
        std::fprintf(
            stderr, "krsample: %d %s\n", static_cast<int>(raised.messageId),
            platform::AnsiToUtf8(krdbf::MessageText(raised.messageId) + raised.text).c_str());
        return 1;
    }
    return 0;
}
