// The rows every engine benchmark measures: a deterministic table of n rows written as a
// dBASE III file (byte for byte as dBASE writes one) and loaded into an SQLite database, so
// that both engines answer the same question over the same values in one run. Also the small
// helpers the benchmark programs share: a clock, peak memory, a temporary folder.
//
// Fields: ID N(8), CODE C(1) ('A' to 'Z'), QTY N(5) (0 to 99), NAME C(20) (one in ten
// starting with "B"), PRICE N(10,2), DAY D (a day of 1990 to 2015), NOTE C(40).
#pragma once

#include <sqlite3.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace kr_bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time (user and system) the process has used so far, in seconds: unlike the
// clock, not lengthened by other work on a shared machine.
inline double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Peak resident memory of the process so far, in megabytes.
inline double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A fresh folder below TMPDIR (or /tmp), removed with the object.
class BenchFolder {
public:
    BenchFolder() {
        const char* temp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(temp != nullptr && temp[0] != '\0' ? temp : "/tmp") + "/krbench_XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }

    ~BenchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct BenchRow {
    uint32_t id;
    char code;
    uint32_t qty;
    std::string name;
    int64_t priceCents;
    int year, month, day;
    std::string note;
};

// Row number (from 1) of the deterministic table.
inline BenchRow MakeRow(uint32_t id) {
    uint64_t mix = id * 0x9E3779B97F4A7C15ull;
    mix ^= mix >> 29;
    BenchRow row;
    row.id = id;
    row.code = static_cast<char>('A' + mix % 26);
    row.qty = static_cast<uint32_t>((mix >> 8) % 100);
    static const char* const kNames[] = {"Miller", "Schmidt", "Fischer",  "Weber", "Meyer",
                                         "Wagner", "Becker",  "Hoffmann", "Koch"};
    row.name = (mix >> 16) % 10 == 0 ? "Bauer " : kNames[(mix >> 16) % 9];
    row.name += std::to_string(id % 1000);
    row.priceCents = static_cast<int64_t>((mix >> 24) % 10000000);
    row.year = 1990 + static_cast<int>((mix >> 40) % 26);
    row.month = 1 + static_cast<int>((mix >> 45) % 12);
    row.day = 1 + static_cast<int>((mix >> 50) % 28);
    row.note = "note " + std::to_string(mix % 100000);
    return row;
}

namespace detail {

inline void PutField(
    std::string& record, size_t& position, const std::string& text, size_t width, bool right) {
    std::string field = text.substr(0, width);
    if (right) {
        field.insert(0, width - field.size(), ' ');
    } else {
        field.resize(width, ' ');
    }
    record.replace(position, width, field);
    position += width;
}

}  // namespace detail

struct BenchField {
    const char* name;
    char type;
    uint8_t length;
    uint8_t decimals;
};

inline const std::vector<BenchField>& BenchFields() {
    static const std::vector<BenchField> fields = {
        {"ID", 'N', 8, 0},     {"CODE", 'C', 1, 0}, {"QTY", 'N', 5, 0},   {"NAME", 'C', 20, 0},
        {"PRICE", 'N', 10, 2}, {"DAY", 'D', 8, 0},  {"NOTE", 'C', 40, 0},
    };
    return fields;
}

// Writes rows 1..count as the dBASE III table at hostPath.
inline void WriteDbfTable(const std::string& hostPath, uint32_t count) {
    const auto& fields = BenchFields();
    size_t recordLength = 1;
    for (const BenchField& field : fields) {
        recordLength += field.length;
    }
    const size_t headerLength = 32 + 32 * fields.size() + 1;
    std::string header(headerLength, '\0');
    header[0] = 0x03;
    header[1] = 126;
    header[2] = 12;
    header[3] = 26;
    for (int index = 0; index < 4; ++index) {
        header[4 + index] = static_cast<char>(count >> (8 * index));
    }
    header[8] = static_cast<char>(headerLength & 0xFF);
    header[9] = static_cast<char>(headerLength >> 8);
    header[10] = static_cast<char>(recordLength & 0xFF);
    header[11] = static_cast<char>(recordLength >> 8);
    size_t at = 32;
    for (const BenchField& field : fields) {
        std::memcpy(&header[at], field.name, std::strlen(field.name));
        header[at + 11] = field.type;
        header[at + 16] = static_cast<char>(field.length);
        header[at + 17] = static_cast<char>(field.decimals);
        at += 32;
    }
    header[at] = 0x0D;
    FILE* out = std::fopen(hostPath.c_str(), "wb");
    if (out == nullptr) {
        throw std::runtime_error("cannot write " + hostPath);
    }
    std::fwrite(header.data(), 1, header.size(), out);
    std::string record(recordLength, ' ');
    char text[32];
    for (uint32_t id = 1; id <= count; ++id) {
        const BenchRow row = MakeRow(id);
        size_t position = 1;
        detail::PutField(record, position, std::to_string(row.id), 8, true);
        detail::PutField(record, position, std::string(1, row.code), 1, false);
        detail::PutField(record, position, std::to_string(row.qty), 5, true);
        detail::PutField(record, position, row.name, 20, false);
        std::snprintf(text, sizeof text, "%lld.%02lld",
                      static_cast<long long>(row.priceCents / 100),
                      static_cast<long long>(row.priceCents % 100));
        detail::PutField(record, position, text, 10, true);
        std::snprintf(text, sizeof text, "%04d%02d%02d", row.year, row.month, row.day);
        detail::PutField(record, position, text, 8, false);
        detail::PutField(record, position, row.note, 40, false);
        std::fwrite(record.data(), 1, record.size(), out);
    }
    std::fputc(0x1A, out);
    std::fclose(out);
}

// Creates table NAME with the same rows in the SQLite database db.
inline void LoadSqliteTable(sqlite3* db, const char* name, uint32_t count) {
    const std::string create = std::string("CREATE TABLE ") + name +
                               " (ID INTEGER, CODE TEXT, QTY INTEGER, NAME TEXT, PRICE REAL, "
                               "DAY TEXT, NOTE TEXT)";
    sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    const std::string text = std::string("INSERT INTO ") + name + " VALUES (?,?,?,?,?,?,?)";
    sqlite3_prepare_v2(db, text.c_str(), -1, &insert, nullptr);
    char day[16];
    for (uint32_t id = 1; id <= count; ++id) {
        const BenchRow row = MakeRow(id);
        sqlite3_bind_int64(insert, 1, row.id);
        sqlite3_bind_text(insert, 2, &row.code, 1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 3, row.qty);
        sqlite3_bind_text(insert, 4, row.name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 5, static_cast<double>(row.priceCents) / 100.0);
        std::snprintf(day, sizeof day, "%04d-%02d-%02d", row.year, row.month, row.day);
        sqlite3_bind_text(insert, 6, day, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 7, row.note.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// The small table of the join: QTY N(5) (0 to count - 1... every value of big.QTY below count)
// and LABEL C(10).
inline void WriteSmallTable(const std::string& hostPath, uint32_t count) {
    const size_t recordLength = 1 + 5 + 10;
    const size_t headerLength = 32 + 32 * 2 + 1;
    std::string header(headerLength, '\0');
    header[0] = 0x03;
    header[1] = 126;
    header[2] = 12;
    header[3] = 26;
    for (int index = 0; index < 4; ++index) {
        header[4 + index] = static_cast<char>(count >> (8 * index));
    }
    header[8] = static_cast<char>(headerLength & 0xFF);
    header[9] = static_cast<char>(headerLength >> 8);
    header[10] = static_cast<char>(recordLength);
    std::memcpy(&header[32], "QTY", 3);
    header[32 + 11] = 'N';
    header[32 + 16] = 5;
    std::memcpy(&header[64], "LABEL", 5);
    header[64 + 11] = 'C';
    header[64 + 16] = 10;
    header[96] = 0x0D;
    FILE* out = std::fopen(hostPath.c_str(), "wb");
    std::fwrite(header.data(), 1, header.size(), out);
    for (uint32_t qty = 0; qty < count; ++qty) {
        char record[32];
        std::snprintf(record, sizeof record, " %5u%-10s", qty,
                      ("label" + std::to_string(qty)).c_str());
        std::fwrite(record, 1, recordLength, out);
    }
    std::fputc(0x1A, out);
    std::fclose(out);
}

inline void LoadSmallSqliteTable(sqlite3* db, const char* name, uint32_t count) {
    const std::string create = std::string("CREATE TABLE ") + name + " (QTY INTEGER, LABEL TEXT)";
    sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr);
    for (uint32_t qty = 0; qty < count; ++qty) {
        const std::string insert = std::string("INSERT INTO ") + name + " VALUES (" +
                                   std::to_string(qty) + ", 'label" + std::to_string(qty) + "')";
        sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr);
    }
}

// Runs a query and returns how many rows it gave (the values are read, as a client would).
[[gnu::noinline]] inline uint64_t SqliteRows(sqlite3* db, const char* query) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, query, -1, &statement, nullptr);
    uint64_t rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const int columns = sqlite3_column_count(statement);
        for (int column = 0; column < columns; ++column) {
            (void)sqlite3_column_text(statement, column);
        }
        ++rows;
    }
    sqlite3_finalize(statement);
    return rows;
}

}  // namespace kr_bench
