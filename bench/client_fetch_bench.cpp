// A full fetch through the client library, as an application does it: krExecSQL, then
// krFetchNext and krValChar of every column of 1,000,000 rows (numbers and dates through the
// general format), beside SQLite stepping the same rows and reading every column as text.
// Prints timings and the ratio; asserts nothing.
//
//   client_fetch_bench [rows [rounds]]      (default 1,000,000 rows, 3 rounds)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_tables.h"
#include "krlib.h"

int main(int argc, char** argv) {
    const uint32_t rows = argc > 1 ? static_cast<uint32_t>(std::stoul(argv[1])) : 1000000;
    const int rounds = argc > 2 ? std::max(1, std::stoi(argv[2])) : 3;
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
    // The engines take turns, round after round, and each one's best round counts: this
    // machine's timings wander, and the best round is the one least disturbed.
    double ours = 1e30;
    double oursCpu = 1e30;
    double peer = 1e30;
    double peerCpu = 1e30;
    uint64_t fetched = 0;
    uint64_t characters = 0;
    uint64_t theirs = 0;
    for (int round = 0; round < rounds; ++round) {
        auto start = kr_bench::Clock::now();
        double cpu = kr_bench::CpuSeconds();
        const KRHANDLE statement = krExecSQL(connection, "SELECT * FROM big");
        if (statement == 0) {
            std::fprintf(stderr, "krExecSQL failed: %d %s\n", krErr(), krErrMsg());
            return 1;
        }
        const int16_t columns = krNumCols(statement);
        fetched = 0;
        characters = 0;
        while (krFetchNext(statement) == 0) {
            for (int16_t column = 1; column <= columns; ++column) {
                const char* text = krValChar(statement, column, nullptr, 0);
                characters += text != nullptr ? std::char_traits<char>::length(text) : 0;
            }
            ++fetched;
        }
        krEndSQL(statement);
        ours = std::min(ours, kr_bench::Seconds(start));
        oursCpu = std::min(oursCpu, kr_bench::CpuSeconds() - cpu);

        start = kr_bench::Clock::now();
        cpu = kr_bench::CpuSeconds();
        theirs = kr_bench::SqliteRows(db, "SELECT * FROM big");
        peer = std::min(peer, kr_bench::Seconds(start));
        peerCpu = std::min(peerCpu, kr_bench::CpuSeconds() - cpu);
    }
    krDisconnect(connection);
    std::printf("krFetchNext + krValChar: %.3f s (%.3f s CPU) for %llu rows (%llu characters)\n",
                ours, oursCpu, static_cast<unsigned long long>(fetched),
                static_cast<unsigned long long>(characters));
    std::printf("SQLite step + column text: %.3f s (%.3f s CPU) for %llu rows\n", peer, peerCpu,
                static_cast<unsigned long long>(theirs));
    std::printf("ratio %.2f (CPU %.2f), best of %d rounds each\n", ours / peer, oursCpu / peerCpu,
                rounds);
    std::printf("peak memory: %.1f MB (SQLite holds the rows in memory)\n",
                kr_bench::PeakMegabytes());
    sqlite3_close(db);
    return 0;
}
