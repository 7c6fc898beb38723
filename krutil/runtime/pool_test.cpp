// Pools under a long random mix of allocations, frees and resizes checked against a model
// (no block overlaps another, contents and sizes survive, every block aligned), the
// std::pmr adapter and the pool owner.
#include "krutil/runtime/pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace krutil {
namespace {

// Model of one live allocation. Its expected bytes follow from seed, so they can be checked
// without keeping a copy.
struct LiveBlock {
    void* block;
    size_t size;
    uint8_t seed;
};

// Fills the block with seed, seed + 1 and so on, wrapping at 256: seed 250 and size 8 give 250 to
// 255, then 0 and 1.
void Stamp(const LiveBlock& live) {
    auto* bytes = static_cast<uint8_t*>(live.block);
    for (size_t index = 0; index < live.size; ++index) {
        bytes[index] = static_cast<uint8_t>(live.seed + index);
    }
}

// Recomputes what Stamp wrote and compares. upTo is separate from live.size because a shrink keeps
// only the first bytes; it must not exceed the block's present size.
bool Intact(const LiveBlock& live, size_t upTo) {
    const auto* bytes = static_cast<const uint8_t*>(live.block);
    for (size_t index = 0; index < upTo; ++index) {
        if (bytes[index] != static_cast<uint8_t>(live.seed + index)) {
            return false;
        }
    }
    return true;
}

// Mostly small sizes, some near the ordinary limit, a few oversized.
size_t RandomSize(std::mt19937& random) {
    int kind = std::uniform_int_distribution<int>(0, 99)(random);
    if (kind < 70) {
        return std::uniform_int_distribution<size_t>(0, 200)(random);
    }
    if (kind < 92) {
        return std::uniform_int_distribution<size_t>(200, 8000)(random);
    }
    if (kind < 97) {
        // This range straddles kOrdinaryLimit: 65484 bytes need a chunk of 65488, still ordinary,
        // while 65485 need one above 65490 and so a segment of their own.
        return std::uniform_int_distribution<size_t>(60000, 65500)(random);
    }
    return std::uniform_int_distribution<size_t>(65500, 300000)(random);
}

// About half of the steps allocate, three in ten free and two in ten resize, so the number of live
// blocks tends to grow. The fixed seeds make a failing run repeatable.
TEST(PoolTest, RandomOperationsKeepEveryBlockIntactAndAligned) {
    struct Case {
        const char* name;
        bool poolless;
        uint32_t seed;
    };

    const Case cases[] = {
        {"pool", false, 1}, {"pool, other seed", false, 2}, {"poolless", true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t liveBefore = LiveSegmentCount();
        KRPOOL pool = c.poolless ? nullptr : MemInit();
        ASSERT_TRUE(c.poolless || pool != nullptr);
        std::mt19937 random(c.seed);
        std::vector<LiveBlock> blocks;
        uint8_t nextSeed = 0;
        for (int step = 0; step < 4000; ++step) {
            int op = std::uniform_int_distribution<int>(0, 9)(random);
            // With no live block every draw becomes an allocation; otherwise blocks.size() - 1
            // below would wrap round to a huge index.
            if (op < 5 || blocks.empty()) {
                LiveBlock live{nullptr, RandomSize(random), nextSeed++};
                live.block = MemAlloc(pool, live.size);
                ASSERT_NE(live.block, nullptr);
                Stamp(live);
                blocks.push_back(live);
            } else {
                size_t index = std::uniform_int_distribution<size_t>(0, blocks.size() - 1)(random);
                LiveBlock& live = blocks[index];
                ASSERT_TRUE(Intact(live, live.size)) << "step " << step;
                if (op < 8) {
                    MemFree(pool, live.block);
                    // live refers to this very slot, so its block must be freed before the last
                    // entry is copied over it. The order of blocks has no meaning, which lets the
                    // last entry fill the gap.
                    blocks[index] = blocks.back();
                    blocks.pop_back();
                } else {
                    size_t size = RandomSize(random);
                    // A move updates live.block at once, while live.size and live.seed still
                    // describe the old contents for the check that follows: from 300 bytes to 120,
                    // the first 120 must survive.
                    ASSERT_TRUE(MemResize(pool, &live.block, size));
                    ASSERT_TRUE(Intact(live, std::min(size, live.size))) << "step " << step;
                    live.size = size;
                    live.seed = nextSeed++;
                    Stamp(live);
                }
            }
            if (!blocks.empty()) {
                const LiveBlock& touched = blocks.back();
                ASSERT_EQ(reinterpret_cast<uintptr_t>(touched.block) % kPoolAlignment, 0u);
                ASSERT_EQ(MemSize(touched.block), touched.size);
            }
        }
        // Every block still holds its own stamp: none was handed out twice or overlapped.
        std::map<uintptr_t, size_t> byAddress;
        for (const LiveBlock& live : blocks) {
            EXPECT_TRUE(Intact(live, live.size));
            EXPECT_EQ(MemSize(live.block), live.size);
            byAddress[reinterpret_cast<uintptr_t>(live.block)] = live.size;
        }
        uintptr_t end = 0;
        for (const auto& [address, size] : byAddress) {
            EXPECT_GE(address, end);
            end = address + size;
        }
        // MemTerm leaves poolless blocks alone, so they go one by one. The pool is terminated with
        // its blocks still live, so the count below also checks that MemTerm releases them all.
        if (c.poolless) {
            for (const LiveBlock& live : blocks) {
                MemFree(nullptr, live.block);
            }
        } else {
            MemTerm(pool);
        }
        EXPECT_EQ(LiveSegmentCount(), liveBefore);
    }
}

TEST(PoolTest, SpaceFreedInAnEarlierSegmentIsUsedBeforeANewOne) {
    KRPOOL pool = MemInit();
    ASSERT_NE(pool, nullptr);
    std::vector<void*> blocks;
    while (PoolSegmentCount(pool) < 12) {
        blocks.push_back(MemAlloc(pool, 1000));
        ASSERT_NE(blocks.back(), nullptr);
    }
    void* oversized = MemAlloc(pool, 200000);  // a segment of its own, never searched
    ASSERT_NE(oversized, nullptr);
    const size_t segments = PoolSegmentCount(pool);
    // A block of an early segment goes; its place is taken again before the pool grows,
    // although the search starts at the segment that served last.
    void* early = blocks[1];
    MemFree(pool, early);
    bool reused = false;
    // Other segments may have room left, so the freed place need not go to the first allocation;
    // it only has to be taken before the segment count changes.
    while (PoolSegmentCount(pool) == segments) {
        void* block = MemAlloc(pool, 1000);
        ASSERT_NE(block, nullptr);
        reused = reused || block == early;
    }
    EXPECT_TRUE(reused);
    EXPECT_EQ(PoolSegmentCount(pool), segments + 1);
    MemFree(pool, oversized);
    EXPECT_EQ(PoolSegmentCount(pool), segments);
    MemTerm(pool);
}

TEST(PoolTest, PmrContainersLiveInThePool) {
    size_t liveBefore = LiveSegmentCount();
    {
        ScopedPool pool;  // declared first: the containers go before the pool
        ASSERT_NE(pool.get(), nullptr);
        PoolResource resource(pool.get());
        std::pmr::vector<std::pmr::string> names(&resource);
        for (int index = 0; index < 2000; ++index) {
            // The vector hands its resource to each string it constructs, so the characters, like
            // the vector's own array, come from the pool; the temporary std::string does not.
            names.emplace_back("a name long enough to leave the small buffer " +
                               std::to_string(index));
        }
        EXPECT_EQ(names[1234], "a name long enough to leave the small buffer 1234");
        EXPECT_GT(PoolSegmentCount(pool.get()), 1u);
        std::pmr::vector<long double> numbers(&resource);
        numbers.assign(100, 1.5L);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(numbers.data()) % alignof(long double), 0u);
        EXPECT_TRUE(resource.is_equal(PoolResource(pool.get())));
        EXPECT_FALSE(resource.is_equal(*std::pmr::new_delete_resource()));
    }
    EXPECT_EQ(LiveSegmentCount(), liveBefore);
}

TEST(PoolTest, PmrRefusesOverAlignedRequests) {
    ScopedPool pool;
    PoolResource resource(pool.get());
    EXPECT_THROW((void)resource.allocate(64, 2 * kPoolAlignment), std::bad_alloc);
    void* block = resource.allocate(64, kPoolAlignment);
    EXPECT_EQ(MemSize(block), 64u);
    resource.deallocate(block, 64, kPoolAlignment);
}

TEST(PoolTest, ScopedPoolMovesOwnership) {
    size_t liveBefore = LiveSegmentCount();
    {
        ScopedPool first;
        // 100000 bytes exceed kOrdinaryLimit, so this pool has two segments. That count identifies
        // it after both moves, since the pool third starts with has one.
        ASSERT_NE(MemAlloc(first.get(), 100000), nullptr);
        ScopedPool second(std::move(first));
        EXPECT_EQ(first.get(), nullptr);
        ScopedPool third;
        // third already owns a pool, which the assignment must terminate; if it were merely
        // dropped, the final segment count would be too high.
        third = std::move(second);
        EXPECT_EQ(PoolSegmentCount(third.get()), 2u);
        // The temporary is destroyed at the end of this statement. The pool outlives it because
        // ownership was given up, and so has to be terminated by hand.
        KRPOOL released = ScopedPool().release();
        MemTerm(released);
    }
    EXPECT_EQ(LiveSegmentCount(), liveBefore);
}

}  // namespace
}  // namespace krutil

namespace krutil {
namespace {

// Makes allocations fail while it lives, after `calls` more have succeeded.
class AllocationFailure {
public:
    explicit AllocationFailure(long calls) { FailAllocationsForTesting(calls); }

    // Runs even when a failed ASSERT leaves the test early, so the failures do not spill over into
    // later tests.
    ~AllocationFailure() { FailAllocationsForTesting(-1); }

    AllocationFailure(const AllocationFailure&) = delete;
    AllocationFailure& operator=(const AllocationFailure&) = delete;
};

TEST(PoolTest, LackingMemoryGivesNullAndCreatesNothing) {
    {
        AllocationFailure failing(0);
        EXPECT_EQ(MemInit(), nullptr);
    }
    ScopedPool pool;
    ASSERT_NE(pool.get(), nullptr);
    const size_t segments = LiveSegmentCount();

    struct Case {
        const char* name;
        KRPOOL pool;
        size_t size;
    };

    // 24 bytes would fit in the pool's first segment, so the pooled case shows that a call fails
    // even when no new segment is needed.
    const Case cases[] = {
        {"pooled", pool.get(), 24},
        {"poolless", nullptr, 24},
        {"oversized", pool.get(), 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AllocationFailure failing(0);
        EXPECT_EQ(MemAlloc(c.pool, c.size), nullptr);
        EXPECT_EQ(MemAllocZeroed(c.pool, c.size), nullptr);
        EXPECT_EQ(MemAllocString(c.pool, "text"), nullptr);
        EXPECT_EQ(LiveSegmentCount(), segments);
    }
    EXPECT_EQ(PoolSegmentCount(pool.get()), 1u);
}

TEST(PoolTest, AFailedResizeKeepsTheBlockItsDataAndThePointer) {
    struct Case {
        const char* name;
        bool pooled;
        size_t from;
        size_t to;
    };

    // With a kPoolAlignment of 16, 100 bytes take a chunk of 112 and the 16 behind them one of 32,
    // which leaves 336 of the first segment's 480. 400 bytes need 416, so the block cannot stay in
    // that space.
    const Case cases[] = {
        {"ordinary block that must move", true, 100, 400},
        {"oversized block", true, 70000, 200000},
        {"poolless block", false, 100, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedPool pool;
        KRPOOL owner = c.pooled ? pool.get() : nullptr;
        void* block = MemAlloc(owner, c.from);
        ASSERT_NE(block, nullptr);
        void* behind = c.pooled ? MemAlloc(owner, 16) : nullptr;  // so that it cannot grow
        const LiveBlock live{block, c.from, 11};
        Stamp(live);
        void* pointer = block;
        {
            AllocationFailure failing(0);
            EXPECT_FALSE(MemResize(owner, &pointer, c.to));
        }
        EXPECT_EQ(pointer, block);
        EXPECT_EQ(MemSize(pointer), c.from);
        EXPECT_TRUE(Intact(live, c.from));
        // The block is still a live block of its pool: it resizes and frees normally.
        EXPECT_TRUE(MemResize(owner, &pointer, c.to));
        // The resize may have changed the address, so the old seed is checked at the new one, and
        // only over the c.from bytes that were stamped.
        EXPECT_TRUE(Intact(LiveBlock{pointer, c.from, 11}, c.from));
        MemFree(owner, pointer);
        MemFree(owner, behind);
    }
}

}  // namespace
}  // namespace krutil
