// The evaluator's share of a filtered scan: the WHERE condition
//   CODE = 'X' AND QTY > 10 OR NAME LIKE 'B%'
// tested on every record of a large table held in memory as the table layer holds record
// buffers, against SQLite counting the rows that pass the same condition over the same rows
// in memory. Prints both timings, the ratio, and the allocations made while the evaluator
// ran (none are expected). Asserts nothing.
//
//   eval_bench [rows]      (default 1,000,000)
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "krdbf/driver_error.h"
#include "krdbf/frame/connection.h"
#include "krdbf/sql/evaluator.h"
#include "krdbf/sql/front_end.h"
#include "krdbf/storage/table_file.h"
#include "platform/dos.h"

namespace {

std::atomic<uint64_t> gAllocations{0};

}  // namespace

// Every allocation of the process is counted, so that the evaluation loop can show it makes
// none.
void* operator new(size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, size_t) noexcept {
    std::free(block);
}

namespace {

using kr_bench::Clock;
using kr_bench::Seconds;

constexpr const char* kCondition = "CODE = 'X' AND QTY > 10 OR NAME LIKE 'B%'";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The single integer a COUNT(*) query gives.
uint64_t SqliteCount(sqlite3* db, const std::string& query) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr);
    uint64_t count = 0;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        count = static_cast<uint64_t>(sqlite3_column_int64(statement, 0));
    }
    sqlite3_finalize(statement);
    return count;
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
    // The engine's LIKE is case-sensitive.
    sqlite3_exec(db, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);

    namespace dos = platform::dos;
    dos::SetDrive('C', folder.path());
    dos::SetCurrentDrive('C');
    krdbf::ConnectOptions options;
    options.defaults = krdbf::kOptRecordLocking | krdbf::kOptAnsiCompatible;
    krdbf::Connection* connection = krdbf::CreateConnection(options);
    if (connection == nullptr) {
        std::fprintf(stderr, "no connection\n");
        return 1;
    }
    int status = 0;
    try {
        auto statement = krdbf::sql::PrepareSelect(
            *connection, std::string("SELECT * FROM BIG WHERE ") + kCondition);
        const krdbf::TableDescriptor* descriptor = statement->tables[0]->table;
        // The records in memory, as the table layer's record buffers hold them.
        const std::string file = ReadFile(table);
        const char* records = file.data() + descriptor->headerLength;
        const size_t recordLength = descriptor->recordLength;

        krdbf::sql::TableCursor cursor;
        cursor.table = descriptor;
        krdbf::sql::EvalContext context;
        context.statement = statement.get();
        context.ansiMode = statement->ansiMode;
        context.tables = &cursor;
        context.tableCount = 1;
        const uint8_t* where = statement->whereCode.data();

        auto evaluate = [&] {
            uint64_t passed = 0;
            for (uint32_t row = 0; row < rows; ++row) {
                cursor.record = records + row * recordLength;
                cursor.current = row + 1;
                passed +=
                    krdbf::sql::TestCondition(context, where).test == krdbf::sql::RowTest::Qualifies
                        ? 1
                        : 0;
            }
            return passed;
        };
        (void)evaluate();  // warm up

        // Each side's best of kRounds runs.
        constexpr int kRounds = 5;
        const uint64_t allocationsBefore = gAllocations.load();
        uint64_t engineCount = 0;
        double engineSeconds = 1e9;
        for (int round = 0; round < kRounds; ++round) {
            const Clock::time_point start = Clock::now();
            engineCount = evaluate();
            engineSeconds = std::min(engineSeconds, Seconds(start));
        }
        const uint64_t allocations = gAllocations.load() - allocationsBefore;

        const std::string query = std::string("SELECT COUNT(*) FROM big WHERE ") + kCondition;
        (void)SqliteCount(db, query);  // warm up
        uint64_t sqliteCount = 0;
        double sqliteSeconds = 1e9;
        for (int round = 0; round < kRounds; ++round) {
            const Clock::time_point start = Clock::now();
            sqliteCount = SqliteCount(db, query);
            sqliteSeconds = std::min(sqliteSeconds, Seconds(start));
        }

        std::printf("rows: %u; WHERE %s\n", rows, kCondition);
        std::printf(
            "evaluator: %.3f s (best of %d), %llu rows pass, %llu allocations while evaluating\n",
            engineSeconds, kRounds, static_cast<unsigned long long>(engineCount),
            static_cast<unsigned long long>(allocations));
        std::printf("SQLite:    %.3f s, %llu rows pass\n", sqliteSeconds,
                    static_cast<unsigned long long>(sqliteCount));
        std::printf("ratio evaluator / SQLite: %.2f%s\n", engineSeconds / sqliteSeconds,
                    engineCount == sqliteCount ? "" : "  (COUNTS DIFFER)");
    } catch (const krdbf::DriverError& error) {
        std::fprintf(stderr, "driver error %u %s\n", error.messageId, error.text.c_str());
        status = 1;
    }
    krdbf::CloseConnection(connection);
    sqlite3_close(db);
    return status;
}
