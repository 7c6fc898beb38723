// The MEM* and TMP* exports called by their export names: chunk sizes and the ordinary /
// oversized threshold, reuse at the rover, lazy merging, resizing in place and by moving,
// MEMTERM and poolless blocks, alignment, the shareable blocks; the temporary files' sizes,
// spill file life cycle and failure codes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "krutil.h"
#include "krutil/runtime/pool.h"
#include "krutil/runtime/temp_file.h"
#include "platform/dos.h"
#include "platform/dos_test_fixture.h"

namespace {

// Checks the pool through addresses and segment counts, and the temporary files through their
// contents, result codes and spill file. Fill writes a pattern that depends on a seed and Holds
// finds it again, which shows whether blocks overlap or data is lost in a move. The pool fixture
// compares the number of live segments before MEMINIT and after MEMTERM, so a test must free its
// poolless blocks itself. The temporary-file fixture opens one file in a pool and closes it before
// the pool ends. Many expected addresses follow from the 4-byte header and the 16-byte rounding.
uintptr_t Address(const void* block) {
    return reinterpret_cast<uintptr_t>(block);
}

// Byte i is seed + 7 * i, cut to 8 bits: seed 5 gives 5, 12, 19 and so on. As 7 is odd, 256 bytes
// pass before the pattern repeats, so data shifted by a few bytes is noticed.
void Fill(void* block, size_t size, uint8_t seed) {
    auto* bytes = static_cast<uint8_t*>(block);
    for (size_t index = 0; index < size; ++index) {
        bytes[index] = static_cast<uint8_t>(seed + index * 7);
    }
}

// A size of 0 holds any pattern, which the resize to nothing relies on.
bool Holds(const void* block, size_t size, uint8_t seed) {
    const auto* bytes = static_cast<const uint8_t*>(block);
    for (size_t index = 0; index < size; ++index) {
        if (bytes[index] != static_cast<uint8_t>(seed + index * 7)) {
            return false;
        }
    }
    return true;
}

// A pool for one test, terminated at its end; checks that MEMTERM leaves nothing behind.
class PoolExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Counted before MEMINIT, so that the pool's own segments are part of what MEMTERM has to
        // give back.
        liveBefore_ = krutil::LiveSegmentCount();
        pool_ = MEMINIT(0);
        ASSERT_NE(pool_, nullptr);
    }

    void TearDown() override {
        MEMTERM(pool_);
        EXPECT_EQ(krutil::LiveSegmentCount(), liveBefore_);
    }

    KRPOOL pool_ = nullptr;
    size_t liveBefore_ = 0;
};

TEST_F(PoolExportTest, SizesAndChunkSizes) {
    // The distance to the next block of a fresh pool is the chunk size: the size plus the
    // 4-byte header, rounded to the 16-byte alignment, at least 16.
    struct Case {
        uint32_t size;
        uintptr_t chunk;
    };

    // 12 + 4 is exactly 16, while 13 + 4 = 17 goes up to 32; likewise 28 fills 32 and 29 needs 48.
    const Case cases[] = {
        {0, 16}, {1, 16}, {8, 16}, {12, 16}, {13, 32}, {28, 32}, {29, 48}, {100, 112}, {300, 304},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        // Each size gets a new pool, because the distance equals the chunk size only while the two
        // blocks lie directly behind each other.
        KRPOOL pool = MEMINIT(0);
        ASSERT_NE(pool, nullptr);
        void* first = MEMALLOC(pool, c.size);
        void* second = MEMALLOC(pool, 1);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(Address(second) - Address(first), c.chunk);
        // MEMSIZE gives the size asked for, not the rounded chunk: 13, although the chunk has 32
        // bytes.
        EXPECT_EQ(MEMSIZE(pool, first), c.size);
        EXPECT_EQ(MEMSIZE(pool, second), 1u);
        MEMTERM(pool);
    }
}

TEST_F(PoolExportTest, OrdinaryAndOversizedThreshold) {
    // 65484 bytes make a chunk of 65488, the largest an ordinary segment serves; one byte more
    // gives an oversized segment, which MEMFREE hands back at once. Ordinary segments stay.
    struct Case {
        uint32_t size;
        bool oversized;
    };

    const Case cases[] = {{65484, false}, {65485, true}, {65490, true}, {1000000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        // Both counts are taken anew for each case, since the ordinary segment of the first case
        // stays in the pool.
        size_t live = krutil::LiveSegmentCount();
        size_t segments = krutil::PoolSegmentCount(pool_);
        void* block = MEMALLOC(pool_, c.size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(Address(block) % 16, 0u);
        EXPECT_EQ(MEMSIZE(pool_, block), c.size);
        Fill(block, c.size, 3);
        // Each case needs a segment of its own: the first finds no room for a chunk of 65488, and
        // an oversized block is never placed in an ordinary segment.
        EXPECT_EQ(krutil::PoolSegmentCount(pool_), segments + 1);
        MEMFREE(pool_, block);
        EXPECT_EQ(krutil::LiveSegmentCount(), c.oversized ? live : live + 1);
        EXPECT_EQ(krutil::PoolSegmentCount(pool_), c.oversized ? segments : segments + 1);
    }
}

TEST_F(PoolExportTest, FreedBlockIsReusedAtTheRover) {
    const uint32_t sizes[] = {0, 1, 100, 2000, 30000};
    for (uint32_t size : sizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        // The freed block lies between two in use, so it has no free neighbour to merge with and
        // its chunk is just the size asked for next.
        void* keep = MEMALLOC(pool_, size);
        void* freed = MEMALLOC(pool_, size);
        void* after = MEMALLOC(pool_, size);
        ASSERT_NE(keep, nullptr);
        ASSERT_NE(after, nullptr);
        MEMFREE(pool_, freed);
        EXPECT_EQ(MEMALLOC(pool_, size), freed);
    }
}

TEST_F(PoolExportTest, AdjacentFreeChunksAreMergedBeforeGrowing) {
    // The first segment's 480 bytes: four chunks of 112 and a free tail of 32. With all four
    // freed, 400 bytes fit only by merging all of them: the block comes back at the start.
    void* blocks[4];
    for (void*& block : blocks) {
        block = MEMALLOC(pool_, 100);
        ASSERT_NE(block, nullptr);
    }
    for (void* block : blocks) {
        MEMFREE(pool_, block);
    }
    // 400 + 4 is rounded to 416, which neither a chunk of 112 nor the tail of 32 can serve. The
    // four chunks and the tail make 480, of which 64 remain.
    void* merged = MEMALLOC(pool_, 400);
    EXPECT_EQ(merged, blocks[0]);
    // Still one segment: merging was tried before the pool grew.
    EXPECT_EQ(krutil::PoolSegmentCount(pool_), 1u);
    Fill(merged, 400, 9);
    // The rest of the merged space (64 bytes) is a free chunk again.
    EXPECT_EQ(Address(MEMALLOC(pool_, 40)), Address(blocks[0]) + 416);
    // The next chunk begins right behind the merged one, so this shows that its header did not
    // land in the 400 bytes.
    EXPECT_TRUE(Holds(merged, 400, 9));
}

TEST_F(PoolExportTest, FullSegmentGrowsAndThenChainsNewSegments) {
    std::vector<void*> blocks;
    for (int count = 0; count < 200; ++count) {
        void* block = MEMALLOC(pool_, 1000);
        ASSERT_NE(block, nullptr);
        // Each block has its own seed, 0 to 199, and is checked after the last allocation, so a
        // block placed over another would show.
        Fill(block, 1000, static_cast<uint8_t>(count));
        blocks.push_back(block);
    }
    // 200 KB cannot sit in one segment below 65490 bytes.
    EXPECT_GE(krutil::PoolSegmentCount(pool_), 4u);
    for (size_t index = 0; index < blocks.size(); ++index) {
        EXPECT_TRUE(Holds(blocks[index], 1000, static_cast<uint8_t>(index)));
    }
}

TEST_F(PoolExportTest, ResizeInPlaceOrByMovingKeepsTheData) {
    // Says what follows the block: nothing, a freed chunk or a chunk in use. This decides whether
    // it can grow where it is.
    enum class Neighbour { None, Free, InUse };

    struct Case {
        const char* name;
        uint32_t from;
        uint32_t to;
        Neighbour neighbour;
        bool sameAddress;
    };

    // A block of 100 has a chunk of 112 and its neighbour of 150 one of 160, together 272. Growing
    // to 200 needs 208 and fits; growing to 600 needs 608 and must move. 20 and 28 bytes both take
    // a chunk of 32.
    const Case cases[] = {
        {"shrink", 300, 20, Neighbour::InUse, true},
        {"shrink to nothing", 300, 0, Neighbour::InUse, true},
        {"same chunk", 20, 28, Neighbour::InUse, true},
        {"grow as last chunk", 476, 3000, Neighbour::None, true},  // 480: the whole segment
        {"grow into free neighbour", 100, 200, Neighbour::Free, true},
        {"grow past free neighbour", 100, 600, Neighbour::Free, false},
        {"grow before a block in use", 100, 200, Neighbour::InUse, false},
        {"grow to oversized", 100, 70000, Neighbour::InUse, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KRPOOL pool = MEMINIT(0);
        ASSERT_NE(pool, nullptr);
        void* block = MEMALLOC(pool, c.from);
        ASSERT_NE(block, nullptr);
        Fill(block, c.from, 5);
        if (c.neighbour != Neighbour::None) {
            void* next = MEMALLOC(pool, 150);
            // The guard stays in use behind the neighbour, so a freed neighbour cannot merge with
            // the rest of the segment and offer more room than the case means.
            void* guard = MEMALLOC(pool, 8);
            Fill(next, 150, 77);
            Fill(guard, 8, 88);
            if (c.neighbour == Neighbour::Free) {
                MEMFREE(pool, next);
            }
            // MEMRESIZE writes the new address into block, so the old one is kept for the
            // comparison.
            void* original = block;
            ASSERT_EQ(MEMRESIZE(pool, &block, c.to), 1);
            EXPECT_EQ(block == original, c.sameAddress);
            // A freed neighbour is not checked: its bytes may by then belong to the grown block.
            if (c.neighbour == Neighbour::InUse) {
                EXPECT_TRUE(Holds(next, 150, 77));
            }
            EXPECT_TRUE(Holds(guard, 8, 88));
        } else {
            void* original = block;
            ASSERT_EQ(MEMRESIZE(pool, &block, c.to), 1);
            EXPECT_EQ(block == original, c.sameAddress);
        }
        EXPECT_EQ(Address(block) % 16, 0u);
        EXPECT_EQ(MEMSIZE(pool, block), c.to);
        // After a resize the smaller of the two sizes must have survived; what growing added has
        // no defined contents here.
        EXPECT_TRUE(Holds(block, std::min(c.from, c.to), 5));
        Fill(block, c.to, 6);  // the whole new size is usable
        MEMTERM(pool);
    }
}

TEST_F(PoolExportTest, ResizeOfANullBlockFailsAndAllocatesNothing) {
    void* block = nullptr;
    size_t live = krutil::LiveSegmentCount();
    // The three calls cover a null block, a null block without a pool, and a missing place for the
    // block's address. None may fall back to a plain allocation.
    EXPECT_EQ(MEMRESIZE(pool_, &block, 100), 0);
    EXPECT_EQ(MEMRESIZE(nullptr, &block, 100), 0);
    EXPECT_EQ(MEMRESIZE(pool_, nullptr, 100), 0);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(krutil::LiveSegmentCount(), live);
    MEMFREE(pool_, nullptr);
    MEMFREE(nullptr, nullptr);
}

TEST_F(PoolExportTest, OversizedAndPoollessBlocksResizeWithTheirData) {
    struct Case {
        const char* name;
        bool poolless;
        uint32_t from;
        uint32_t to;
    };

    const Case cases[] = {
        {"oversized grows", false, 70000, 200000}, {"oversized shrinks", false, 70000, 10},
        {"poolless grows", true, 10, 100000},      {"poolless grows a little", true, 10, 20},
        {"poolless shrinks", true, 5000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null pool asks for a block that belongs to no pool; the later calls on the block must
        // pass null as well.
        KRPOOL pool = c.poolless ? nullptr : pool_;
        size_t live = krutil::LiveSegmentCount();
        void* block = MEMALLOC(pool, c.from);
        ASSERT_NE(block, nullptr);
        Fill(block, c.from, 1);
        void* original = block;
        ASSERT_EQ(MEMRESIZE(pool, &block, c.to), 1);
        // Shrinking must keep the address. Growing may or may not move the block, so nothing is
        // asked there.
        if (c.to < c.from) {
            EXPECT_EQ(block, original);
        }
        EXPECT_EQ(Address(block) % 16, 0u);
        EXPECT_EQ(MEMSIZE(pool, block), c.to);
        EXPECT_TRUE(Holds(block, std::min(c.from, c.to), 1));
        Fill(block, c.to, 2);
        MEMFREE(pool, block);
        // Oversized and poolless blocks give their segment back on MEMFREE, even one that has
        // shrunk from 70000 to 10 bytes.
        EXPECT_EQ(krutil::LiveSegmentCount(), live);
    }
}

// Runs without the fixture, because the pool must end in the middle of the test, with the poolless
// blocks still alive.
TEST(PoolExportLifeTest, TermFreesEverythingButPoollessBlocksSurvive) {
    size_t live = krutil::LiveSegmentCount();
    void* poolless = MEMALLOC(nullptr, 100);
    void* bigPoolless = MEMALLOC(nullptr, 100000);
    ASSERT_NE(poolless, nullptr);
    ASSERT_NE(bigPoolless, nullptr);
    Fill(poolless, 100, 11);
    Fill(bigPoolless, 100000, 12);

    KRPOOL pool = MEMINIT(0);
    ASSERT_NE(pool, nullptr);
    // 65485, 70000 and 300000 are oversized and the others ordinary, so MEMTERM has both kinds of
    // segment to free.
    for (uint32_t size : {10u, 70000u, 1000u, 65485u, 40000u, 300000u, 50000u}) {
        void* block = MEMALLOC(pool, size);
        ASSERT_NE(block, nullptr);
        Fill(block, size, 13);
    }
    EXPECT_GT(krutil::LiveSegmentCount(), live + 2);
    MEMTERM(pool);
    // The 2 are the segments of the two poolless blocks.
    EXPECT_EQ(krutil::LiveSegmentCount(), live + 2);

    EXPECT_TRUE(Holds(poolless, 100, 11));
    EXPECT_TRUE(Holds(bigPoolless, 100000, 12));
    EXPECT_EQ(MEMSIZE(nullptr, poolless), 100u);
    MEMFREE(nullptr, poolless);
    MEMFREE(nullptr, bigPoolless);
    EXPECT_EQ(krutil::LiveSegmentCount(), live);
}

TEST_F(PoolExportTest, ForeignAndRepeatedFreesAreIgnored) {
    void* first = MEMALLOC(pool_, 50);
    void* inPool = MEMALLOC(pool_, 8);
    void* poolless = MEMALLOC(nullptr, 50);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(inPool, nullptr);
    ASSERT_NE(poolless, nullptr);
    MEMFREE(nullptr, inPool);  // a pool block is not poolless
    MEMFREE(pool_, poolless);  // not in this pool
    MEMFREE(pool_, first);
    MEMFREE(pool_, first);  // already free: must not enter the free list twice
    void* again = MEMALLOC(pool_, 50);
    // Had the second free entered the chunk again, this allocation could return the same address
    // as the one before it and two owners would share the memory.
    void* other = MEMALLOC(pool_, 50);
    EXPECT_EQ(again, first);
    EXPECT_NE(other, first);
    EXPECT_NE(other, inPool);
    // The sizes show that the two frees with the wrong pool left both blocks as they were.
    EXPECT_EQ(MEMSIZE(pool_, inPool), 8u);
    EXPECT_EQ(MEMSIZE(nullptr, poolless), 50u);
    MEMFREE(nullptr, poolless);
}

TEST_F(PoolExportTest, ZeroedBlocksAndStringCopies) {
    void* dirty = MEMALLOC(pool_, 500);
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xAB, 500);
    MEMFREE(pool_, dirty);
    auto* zeroed = static_cast<uint8_t*>(MEMALLOCZ(pool_, 500));
    // The zeros prove something only if the block is the one filled with 0xAB, so another address
    // ends the test here.
    ASSERT_EQ(static_cast<void*>(zeroed), dirty);
    for (size_t index = 0; index < 500; ++index) {
        ASSERT_EQ(zeroed[index], 0) << index;
    }

    // With its terminator this takes 70001 bytes, so the copy goes into an oversized block; the
    // empty string still takes one byte.
    std::string longText(70000, 'x');
    for (const std::string& text : {std::string(), std::string("Kunde"), longText}) {
        char* copy = MEMALLOCSTR(pool_, text.c_str());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(std::string(copy), text);
        EXPECT_EQ(MEMSIZE(pool_, copy), text.size() + 1);
    }
    EXPECT_EQ(MEMALLOCSTR(pool_, nullptr), nullptr);
}

TEST(SharedBlockExportTest, AllocateResizeAndFree) {
    KRHGLOBAL handle = 0;
    auto* data = static_cast<char*>(MEMSHAREALLOCPTR(16, &handle));
    ASSERT_NE(data, nullptr);
    ASSERT_NE(handle, 0);
    // Fifteen characters and the terminator fill the 16 bytes exactly.
    std::memcpy(data, "shared block 16", 16);

    KRHGLOBAL second = 0;
    void* other = MEMSHAREALLOCPTR(8, &second);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(second, handle);

    void* pointer = data;
    KRHGLOBAL kept = handle;
    // The handle stays the same over a resize and is also the result. The data may move, so the
    // pointer has to be taken from the variable again.
    EXPECT_EQ(MEMSHARERESIZEPTR(&pointer, 4000, &handle), kept);
    EXPECT_EQ(handle, kept);
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(std::memcmp(pointer, "shared block 16", 16), 0);

    MEMSHAREFREELOCKED(handle);
    MEMSHAREFREELOCKED(second);
    MEMSHAREFREELOCKED(0);
    // Resizing a freed handle gives 0 and sets the pointer to null, so that the old address is not
    // used on. The copy shows that the handle variable is left alone.
    KRHGLOBAL gone = handle;
    EXPECT_EQ(MEMSHARERESIZEPTR(&pointer, 10, &gone), 0);
    EXPECT_EQ(gone, handle);
    EXPECT_EQ(pointer, nullptr);
}

// ---- temporary files ------------------------------------------------------------------

class TempFileExportTest : public platform::dos::DosTest {
protected:
    void SetUp() override {
        // The base fixture comes first here and last in TearDown, because closing the file still
        // has a spill file to delete.
        DosTest::SetUp();
        pool_ = MEMINIT(0);
        ASSERT_NE(pool_, nullptr);
        ASSERT_EQ(TMPOPEN(pool_, &file_), 0);
        ASSERT_NE(file_, nullptr);
    }

    void TearDown() override {
        // The file is closed before the pool it was opened in ends. A test that closes it early
        // sets file_ to null, which TMPCLOSE accepts.
        TMPCLOSE(file_);
        MEMTERM(pool_);
        DosTest::TearDown();
    }

    // Null until the file has spilled. The handle is the TempFile pointer, so it can be cast back
    // to ask the object.
    const char* SpillName() const {
        return reinterpret_cast<krutil::TempFile*>(file_)->SpillFileName();
    }

    bool SpillExists() const {
        const char* name = SpillName();
        uint16_t attributes = 0;
        return name != nullptr && platform::dos::GetAttributes(name, &attributes) == 0;
    }

    // Writes n bytes of pattern seed from offset in pieces of at most 60000.
    void WritePattern(uint32_t offset, uint32_t n, uint8_t seed) {
        std::vector<uint8_t> bytes(n);
        Fill(bytes.data(), n, seed);
        for (uint32_t done = 0; done < n;) {
            // The exports take a 16-bit length, so 100000 bytes go as 60000 and 40000. The ASSERT
            // below leaves just this helper, not the test that called it.
            auto piece = static_cast<uint16_t>(std::min<uint32_t>(n - done, 60000));
            ASSERT_EQ(TMPWRITE(file_, offset + done, bytes.data() + done, piece), 0);
            done += piece;
        }
    }

    // The pattern is counted from offset, so a check must begin where the matching WritePattern
    // began.
    bool ReadsPattern(uint32_t offset, uint32_t n, uint8_t seed) {
        std::vector<uint8_t> bytes(n);
        for (uint32_t done = 0; done < n;) {
            auto piece = static_cast<uint16_t>(std::min<uint32_t>(n - done, 60000));
            if (TMPREAD(file_, offset + done, bytes.data() + done, piece) != 0) {
                return false;
            }
            done += piece;
        }
        return Holds(bytes.data(), n, seed);
    }

    KRPOOL pool_ = nullptr;
    KRTEMPFILE file_ = nullptr;
};

TEST_F(TempFileExportTest, SmallDataStaysInMemoryAndLargeDataSpills) {
    // 32768 bytes are 16 pages of 2048 and still fit in memory; the 40000 further down need 20
    // pages, so some must go to the spill file.
    WritePattern(0, 32768, 1);
    EXPECT_EQ(SpillName(), nullptr);
    EXPECT_TRUE(ReadsPattern(0, 32768, 1));
    WritePattern(0, 40000, 2);
    EXPECT_TRUE(ReadsPattern(0, 40000, 2));
    EXPECT_TRUE(SpillExists());
    std::string name = SpillName();
    // Searching backwards from position 0 can match at the start only, so this tests the prefix.
    EXPECT_EQ(name.rfind("T:\\KR", 0), 0u) << name;
}

TEST_F(TempFileExportTest, ReadsBeyondTheSizeGiveMinus5) {
    WritePattern(0, 100, 3);

    struct Case {
        uint32_t offset;
        uint16_t length;
        int16_t result;
    };

    // A read that passes the end is refused as a whole, not shortened: 95 + 10 is 105 with 100
    // bytes there. Length 0 is allowed at the end, 100, but not behind it. In the last case offset
    // plus length no longer fits 32 bits.
    const Case cases[] = {
        {95, 10, -5},
        {95, 5, 0},
        {0, 100, 0},
        {100, 0, 0},
        {101, 0, -5},
        {0, 101, -5},
        {0xFFFFFFFFu, 0xFFFF, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
        // One byte more than the length, so that out[0] exists when the length is 0.
        std::vector<uint8_t> out(c.length + 1, 0xEE);
        EXPECT_EQ(TMPREAD(file_, c.offset, out.data(), c.length), c.result);
        if (c.result != 0) {
            EXPECT_EQ(out[0], 0xEE);  // nothing copied
        }
    }
}

TEST_F(TempFileExportTest, SizeDoesNotJumpWhenAPageSpills) {
    // Page 16 (set 0) holds 100 bytes and is evicted by pages 0 and 8 of the same set; the
    // bytes behind its end still lie beyond the size.
    WritePattern(0, 2048, 1);
    WritePattern(8 * 2048, 2048, 2);
    WritePattern(16 * 2048, 100, 3);
    WritePattern(0, 2048, 4);
    WritePattern(8 * 2048, 2048, 5);
    EXPECT_TRUE(SpillExists());
    uint8_t out[10];
    // The size is 32768 + 100 = 32868. If spilling counted the whole page it would become 34816,
    // and this read would return bytes nobody wrote.
    EXPECT_EQ(TMPREAD(file_, 16 * 2048 + 100, out, 10), -5);
    EXPECT_TRUE(ReadsPattern(16 * 2048, 100, 3));
}

TEST_F(TempFileExportTest, PagesNeverWrittenReadAsZeros) {
    // The write begins in page 48, so pages 0 to 47 have never been written, nor has the part of
    // page 48 before offset 100000.
    WritePattern(100000, 100, 7);
    std::vector<uint8_t> out(100000, 0xEE);
    ASSERT_EQ(TMPREAD(file_, 0, out.data(), 60000), 0);
    ASSERT_EQ(TMPREAD(file_, 60000, out.data() + 60000, 40000), 0);
    for (size_t index = 0; index < out.size(); ++index) {
        ASSERT_EQ(out[index], 0) << index;
    }
    // Writing into the gap must neither disturb the data behind it nor be hidden by the zeros read
    // before.
    WritePattern(0, 10, 8);
    EXPECT_TRUE(ReadsPattern(0, 10, 8));
    EXPECT_TRUE(ReadsPattern(100000, 100, 7));
}

TEST_F(TempFileExportTest, DataFarPast128MegabytesRoundTrips) {
    // 16-bit page numbers would take page 65535 for empty and fold page 65536 + k onto k.
    std::vector<uint32_t> offsets;
    // 65536, 65537 and 65543 would fold onto 0, 1 and 7, and 131071 onto 65535. The highest
    // offset, 131072 * 2048 = 2^28, still fits 32 bits.
    for (uint32_t page : {0u, 1u, 7u, 65535u, 65536u, 65537u, 65543u, 131071u, 131072u}) {
        offsets.push_back(page * 2048);
    }
    for (uint32_t index = 0; index < 1500; ++index) {
        offsets.push_back(index * 200003u + 1234u);  // scattered over 300 MB
    }
    // Everything is written before anything is read, so two pages taken for the same one would
    // show as a wrong pattern.
    for (size_t index = 0; index < offsets.size(); ++index) {
        WritePattern(offsets[index], 100, static_cast<uint8_t>(index));
    }
    for (size_t index = 0; index < offsets.size(); ++index) {
        SCOPED_TRACE(offsets[index]);
        EXPECT_TRUE(ReadsPattern(offsets[index], 100, static_cast<uint8_t>(index)));
    }
}

TEST_F(TempFileExportTest, TruncateEmptiesAndKeepsTheSpillFile) {
    WritePattern(0, 100000, 1);
    ASSERT_TRUE(SpillExists());
    // Copied as a string, so that the later comparison is with the name as it was before
    // truncating.
    std::string name = SpillName();
    EXPECT_EQ(TMPTRUNCATE(file_), 0);
    uint8_t out[10];
    // Even one byte at offset 0 now lies beyond the size.
    EXPECT_EQ(TMPREAD(file_, 0, out, 1), -5);
    EXPECT_TRUE(SpillExists());
    EXPECT_EQ(SpillName(), name);
    // Refilled, only what was written since shows: the rest is zeros, not the old contents.
    WritePattern(60000, 50000, 2);
    std::vector<uint8_t> before(60000, 0xEE);
    ASSERT_EQ(TMPREAD(file_, 0, before.data(), 60000), 0);
    for (size_t index = 0; index < before.size(); ++index) {
        ASSERT_EQ(before[index], 0) << index;
    }
    EXPECT_TRUE(ReadsPattern(60000, 50000, 2));
}

TEST_F(TempFileExportTest, LoseFocusKeepsTheFileAndCloseDeletesIt) {
    WritePattern(0, 100000, 9);
    ASSERT_TRUE(SpillExists());
    auto* file = reinterpret_cast<krutil::TempFile*>(file_);
    EXPECT_TRUE(file->HasOpenDescriptor());
    EXPECT_EQ(TMPLOSEFOCUS(file_), 0);
    EXPECT_FALSE(file->HasOpenDescriptor());
    EXPECT_TRUE(SpillExists());
    EXPECT_EQ(TMPLOSEFOCUS(file_), 0);  // nothing open: nothing to do
    // Reading needs pages from the spill file, so the file is opened again without any call by the
    // user of the handle.
    EXPECT_TRUE(ReadsPattern(0, 100000, 9));
    EXPECT_TRUE(file->HasOpenDescriptor());

    // The name is copied first, because the object that holds it is gone after TMPCLOSE.
    std::string name = SpillName();
    TMPCLOSE(file_);
    file_ = nullptr;
    uint16_t attributes = 0;
    EXPECT_EQ(platform::dos::GetAttributes(name.c_str(), &attributes),
              platform::dos::kErrFileNotFound);
}

TEST_F(TempFileExportTest, FileFailuresGiveMinus3) {
    using platform::dos::FaultOp;
    // Sets when the fault strikes: while the spill file is first made and written, on a read from
    // it, or on opening it again after TMPLOSEFOCUS.
    enum class Step { FirstSpill, ReadBack, ReopenAfterLoseFocus };

    struct Case {
        const char* name;
        Step step;
        FaultOp op;
    };

    const Case cases[] = {
        {"spill file cannot be made", Step::FirstSpill, FaultOp::Create},
        {"spill file cannot be written", Step::FirstSpill, FaultOp::Write},
        {"spill file cannot be read", Step::ReadBack, FaultOp::Read},
        {"spill file cannot be positioned", Step::ReadBack, FaultOp::Seek},
        {"spill file cannot be reopened", Step::ReopenAfterLoseFocus, FaultOp::Open},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens its own file, so it starts without a spill file and the create fault has
        // something to hit.
        KRTEMPFILE file = nullptr;
        ASSERT_EQ(TMPOPEN(pool_, &file), 0);
        std::vector<uint8_t> data(40000);
        Fill(data.data(), data.size(), 4);
        std::vector<uint8_t> out(40000);
        if (c.step == Step::FirstSpill) {
            // These 32768 bytes stay in memory; the 7232 that follow force the first spill and so
            // meet the fault.
            ASSERT_EQ(TMPWRITE(file, 0, data.data(), 32768), 0);
            platform::dos::InjectFault(c.op, 1, platform::dos::kErrAccessDenied);
            EXPECT_EQ(TMPWRITE(file, 32768, data.data() + 32768, 7232), -3);
            platform::dos::ClearFaults();
            // What was written before the failure is still there.
            ASSERT_EQ(TMPREAD(file, 0, out.data(), 32768), 0);
            EXPECT_EQ(std::memcmp(out.data(), data.data(), 32768), 0);
        } else {
            ASSERT_EQ(TMPWRITE(file, 0, data.data(), 40000), 0);
            if (c.step == Step::ReopenAfterLoseFocus) {
                // Closes the descriptor, so that the next read has to open the file and runs into
                // the fault.
                ASSERT_EQ(TMPLOSEFOCUS(file), 0);
            }
            platform::dos::InjectFault(c.op, 1, platform::dos::kErrAccessDenied);
            // 40000 bytes are more than memory holds, so this read cannot be served without the
            // spill file.
            EXPECT_EQ(TMPREAD(file, 0, out.data(), 40000), -3);
            platform::dos::ClearFaults();
            // The failure lost nothing: the next try reads everything.
            ASSERT_EQ(TMPREAD(file, 0, out.data(), 40000), 0);
            EXPECT_EQ(out, data);
        }
        TMPCLOSE(file);
    }
}

TEST_F(TempFileExportTest, FailedCloseOnLoseFocusGivesItsMessageNumber) {
    struct Case {
        uint16_t dosError;
        int16_t message;
    };

    const Case cases[] = {{6, 1507}, {5, 1508}, {31, 30041}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dosError);
        // Written again in each round, so that the spill file is in use and TMPLOSEFOCUS has a
        // descriptor to close.
        WritePattern(0, 40000, 1);
        platform::dos::InjectFault(platform::dos::FaultOp::Close, 1, c.dosError);
        EXPECT_EQ(TMPLOSEFOCUS(file_), c.message);
        platform::dos::ClearFaults();
        // The descriptor counts as gone even though closing failed; the read after it opens the
        // file anew and finds the data complete.
        EXPECT_FALSE(reinterpret_cast<krutil::TempFile*>(file_)->HasOpenDescriptor());
        EXPECT_TRUE(ReadsPattern(0, 40000, 1));
    }
}

TEST(TempFileExportNullTest, NullArgumentsAreRefused) {
    EXPECT_EQ(TMPOPEN(nullptr, nullptr), -3);
    // A valid byte is passed, so the refusals can come from the null handle alone.
    uint8_t byte = 0;
    EXPECT_EQ(TMPWRITE(nullptr, 0, &byte, 1), -3);
    EXPECT_EQ(TMPREAD(nullptr, 0, &byte, 1), -3);
    EXPECT_EQ(TMPLOSEFOCUS(nullptr), 0);
    EXPECT_EQ(TMPTRUNCATE(nullptr), 0);
    TMPCLOSE(nullptr);
}

}  // namespace
