// The driver's sorter against SQLite's ORDER BY on the same rows: 1,000,000 records of a
// 10-character text key and a 4-byte row position, sorted and read back in order by both;
// then a sort larger than the memory budget (runs and one merge) by the sorter alone. Each
// measurement runs in a child process of its own, so that the peak memory printed
// (getrusage) is that measurement's. Prints timings; asserts nothing.
//
// Usage: sort_bench [rows]   (default 1000000)
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "krdbf/query/sort_keys.h"
#include "krdbf/query/sorter.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace query = krdbf::query;

// Keys are fixed-width with no terminator, so key r starts at r * 10 in the buffer, and each read
// or bind of a key must pass this length.
constexpr size_t kKeyLength = 10;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The same keys for every measurement: 10 characters of [0-9A-Za-z] from a fixed seed.
std::unique_ptr<char[]> MakeKeys(size_t rows) {
    // The string literal also holds a terminating zero, so the modulus below is 62, the number of
    // real characters, and not sizeof alphabet.
    static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::mt19937_64 random(20261226);
    auto keys = std::make_unique<char[]>(rows * kKeyLength);
    for (size_t at = 0; at < rows * kKeyLength; ++at) {
        keys[at] = alphabet[random() % 62];
    }
    return keys;
}

// The child sends this struct to its parent as raw bytes through a pipe, so it must stay trivially
// copyable: a string or a pointer member would not survive the trip.
struct Outcome {
    double seconds = 0;
    // For positions 1, 2, 3 read back in that order the sum is 1*1 + 2*2 + 3*3 = 14, while the
    // order 3, 1, 2 gives 3 + 2 + 6 = 11.
    uint64_t checksum = 0;  // positions weighted by their rank, so that order counts
    uint64_t runs = 0;
    uint64_t passes = 0;
    double loadSeconds = 0;  // SQLite: loading the table, before the sort
};

// Runs measure in a child process; returns its outcome and the child's peak memory (KB).
Outcome InChild(const std::function<Outcome()>& measure, long* peakKilobytes) {
    // The pipe must exist before the fork so that both processes inherit its two ends. The child
    // writes one Outcome and the parent reads one.
    int channel[2];
    if (pipe(channel) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        Outcome outcome{};
        try {
            outcome = measure();
        } catch (...) {
            // An exception must not unwind past this point, or the child would go on running the
            // parent's code in main. Leaving without a write makes the parent's read come up
            // short, which it reports as a failed measurement.
            std::fprintf(stderr, "the measurement raised\n");
            _exit(1);
        }
        if (write(channel[1], &outcome, sizeof outcome) != sizeof outcome) {
            _exit(1);
        }
        // _exit skips the flush of stdio buffers. Text the parent had printed but not yet flushed
        // was copied by the fork and would otherwise appear twice when the output goes to a file
        // or pipe.
        _exit(0);
    }
    // The parent has to give up its own write end first: while that stays open, a child that dies
    // without writing would leave the read below waiting forever instead of seeing end of file.
    close(channel[1]);
    Outcome outcome{};
    if (read(channel[0], &outcome, sizeof outcome) != sizeof outcome) {
        std::fprintf(stderr, "the measurement failed\n");
        std::exit(1);
    }
    close(channel[0]);
    int status = 0;

    struct rusage usage {};

    // wait4 reaps the child and fills in the usage of that one process, where getrusage for
    // children would give the largest peak among all those reaped so far.
    wait4(child, &status, 0, &usage);
    *peakKilobytes = usage.ru_maxrss;
    return outcome;
}

Outcome SortWithSorter(size_t rows) {
    const auto keys = MakeKeys(rows);
    // The clock starts after the keys are made, but filling the sorter and reading every record
    // back both count.
    const Clock::time_point start = Clock::now();
    query::SortKey key;
    key.AddPart(0, kKeyLength, 0, query::KeyKind::Text);
    key.SetRecordLength(kKeyLength + 4);
    query::Sorter sorter(key);
    size_t next = 0;
    sorter.Fill([&](uint8_t* record) {
        if (next == rows) {
            return false;
        }
        std::memcpy(record, keys.get() + next * kKeyLength, kKeyLength);
        // Positions start at 1, as the rowids in SortWithSqlite do, so that the two checksums can
        // be compared.
        query::StorePosition(record + kKeyLength, static_cast<uint32_t>(next + 1));
        ++next;
        return true;
    });
    Outcome outcome;
    uint64_t rank = 0;
    while (sorter.Next()) {
        outcome.checksum += ++rank * query::LoadPosition(sorter.Record() + kKeyLength);
    }
    outcome.seconds = Seconds(start);
    outcome.runs = sorter.RunCount();
    outcome.passes = sorter.MergePassCount();
    return outcome;
}

void Check(int result, sqlite3* db, const char* what) {
    // sqlite3_step answers SQLITE_ROW or SQLITE_DONE when it succeeds, so those two pass as well
    // as SQLITE_OK. Anything else ends the process.
    if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

Outcome SortWithSqlite(size_t rows) {
    const auto keys = MakeKeys(rows);
    sqlite3* db = nullptr;
    Check(sqlite3_open(":memory:", &db), db, "open");
    // The open BEGIN puts all the inserts into one transaction, closed by the COMMIT after the
    // loop. Without it each insert would commit on its own and inflate the load time.
    Check(sqlite3_exec(db, "CREATE TABLE t (k TEXT); BEGIN", nullptr, nullptr, nullptr), db,
          "create");
    Clock::time_point start = Clock::now();
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO t (rowid, k) VALUES (?, ?)", -1, &insert, nullptr),
          db, "prepare");
    for (size_t row = 0; row < rows; ++row) {
        sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(row + 1));
        // SQLITE_STATIC lets SQLite use the key bytes in place without a copy, which holds because
        // keys outlives the statement. The length is explicit because the bytes have no
        // terminator.
        sqlite3_bind_text(insert, 2, keys.get() + row * kKeyLength, kKeyLength, SQLITE_STATIC);
        Check(sqlite3_step(insert), db, "insert");
        // A statement that has been stepped must be reset before new values can be bound to it.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    const double loadSeconds = Seconds(start);

    start = Clock::now();
    sqlite3_stmt* select = nullptr;
    // The rowid as second sort term fixes the order of equal keys, so the checksum has one
    // possible value. The sorter matches it only if it also returns equal keys in position order.
    Check(sqlite3_prepare_v2(db, "SELECT rowid FROM t ORDER BY k, rowid", -1, &select, nullptr), db,
          "prepare");
    Outcome outcome;
    uint64_t rank = 0;
    int result = 0;
    while ((result = sqlite3_step(select)) == SQLITE_ROW) {
        outcome.checksum += ++rank * static_cast<uint64_t>(sqlite3_column_int64(select, 0));
    }
    // The loop ends on any answer but a row, so this tells the normal end, SQLITE_DONE, from an
    // error halfway through.
    Check(result, db, "select");
    sqlite3_finalize(select);
    outcome.seconds = Seconds(start);
    outcome.loadSeconds = loadSeconds;
    sqlite3_close(db);
    return outcome;
}

// Records of recordLength bytes made on the fly (no input held in memory), so that the peak
// memory is the sorter's own.
Outcome SortLarge(size_t rows, size_t recordLength) {
    // Making the records happens inside Fill, so unlike in SortWithSorter its cost is part of the
    // time.
    const Clock::time_point start = Clock::now();
    query::SortKey key;
    key.AddPart(0, kKeyLength, 0, query::KeyKind::Text);
    key.SetRecordLength(recordLength);
    query::Sorter sorter(key);
    std::mt19937_64 random(7);
    size_t next = 0;
    sorter.Fill([&](uint8_t* record) {
        if (next == rows) {
            return false;
        }
        const uint64_t bits = random();
        for (size_t at = 0; at < kKeyLength; ++at) {
            // Each letter takes the random number shifted by 5 more bits, modulo 26. For bits =
            // 100 the first three are 100 % 26 = 22 ('W'), 3 ('D') and 0 ('A'). The largest shift
            // is 45, well inside 64 bits.
            record[at] = static_cast<uint8_t>('A' + (bits >> (5 * at)) % 26);
        }
        // The blanks fill what lies between key and position: 186 bytes for a record of 200. A
        // record length below 14 would make this unsigned subtraction wrap.
        std::memset(record + kKeyLength, ' ', recordLength - kKeyLength - 4);
        query::StorePosition(record + recordLength - 4, static_cast<uint32_t>(++next));
        return true;
    });
    Outcome outcome;
    uint64_t rank = 0;
    while (sorter.Next()) {
        outcome.checksum += ++rank * query::LoadPosition(sorter.Record() + recordLength - 4);
    }
    outcome.seconds = Seconds(start);
    outcome.runs = sorter.RunCount();
    outcome.passes = sorter.MergePassCount();
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;

    long sorterPeak = 0;
    const Outcome sorter = InChild([&] { return SortWithSorter(rows); }, &sorterPeak);
    long sqlitePeak = 0;
    const Outcome sqlite = InChild([&] { return SortWithSqlite(rows); }, &sqlitePeak);

    std::printf("ORDER BY of %zu rows (10-character text key + 4-byte position):\n", rows);
    std::printf("  sorter: %.3f s (runs %llu, merge passes %llu), peak memory %.1f MB\n",
                sorter.seconds, static_cast<unsigned long long>(sorter.runs),
                static_cast<unsigned long long>(sorter.passes), sorterPeak / 1024.0);
    std::printf("  SQLite: %.3f s (after loading the table in %.3f s), peak memory %.1f MB\n",
                sqlite.seconds, sqlite.loadSeconds, sqlitePeak / 1024.0);
    // A ratio below 1 means the sorter was faster. SQLite's figure leaves out its load time, while
    // the sorter's includes its fill.
    std::printf("  ratio sorter/SQLite: %.2f; same order: %s\n", sorter.seconds / sqlite.seconds,
                sorter.checksum == sqlite.checksum ? "yes" : "NO");
    std::printf("  (peak memory includes the %zu MB of input keys each process holds)\n",
                rows * kKeyLength >> 20);

    // With the default row count these are 200,000,000 and 2,004,000,000 bytes of records, printed
    // as 191 and 1911 MB.
    for (size_t recordLength : {200, 2004}) {
        long peak = 0;
        const Outcome large = InChild([&] { return SortLarge(rows, recordLength); }, &peak);
        std::printf(
            "External sort of %zu records of %zu bytes (%.0f MB): %.3f s, runs %llu, merge "
            "passes before the final merge %llu, peak memory %.1f MB\n",
            rows, recordLength, static_cast<double>(rows * recordLength) / (1 << 20), large.seconds,
            static_cast<unsigned long long>(large.runs),
            static_cast<unsigned long long>(large.passes), peak / 1024.0);
    }
    return 0;
}
