// The row scan's floor: how fast the driver's storage reads every record of a large table,
// against a plain C loop over the file's records and SQLite's COUNT(*) over the same rows.
// Record reads one at a time (a positioned read and a lock probe each) are set beside block
// reads (one read and one probe per block). Prints timings and ratios; asserts nothing.
//
//   scan_bench [rows [label-part [rounds]]]
//       default 1,000,000 rows; every query, or those whose label contains label-part;
//       each query run rounds times (1), for profiling
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "krdbf/driver_error.h"
#include "krdbf/frame/connection.h"
#include "krdbf/frame/entry_guard.h"
#include "krdbf/frame/statement.h"
#include "krdbf/storage/table_file.h"
#include "krdbf/storage/table_owner.h"
#include "platform/dos.h"

namespace {

using kr_bench::Clock;
using kr_bench::Seconds;

// Live records counted by reading the file in 64 KB blocks: what a scan cannot beat.
uint64_t PlainLoop(const std::string& path,
                   size_t headerLength,
                   size_t recordLength,
                   uint32_t count) {
    int fd = ::open(path.c_str(), O_RDONLY);
    std::vector<char> block(65536 / recordLength * recordLength);
    uint64_t live = 0;
    off_t offset = static_cast<off_t>(headerLength);
    uint64_t left = count;
    while (left > 0) {
        const size_t records = std::min<uint64_t>(left, block.size() / recordLength);
        const ssize_t got = ::pread(fd, block.data(), records * recordLength, offset);
        if (got <= 0) {
            break;
        }
        for (size_t index = 0; index < records; ++index) {
            live += block[index * recordLength] == ' ' ? 1 : 0;
        }
        offset += got;
        left -= records;
    }
    ::close(fd);
    return live;
}

}  // namespace

int main(int argc, char** argv) {
    const uint32_t rows = argc > 1 ? static_cast<uint32_t>(std::stoul(argv[1])) : 1000000;
    kr_bench::BenchFolder folder;
    const std::string table = folder.path() + "/BIG.DBF";
    kr_bench::WriteDbfTable(table, rows);
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    kr_bench::LoadSqliteTable(db, "big", rows);

    namespace dos = platform::dos;
    dos::SetDrive('C', folder.path());
    dos::SetCurrentDrive('C');
    krdbf::TableOwner owner;
    owner.options = krdbf::kOptRecordLocking | krdbf::kOptSkipDeleted;
    try {
        krdbf::TableDescriptor* descriptor = krdbf::storage::OpenTable(owner, "C:\\BIG.DBF", false);
        krdbf::RecordCursor cursor(*descriptor);

        // Warm the page cache once, so that every contender reads from memory.
        (void)PlainLoop(table, descriptor->headerLength, descriptor->recordLength, rows);

        Clock::time_point start = Clock::now();
        const uint64_t plain =
            PlainLoop(table, descriptor->headerLength, descriptor->recordLength, rows);
        const double plainSeconds = Seconds(start);

        start = Clock::now();
        uint64_t single = 0;
        for (uint32_t recordNo = 1; recordNo <= rows; ++recordNo) {
            krdbf::storage::ReadRecord(cursor, recordNo);
            single += cursor.deleted ? 0 : 1;
        }
        const double singleSeconds = Seconds(start);

        start = Clock::now();
        krdbf::storage::RecordBlock block(*descriptor);
        uint64_t blocked = 0;
        for (uint32_t recordNo = 1; recordNo <= rows; ++recordNo) {
            block.Read(cursor, recordNo);
            blocked += cursor.deleted ? 0 : 1;
        }
        const double blockSeconds = Seconds(start);

        start = Clock::now();
        const uint64_t sqliteCount = kr_bench::SqliteRows(db, "SELECT COUNT(*) FROM big");
        const double sqliteSeconds = Seconds(start);

        std::printf("rows: %u (plain %llu, single %llu, block %llu, sqlite rows %llu)\n", rows,
                    static_cast<unsigned long long>(plain), static_cast<unsigned long long>(single),
                    static_cast<unsigned long long>(blocked),
                    static_cast<unsigned long long>(sqliteCount));
        std::printf("plain C loop over the records:  %.3f s\n", plainSeconds);
        std::printf("record reads one at a time:     %.3f s  (%.1fx the plain loop)\n",
                    singleSeconds, singleSeconds / plainSeconds);
        std::printf("record reads in blocks:         %.3f s  (%.1fx the plain loop)\n",
                    blockSeconds, blockSeconds / plainSeconds);
        std::printf("SQLite SELECT COUNT(*):         %.3f s  (blocks / SQLite: %.2f)\n",
                    sqliteSeconds, blockSeconds / sqliteSeconds);
        std::printf("peak memory: %.1f MB (SQLite holds the rows in memory)\n",
                    kr_bench::PeakMegabytes());
        while (owner.tables != nullptr) {
            krdbf::storage::CloseFirstTable(owner);
        }

        // Queries through the entry points, each beside SQLite on the same rows.
        krdbf::ConnectOptions options;
        options.defaults = krdbf::kOptRecordLocking;
        krdbf::Connection* connection = krdbf::CreateConnection(options);
        kr_bench::WriteSmallTable(folder.path() + "/SMALL.DBF", 40);
        kr_bench::LoadSmallSqliteTable(db, "small", 40);

        struct Query {
            const char* label;
            const char* ours;
            const char* sqlite;
            bool allColumns;
        };

        const Query queries[] = {
            {"full fetch of every row and column", "SELECT * FROM big", "SELECT * FROM big", true},
            {"filtered scan, about 1% of the rows",
             "SELECT ID, NAME FROM big WHERE QTY = 7 AND CODE = 'K' OR ID < 1000",
             "SELECT ID, NAME FROM big WHERE QTY = 7 AND CODE = 'K' OR ID < 1000", true},
            {"SELECT COUNT(*)", "SELECT COUNT(*) FROM big", "SELECT COUNT(*) FROM big", true},
            {"ORDER BY a text column, every row", "SELECT ID, NAME FROM big ORDER BY NAME",
             "SELECT ID, NAME FROM big ORDER BY NAME", true},
            {"GROUP BY a 26-value column, COUNT, SUM",
             "SELECT CODE, COUNT(*), SUM(QTY) FROM big GROUP BY CODE",
             "SELECT CODE, COUNT(*), SUM(QTY) FROM big GROUP BY CODE", true},
            {"SELECT DISTINCT of that column", "SELECT DISTINCT CODE FROM big",
             "SELECT DISTINCT CODE FROM big", true},
            {"COUNT(DISTINCT) of a 100-value column", "SELECT COUNT(DISTINCT QTY) FROM big",
             "SELECT COUNT(DISTINCT QTY) FROM big", true},
            {"join with a 40-row table",
             "SELECT big.ID, small.LABEL FROM big, small WHERE big.QTY = small.QTY AND big.CODE = "
             "'A'",
             "SELECT big.ID, small.LABEL FROM big, small WHERE big.QTY = small.QTY AND big.CODE = "
             "'A'",
             true},
        };
        char value[256];
        const std::string only = argc > 2 ? argv[2] : "";
        const int rounds = argc > 3 ? std::stoi(argv[3]) : 1;
        for (int round = 0; round < rounds; ++round)
            for (const Query& query : queries) {
                if (!only.empty() && std::string(query.label).find(only) == std::string::npos) {
                    continue;
                }
                DBHANDLE statement = 0;
                if (krdbf::DbPrepare(connection->handle, query.ours, &statement) != 0) {
                    std::printf("%s: prepare failed\n", query.label);
                    continue;
                }
                krdbf::DbExecute(statement);
                const int16_t columns = krdbf::DbNumCols(statement);
                start = Clock::now();
                uint64_t fetched = 0;
                while (krdbf::DbFetch(statement, 1, 0, nullptr) == 0) {
                    for (int16_t column = 1; column <= columns; ++column) {
                        int32_t length = sizeof value;
                        krdbf::DbGetData(statement, column, value, &length);
                    }
                    ++fetched;
                }
                const double ours = Seconds(start);
                krdbf::DbEndStatement(statement);
                start = Clock::now();
                const uint64_t theirs = kr_bench::SqliteRows(db, query.sqlite);
                const double peer = Seconds(start);
                std::printf(
                    "%-40s driver %.3f s (%llu rows), SQLite %.3f s (%llu rows): ratio %.2f\n",
                    query.label, ours, static_cast<unsigned long long>(fetched), peer,
                    static_cast<unsigned long long>(theirs), ours / peer);
            }
        krdbf::CloseConnection(connection);
        std::printf("peak memory after the queries: %.1f MB\n", kr_bench::PeakMegabytes());
    } catch (const krdbf::DriverError& error) {
        std::fprintf(stderr, "driver error %u %s\n", error.messageId, error.text.c_str());
        return 1;
    }
    sqlite3_close(db);
    return 0;
}
