// Throughput of the memory pools (against malloc) and of temporary files (sequential runs and
// the 4-byte record-number lists the driver keeps in them), for decisions such as the size of
// the temporary-file cache. Prints timings; asserts nothing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "krutil/runtime/pool.h"
#include "krutil/runtime/temp_file.h"

namespace {

using Clock = std::chrono::steady_clock;

// Taken from a steady clock, so setting the system time during a run can't distort the result.
double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Many small objects, a third freed again, the rest dropped at once: a statement's life.
void BenchPool(int rounds, size_t objects) {
    // The fixed seed gives the same sizes on each run with the same standard library, which keeps
    // timings comparable.
    std::mt19937 random(1);
    std::vector<size_t> sizes(objects);
    // Sizes of 8 to 200 bytes, both ends included, are drawn before the clock starts: the
    // generator's cost stays out of the timings, and the pool and malloc get the same sequence.
    for (size_t& size : sizes) {
        size = std::uniform_int_distribution<size_t>(8, 200)(random);
    }
    std::vector<void*> blocks(sizes.size());

    Clock::time_point start = Clock::now();
    for (int round = 0; round < rounds; ++round) {
        KRPOOL pool = krutil::MemInit();
        for (size_t index = 0; index < sizes.size(); ++index) {
            blocks[index] = krutil::MemAlloc(pool, sizes[index]);
        }
        // With 2,000 objects this frees indexes 0, 3, ... 1998, which is 667 blocks. All these
        // holes are open before the next loop asks for the same sizes again.
        for (size_t index = 0; index < sizes.size(); index += 3) {
            krutil::MemFree(pool, blocks[index]);
        }
        for (size_t index = 0; index < sizes.size(); index += 3) {
            blocks[index] = krutil::MemAlloc(pool, sizes[index]);
        }
        // No other block is freed singly. The pointers left in blocks are stale from here on, and
        // the next round overwrites each one before using it.
        krutil::MemTerm(pool);
    }
    double pooled = Seconds(start);

    start = Clock::now();
    for (int round = 0; round < rounds; ++round) {
        for (size_t index = 0; index < sizes.size(); ++index) {
            blocks[index] = std::malloc(sizes[index]);
        }
        for (size_t index = 0; index < sizes.size(); index += 3) {
            std::free(blocks[index]);
            blocks[index] = std::malloc(sizes[index]);
        }
        // malloc has no counterpart to ending a pool, so the cost of freeing block by block
        // belongs in its time.
        for (void* block : blocks) {
            std::free(block);
        }
    }
    double plain = Seconds(start);
    std::printf("pool: %d rounds of %zu objects: %.3f s (malloc/free: %.3f s)\n", rounds,
                sizes.size(), pooled, plain);
}

void BenchTempFile(uint64_t megabytes) {
    krutil::TempFile* file = nullptr;
    if (krutil::TempFile::Open(nullptr, &file) != krutil::kTempOk) {
        std::printf("temp file: cannot open\n");
        return;
    }
    std::vector<unsigned char> buffer(4096, 0x5A);
    // A shift by 20 turns megabytes into bytes: 256 gives 268,435,456, or 65,536 writes of 4,096
    // bytes. The total is always a multiple of the buffer size, so the last write ends exactly
    // there.
    uint64_t total = megabytes << 20;

    Clock::time_point start = Clock::now();
    for (uint64_t offset = 0; offset < total; offset += buffer.size()) {
        if (file->Write(offset, buffer.data(), buffer.size()) != krutil::kTempOk) {
            std::printf("temp file: write failed\n");
            break;
        }
    }
    double written = Seconds(start);
    start = Clock::now();
    for (uint64_t offset = 0; offset < total; offset += buffer.size()) {
        (void)file->Read(offset, buffer.data(), buffer.size());
    }
    double read = Seconds(start);
    std::printf("temp file: %llu MB sequential, write %.0f MB/s, read %.0f MB/s\n",
                static_cast<unsigned long long>(megabytes), megabytes / written, megabytes / read);

    // A record list: 4-byte numbers appended, then read back in order and at random.
    (void)file->Truncate();
    constexpr uint32_t kRecords = 4'000'000;
    start = Clock::now();
    // Record n lies at byte n * 4, so the whole list takes 16,000,000 bytes.
    for (uint32_t record = 0; record < kRecords; ++record) {
        (void)file->Write(uint64_t{record} * 4, &record, 4);
    }
    double appended = Seconds(start);
    std::mt19937 random(2);
    start = Clock::now();
    uint32_t value = 0;
    for (uint32_t count = 0; count < kRecords / 10; ++count) {
        // Both bounds are included, hence the - 1: the highest draw, 3,999,999, reads the last
        // four bytes written, at offset 15,999,996. The drawing is part of the measured time.
        uint32_t record = std::uniform_int_distribution<uint32_t>(0, kRecords - 1)(random);
        (void)file->Read(uint64_t{record} * 4, &value, 4);
    }
    double randomRead = Seconds(start);
    std::printf("temp file: %u record numbers appended in %.3f s, %u random reads in %.3f s\n",
                kRecords, appended, kRecords / 10, randomRead);
    krutil::TempFile::Close(file);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    uint64_t megabytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 256;
    // Ten times the rounds with a tenth of the objects: by default both calls handle 4,000,000
    // objects, so their times compare small pools with large ones.
    BenchPool(rounds * 10, 2000);
    BenchPool(rounds, 20000);
    BenchTempFile(megabytes);
    return 0;
}
