// The driver's queries against SQLite on the same 1,000,000 rows, and the row scan's floor:
// how fast the storage reads every record of a large table against a plain C loop over the
// file's records. Record reads one at a time (a positioned read and a lock probe each) are
// set beside block reads (one read and one probe per block).
//
// The driver runs in a child process started before SQLite loads its copy of the rows, so
// that the peak memory printed for the driver is the driver's own. The parent names each
// query to the child and then runs it on SQLite, in turn, so that both engines meet the same
// machine load; each query's ratio (the driver's best time / SQLite's best) is printed, for
// SQLite with its rows in memory and with them in a database file, and the ratio of the
// processor time both used (in memory), which the other work of a shared machine disturbs
// less than the clock.
// Prints timings, ratios and peak memory; asserts nothing.
//
//   scan_bench [rows [label-part [rounds]]]
//       default 1,000,000 rows; every query, or those whose label contains label-part;
//       each query run rounds times (3) by each engine in turn, the best time counting
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

struct Query {
    const char* label;
    const char* text;  // the same for both engines
};

const Query kQueries[] = {
    {"full fetch of every row and column", "SELECT * FROM big"},
    {"filtered scan, about 1% of the rows",
     "SELECT ID, NAME FROM big WHERE QTY = 7 AND CODE = 'K' OR ID < 1000"},
    {"SELECT COUNT(*)", "SELECT COUNT(*) FROM big"},
    {"ORDER BY a text column, every row", "SELECT ID, NAME FROM big ORDER BY NAME"},
    {"GROUP BY a 26-value column, COUNT, SUM",
     "SELECT CODE, COUNT(*), SUM(QTY) FROM big GROUP BY CODE"},
    {"SELECT DISTINCT of that column", "SELECT DISTINCT CODE FROM big"},
    {"COUNT(DISTINCT) of a 100-value column", "SELECT COUNT(DISTINCT QTY) FROM big"},
    {"join with a 40-row table",
     "SELECT big.ID, small.LABEL FROM big, small WHERE big.QTY = small.QTY AND big.CODE = 'A'"},
};
constexpr size_t kQueryCount = sizeof kQueries / sizeof kQueries[0];

// What the driver's child process reports: the floor first, then one answer per query.
struct FloorReport {
    bool ok = false;
    double plainSeconds = 0;
    double singleSeconds = 0;
    double blockSeconds = 0;
};

struct QueryReport {
    double seconds = -1;  // -1: failed
    double cpuSeconds = 0;
    uint64_t rows = 0;
    double peakMegabytes = 0;  // so far
};

constexpr uint32_t kStop = 0xFFFFFFFF;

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

bool Selected(const Query& query, const std::string& only) {
    return only.empty() || std::string(query.label).find(only) != std::string::npos;
}

// Peak resident memory counts from here on (Linux: the high-water mark is reset).
void ResetPeakMemory() {
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
    if (fd >= 0) {
        (void)!::write(fd, "5", 1);
        ::close(fd);
    }
}

// The driver's side, in the child process: the floor, then each query the parent names on
// commands, answered on answers, until kStop.
int RunDriver(const std::string& folder, uint32_t rows, int commands, int answers) {
    ResetPeakMemory();
    const std::string table = folder + "/BIG.DBF";
    namespace dos = platform::dos;
    dos::SetDrive('C', folder);
    dos::SetCurrentDrive('C');
    krdbf::TableOwner owner;
    owner.options = krdbf::kOptRecordLocking | krdbf::kOptSkipDeleted;
    FloorReport floor;
    krdbf::Connection* connection = nullptr;
    try {
        krdbf::TableDescriptor* descriptor = krdbf::storage::OpenTable(owner, "C:\\BIG.DBF", false);
        krdbf::RecordCursor cursor(*descriptor);

        // Warm the page cache once, so that every contender reads from memory.
        (void)PlainLoop(table, descriptor->headerLength, descriptor->recordLength, rows);

        Clock::time_point start = Clock::now();
        (void)PlainLoop(table, descriptor->headerLength, descriptor->recordLength, rows);
        floor.plainSeconds = Seconds(start);

        start = Clock::now();
        for (uint32_t recordNo = 1; recordNo <= rows; ++recordNo) {
            krdbf::storage::ReadRecord(cursor, recordNo);
        }
        floor.singleSeconds = Seconds(start);

        start = Clock::now();
        krdbf::storage::RecordBlock block(*descriptor);
        for (uint32_t recordNo = 1; recordNo <= rows; ++recordNo) {
            block.Read(cursor, recordNo);
        }
        floor.blockSeconds = Seconds(start);
        while (owner.tables != nullptr) {
            krdbf::storage::CloseFirstTable(owner);
        }
        krdbf::ConnectOptions options;
        options.defaults = krdbf::kOptRecordLocking;
        connection = krdbf::CreateConnection(options);
        floor.ok = connection != nullptr;
    } catch (const krdbf::DriverError& error) {
        std::fprintf(stderr, "driver error %u %s\n", error.messageId, error.text.c_str());
    }
    if (::write(answers, &floor, sizeof floor) != static_cast<ssize_t>(sizeof floor) || !floor.ok) {
        return 1;
    }
    char value[256];
    uint32_t index = 0;
    while (::read(commands, &index, sizeof index) == static_cast<ssize_t>(sizeof index) &&
           index < kQueryCount) {
        QueryReport report;
        DBHANDLE statement = 0;
        if (krdbf::DbPrepare(connection->handle, kQueries[index].text, &statement) == 0) {
            krdbf::DbExecute(statement);
            const int16_t columns = krdbf::DbNumCols(statement);
            const Clock::time_point start = Clock::now();
            const double cpuStart = kr_bench::CpuSeconds();
            uint64_t fetched = 0;
            while (krdbf::DbFetch(statement, 1, 0, nullptr) == 0) {
                for (int16_t column = 1; column <= columns; ++column) {
                    int32_t length = sizeof value;
                    krdbf::DbGetData(statement, column, value, &length);
                }
                ++fetched;
            }
            report.seconds = Seconds(start);
            report.cpuSeconds = kr_bench::CpuSeconds() - cpuStart;
            report.rows = fetched;
            krdbf::DbEndStatement(statement);
        }
        report.peakMegabytes = kr_bench::PeakMegabytes();
        if (::write(answers, &report, sizeof report) != static_cast<ssize_t>(sizeof report)) {
            break;
        }
    }
    krdbf::CloseConnection(connection);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const uint32_t rows = argc > 1 ? static_cast<uint32_t>(std::stoul(argv[1])) : 1000000;
    const std::string only = argc > 2 ? argv[2] : "";
    const int rounds = argc > 3 ? std::max(std::stoi(argv[3]), 1) : 3;
    kr_bench::BenchFolder folder;
    kr_bench::WriteDbfTable(folder.path() + "/BIG.DBF", rows);
    kr_bench::WriteSmallTable(folder.path() + "/SMALL.DBF", 40);

    int commands[2];
    int answers[2];
    if (::pipe(commands) != 0 || ::pipe(answers) != 0) {
        std::perror("pipe");
        return 1;
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        ::close(commands[1]);
        ::close(answers[0]);
        ::_exit(RunDriver(folder.path(), rows, commands[0], answers[1]));
    }
    ::close(commands[0]);
    ::close(answers[1]);
    FloorReport floor;
    if (::read(answers[0], &floor, sizeof floor) != static_cast<ssize_t>(sizeof floor) ||
        !floor.ok) {
        std::fprintf(stderr, "the driver's run failed\n");
        return 1;
    }

    // SQLite twice: its rows in memory, and in a database file that, like the driver's
    // table, is read from the page cache.
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    kr_bench::LoadSqliteTable(db, "big", rows);
    kr_bench::LoadSmallSqliteTable(db, "small", 40);
    sqlite3* fileDb = nullptr;
    sqlite3_open((folder.path() + "/peer.sqlite").c_str(), &fileDb);
    sqlite3_exec(fileDb, "PRAGMA journal_mode=OFF", nullptr, nullptr, nullptr);
    kr_bench::LoadSqliteTable(fileDb, "big", rows);
    kr_bench::LoadSmallSqliteTable(fileDb, "small", 40);

    std::printf("rows: %u; each query %d times, alternating, the best time of each engine\n", rows,
                rounds);
    std::printf("plain C loop over the records:  %.3f s\n", floor.plainSeconds);
    std::printf("record reads one at a time:     %.3f s  (%.1fx the plain loop)\n",
                floor.singleSeconds, floor.singleSeconds / floor.plainSeconds);
    std::printf("record reads in blocks:         %.3f s  (%.1fx the plain loop)\n",
                floor.blockSeconds, floor.blockSeconds / floor.plainSeconds);
    double driverPeak = 0;
    for (size_t index = 0; index < kQueryCount; ++index) {
        if (!Selected(kQueries[index], only)) {
            continue;
        }
        QueryReport best;
        double bestCpu = -1;
        double peer = -1;
        double peerCpu = -1;
        double filePeer = -1;
        uint64_t theirs = 0;
        for (int round = 0; round < rounds; ++round) {
            const uint32_t command = static_cast<uint32_t>(index);
            QueryReport report;
            if (::write(commands[1], &command, sizeof command) !=
                    static_cast<ssize_t>(sizeof command) ||
                ::read(answers[0], &report, sizeof report) != static_cast<ssize_t>(sizeof report)) {
                std::fprintf(stderr, "the driver's run failed\n");
                return 1;
            }
            driverPeak = std::max(driverPeak, report.peakMegabytes);
            if (report.seconds >= 0 && (best.seconds < 0 || report.seconds < best.seconds)) {
                best = report;
            }
            if (report.seconds >= 0) {
                bestCpu = bestCpu < 0 ? report.cpuSeconds : std::min(bestCpu, report.cpuSeconds);
            }
            Clock::time_point start = Clock::now();
            const double cpuStart = kr_bench::CpuSeconds();
            theirs = kr_bench::SqliteRows(db, kQueries[index].text);
            double seconds = Seconds(start);
            const double cpu = kr_bench::CpuSeconds() - cpuStart;
            peer = peer < 0 ? seconds : std::min(peer, seconds);
            peerCpu = peerCpu < 0 ? cpu : std::min(peerCpu, cpu);
            start = Clock::now();
            (void)kr_bench::SqliteRows(fileDb, kQueries[index].text);
            seconds = Seconds(start);
            filePeer = filePeer < 0 ? seconds : std::min(filePeer, seconds);
        }
        if (best.seconds < 0) {
            std::printf("%-40s driver failed\n", kQueries[index].label);
            continue;
        }
        std::printf("%s (%llu rows; SQLite %llu rows)\n", kQueries[index].label,
                    static_cast<unsigned long long>(best.rows),
                    static_cast<unsigned long long>(theirs));
        std::printf(
            "    driver %.3f s, SQLite in memory %.3f s: ratio %.2f; SQLite file %.3f s: "
            "ratio %.2f; processor time %.3f s against %.3f s: ratio %.2f\n",
            best.seconds, peer, best.seconds / peer, filePeer, best.seconds / filePeer, bestCpu,
            peerCpu, peerCpu > 0 ? bestCpu / peerCpu : 0.0);
        if (index == 2) {
            std::printf("    COUNT(*) / the plain C loop: %.2f\n",
                        best.seconds / floor.plainSeconds);
        }
    }
    const uint32_t stop = kStop;
    (void)!::write(commands[1], &stop, sizeof stop);
    ::close(commands[1]);
    ::close(answers[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::printf("driver peak memory: %.1f MB; SQLite process peak (the rows in memory): %.1f MB\n",
                driverPeak, kr_bench::PeakMegabytes());
    sqlite3_close(fileDb);
    sqlite3_close(db);
    return 0;
}
