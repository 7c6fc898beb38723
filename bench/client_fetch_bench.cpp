// A full fetch through the client library, as an application does it: krExecSQL, then
// krFetchNext and krValChar of every column of 1,000,000 rows (numbers and dates through the
// general format), beside SQLite stepping the same rows and reading every column as text.
// Prints timings and the ratio; asserts nothing.
//
//   client_fetch_bench [rows]      (default 1,000,000)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_tables.h"
#include "krlib.h"

int main(int argc, char** argv) {
    const uint32_t rows = argc > 1 ? static_cast<uint32_t>(std::stoul(argv[1])) : 1000000;
    kr_bench::BenchFolder folder;
    kr_bench::WriteDbfTable(folder.path() + "/BIG.DBF", rows);
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    kr_bench::LoadSqliteTable(db, "big", rows);
    // The table's folder is the C: drive of the driver; no profile of the user's is read.
    setenv("KR_DRIVES", ("C=" + folder.path()).c_str(), 1);
    setenv("KR_WINDIR", folder.path().c_str(), 1);

    const KRHANDLE connection = krConnect("DRV=KRDBF");
    if (connection == 0) {
        std::fprintf(stderr, "connect failed: %d %s\n", krErr(), krErrMsg());
        return 1;
    }
    auto start = kr_bench::Clock::now();
    const KRHANDLE statement = krExecSQL(connection, "SELECT * FROM big");
    if (statement == 0) {
        std::fprintf(stderr, "krExecSQL failed: %d %s\n", krErr(), krErrMsg());
        return 1;
    }
    const int16_t columns = krNumCols(statement);
    uint64_t fetched = 0;
    uint64_t characters = 0;
    while (krFetchNext(statement) == 0) {
        for (int16_t column = 1; column <= columns; ++column) {
            const char* text = krValChar(statement, column, nullptr, 0);
            characters += text != nullptr ? std::char_traits<char>::length(text) : 0;
        }
        ++fetched;
    }
    const double ours = kr_bench::Seconds(start);
    krEndSQL(statement);
    krDisconnect(connection);

    start = kr_bench::Clock::now();
    const uint64_t theirs = kr_bench::SqliteRows(db, "SELECT * FROM big");
    const double peer = kr_bench::Seconds(start);
    std::printf("krFetchNext + krValChar: %.3f s for %llu rows (%llu characters)\n", ours,
                static_cast<unsigned long long>(fetched),
                static_cast<unsigned long long>(characters));
    std::printf("SQLite step + column text: %.3f s for %llu rows: ratio %.2f\n", peer,
                static_cast<unsigned long long>(theirs), ours / peer);
    std::printf("peak memory: %.1f MB (SQLite holds the rows in memory)\n",
                kr_bench::PeakMegabytes());
    sqlite3_close(db);
    return 0;
}
