// Memory pools and shareable blocks.
//
// Segment layout: a Segment header, then the chunk space from kChunkSpaceOffset to `total`.
// An ordinary segment is allocated once with room for the largest total it may ever reach,
// so that growing it only moves `total` and no block ever moves. Oversized and poolless
// segments hold exactly one chunk and are reallocated (moving their block) when it grows.
#include "krutil/runtime/pool.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>

#include "common/assert.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KR_POOL_POISON(address, length)   ASAN_POISON_MEMORY_REGION(address, length)
#define KR_POOL_UNPOISON(address, length) ASAN_UNPOISON_MEMORY_REGION(address, length)
#else
#define KR_POOL_POISON(address, length)   ((void)(address), (void)(length))
#define KR_POOL_UNPOISON(address, length) ((void)(address), (void)(length))
#endif

namespace krutil {
namespace {

constexpr uint16_t kFlagOversized = 0x01;
constexpr uint16_t kFlagPoolless = 0x02;

// Chunk header word: bits 0-23 chunk size, 24-30 slack (chunk size minus the size asked
// for, while in use), bit 31 in use. The chunk of an oversized or poolless segment is marked
// in use with size 0; its sizes live in the segment header, which lies directly before it.
constexpr uint32_t kSizeMask = 0x00FFFFFF;
constexpr uint32_t kSlackShift = 24;
constexpr uint32_t kSlackMask = 0x7F;
constexpr uint32_t kInUse = 0x80000000u;
// Free-list links follow the header of a free chunk: next, then previous, as segment offsets
// (0 = none; offset 0 is the segment header, never a chunk).
constexpr size_t kLinksEnd = kChunkHeaderSize + 8;

struct Segment {
    Segment* next;
    Segment* prev;
    size_t total;      // end of the chunk space in use (offset from the segment start)
    size_t capacity;   // bytes allocated for the segment
    size_t requested;  // oversized and poolless: the size asked for
    // Smallest chunk size a search of this segment failed to find since its free space last
    // grew (a free, a growth, a split-off tail); a search for as much or more would find
    // nothing again and change nothing, so it is skipped. SIZE_MAX: none failed.
    size_t failedSize;
    uint32_t freeHead;
    uint32_t rover;
    uint16_t flags;
    // Kept in the pool's first segment only: the ordinary segment that served the last
    // ordinary request (searches start there and wrap around), and the ordinary segment added
    // last (new ones follow it). Ordinary segments live until the pool ends, so neither
    // pointer can dangle. Null: the first segment itself.
    Segment* hint;
    Segment* lastOrdinary;
};

constexpr size_t RoundUp(size_t value, size_t unit) {
    return (value + unit - 1) / unit * unit;
}

// The first chunk starts here: its block (behind the header) is aligned.
constexpr size_t kChunkSpaceOffset =
    RoundUp(sizeof(Segment) + kChunkHeaderSize, kPoolAlignment) - kChunkHeaderSize;
// Largest total an ordinary segment reaches by growing: below the limit, on the chunk grid.
constexpr size_t kGrowthCap =
    (kOrdinaryLimit - 1) - ((kOrdinaryLimit - 1 - kChunkSpaceOffset) % kPoolAlignment);
// Largest chunk an ordinary segment serves (chunk sizes are multiples of the alignment).
constexpr size_t kLargestOrdinaryChunk = kOrdinaryLimit / kPoolAlignment * kPoolAlignment;
// Room reserved for an ordinary segment: its largest possible total.
constexpr size_t kOrdinaryCapacity =
    std::max(kChunkSpaceOffset + kLargestOrdinaryChunk, kGrowthCap);

static_assert(kMinChunkSize >= kLinksEnd && kMinChunkSize % kPoolAlignment == 0);
static_assert(kFirstChunkSpace % kPoolAlignment == 0);
static_assert(kLargestOrdinaryChunk <= kSizeMask);
// The largest slack (a chunk not split, then shrunk in place) must fit its 7 bits.
static_assert(2 * kMinChunkSize + kChunkHeaderSize + kPoolAlignment <= kSlackMask);

std::atomic<size_t> gLiveSegments{0};
// Calls of MemInit and MemAlloc left before they fail (tests); negative: never.
std::atomic<long> gAllocationsLeft{-1};

// False when a test has made this allocation fail.
bool AllocationAllowed() {
    long left = gAllocationsLeft.load(std::memory_order_relaxed);
    if (left < 0) {
        return true;
    }
    if (left == 0) {
        return false;
    }
    gAllocationsLeft.store(left - 1, std::memory_order_relaxed);
    return true;
}

char* Base(Segment* segment) {
    return reinterpret_cast<char*>(segment);
}

uint32_t Load32(const char* address) {
    uint32_t value;
    std::memcpy(&value, address, sizeof value);
    return value;
}

void Store32(char* address, uint32_t value) {
    std::memcpy(address, &value, sizeof value);
}

uint32_t Header(Segment* segment, size_t chunk) {
    return Load32(Base(segment) + chunk);
}

void SetHeader(Segment* segment, size_t chunk, uint32_t word) {
    Store32(Base(segment) + chunk, word);
}

size_t ChunkSize(Segment* segment, size_t chunk) {
    return Header(segment, chunk) & kSizeMask;
}

bool IsFree(Segment* segment, size_t chunk) {
    return (Header(segment, chunk) & kInUse) == 0;
}

uint32_t NextFree(Segment* segment, size_t chunk) {
    return Load32(Base(segment) + chunk + kChunkHeaderSize);
}

uint32_t PrevFree(Segment* segment, size_t chunk) {
    return Load32(Base(segment) + chunk + kChunkHeaderSize + 4);
}

void SetNextFree(Segment* segment, size_t chunk, uint32_t next) {
    Store32(Base(segment) + chunk + kChunkHeaderSize, next);
}

void SetPrevFree(Segment* segment, size_t chunk, uint32_t prev) {
    Store32(Base(segment) + chunk + kChunkHeaderSize + 4, prev);
}

// Makes the header and links of a chunk about to become free writable, and its body (which
// no caller may touch) poisoned.
void PoisonFreeChunk(Segment* segment, size_t chunk, size_t size) {
    KR_POOL_UNPOISON(Base(segment) + chunk, kLinksEnd);
    KR_POOL_POISON(Base(segment) + chunk + kLinksEnd, size - kLinksEnd);
}

// Makes the caller's bytes of an in-use chunk usable and its slack poisoned.
void UnpoisonBlock(Segment* segment, size_t chunk, size_t size, size_t requested) {
    char* block = Base(segment) + chunk + kChunkHeaderSize;
    KR_POOL_UNPOISON(block, requested);
    KR_POOL_POISON(block + requested, size - kChunkHeaderSize - requested);
}

// A free chunk of size bytes at chunk (not yet in the free list).
void MakeFreeChunk(Segment* segment, size_t chunk, size_t size) {
    PoisonFreeChunk(segment, chunk, size);
    SetHeader(segment, chunk, static_cast<uint32_t>(size));
}

void PushFree(Segment* segment, size_t chunk) {
    segment->failedSize = std::numeric_limits<size_t>::max();
    SetNextFree(segment, chunk, segment->freeHead);
    SetPrevFree(segment, chunk, 0);
    if (segment->freeHead != 0) {
        SetPrevFree(segment, segment->freeHead, static_cast<uint32_t>(chunk));
    }
    segment->freeHead = static_cast<uint32_t>(chunk);
}

void UnlinkFree(Segment* segment, size_t chunk) {
    uint32_t next = NextFree(segment, chunk);
    uint32_t prev = PrevFree(segment, chunk);
    if (prev != 0) {
        SetNextFree(segment, prev, next);
    } else {
        segment->freeHead = next;
    }
    if (next != 0) {
        SetPrevFree(segment, next, prev);
    }
}

// Puts replacement (a free chunk not in the list) in chunk's place in the free list.
void ReplaceFree(Segment* segment, size_t chunk, size_t replacement) {
    uint32_t next = NextFree(segment, chunk);
    uint32_t prev = PrevFree(segment, chunk);
    SetNextFree(segment, replacement, next);
    SetPrevFree(segment, replacement, prev);
    if (prev != 0) {
        SetNextFree(segment, prev, static_cast<uint32_t>(replacement));
    } else {
        segment->freeHead = static_cast<uint32_t>(replacement);
    }
    if (next != 0) {
        SetPrevFree(segment, next, static_cast<uint32_t>(replacement));
    }
}

bool IsLast(Segment* segment, size_t chunk) {
    return chunk + ChunkSize(segment, chunk) >= segment->total;
}

bool IsSingleBlock(const Segment* segment) {
    return (segment->flags & (kFlagOversized | kFlagPoolless)) != 0;
}

Segment* NewOrdinarySegment(size_t chunkSpace) {
    chunkSpace = std::max(chunkSpace, kFirstChunkSpace);
    size_t capacity = std::max(kOrdinaryCapacity, kChunkSpaceOffset + chunkSpace);
    void* memory = std::aligned_alloc(kPoolAlignment, RoundUp(capacity, kPoolAlignment));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* segment = new (memory) Segment{};
    segment->failedSize = std::numeric_limits<size_t>::max();
    segment->capacity = capacity;
    segment->total = kChunkSpaceOffset + chunkSpace;
    // Everything beyond the first chunk's links is out of bounds until handed out.
    KR_POOL_POISON(Base(segment) + kChunkSpaceOffset + kLinksEnd,
                   capacity - kChunkSpaceOffset - kLinksEnd);
    MakeFreeChunk(segment, kChunkSpaceOffset, chunkSpace);
    PushFree(segment, kChunkSpaceOffset);
    segment->rover = segment->freeHead;
    ++gLiveSegments;
    return segment;
}

// A segment holding one block of size bytes in a chunk of chunkSize bytes.
Segment* NewSingleBlockSegment(size_t chunkSize, size_t size, uint16_t flags) {
    if (chunkSize > std::numeric_limits<size_t>::max() - kChunkSpaceOffset - kPoolAlignment) {
        return nullptr;
    }
    size_t capacity = kChunkSpaceOffset + chunkSize;
    void* memory = std::aligned_alloc(kPoolAlignment, RoundUp(capacity, kPoolAlignment));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* segment = new (memory) Segment{};
    segment->failedSize = std::numeric_limits<size_t>::max();
    segment->capacity = capacity;
    segment->total = capacity;
    segment->requested = size;
    segment->flags = flags;
    SetHeader(segment, kChunkSpaceOffset, kInUse);
    ++gLiveSegments;
    return segment;
}

void FreeSegment(Segment* segment) {
    std::free(segment);
    --gLiveSegments;
}

// Links segment into the chain behind after.
void LinkBehind(Segment* after, Segment* segment) {
    segment->prev = after;
    segment->next = after->next;
    if (after->next != nullptr) {
        after->next->prev = segment;
    }
    after->next = segment;
}

void Unlink(Segment* segment) {
    if (segment->prev != nullptr) {
        segment->prev->next = segment->next;
    }
    if (segment->next != nullptr) {
        segment->next->prev = segment->prev;
    }
}

void* BlockOf(Segment* segment, size_t chunk) {
    return Base(segment) + chunk + kChunkHeaderSize;
}

// Hands out chunk (free, in the list, at least n bytes) for a request of size bytes: the
// tail beyond n becomes a free chunk in its place if it is big enough, else the whole chunk
// goes and the rover moves on.
void* Take(Segment* segment, size_t chunk, size_t n, size_t size) {
    size_t chunkSize = ChunkSize(segment, chunk);
    if (chunkSize >= n + kMinChunkSize) {
        size_t tail = chunk + n;
        MakeFreeChunk(segment, tail, chunkSize - n);
        ReplaceFree(segment, chunk, tail);
        segment->rover = static_cast<uint32_t>(tail);
        chunkSize = n;
    } else {
        segment->rover = NextFree(segment, chunk);
        UnlinkFree(segment, chunk);
    }
    UnpoisonBlock(segment, chunk, chunkSize, size);
    SetHeader(segment, chunk,
              static_cast<uint32_t>(chunkSize) |
                  (static_cast<uint32_t>(chunkSize - size) << kSlackShift) | kInUse);
    return BlockOf(segment, chunk);
}

// The free chunk that follows another in the list, wrapping from its end to the head.
uint32_t Successor(Segment* segment, size_t chunk) {
    uint32_t next = NextFree(segment, chunk);
    return next != 0 ? next : segment->freeHead;
}

// Searches segment from its rover for a free chunk of at least n bytes, merging free
// neighbours into a chunk found too small. 0 when nothing fits.
size_t Search(Segment* segment, size_t n) {
    if (segment->rover == 0) {
        return 0;
    }
    size_t start = segment->rover;
    size_t cur = start;
    for (;;) {
        if (ChunkSize(segment, cur) >= n) {
            return cur;
        }
        size_t behind = cur + ChunkSize(segment, cur);
        if (behind < segment->total && IsFree(segment, behind)) {
            if (start == behind) {
                start = NextFree(segment, behind);  // 0: the head, once behind is unlinked
            }
            UnlinkFree(segment, behind);
            if (start == 0) {
                start = segment->freeHead;
            }
            if (segment->rover == behind) {
                segment->rover = segment->freeHead;
            }
            SetHeader(segment, cur,
                      static_cast<uint32_t>(ChunkSize(segment, cur) + ChunkSize(segment, behind)));
            continue;
        }
        cur = Successor(segment, cur);
        if (cur == start) {
            return ChunkSize(segment, cur) >= n ? cur : 0;
        }
    }
}

// Grows an ordinary segment by at least need bytes: the new space becomes one free chunk at
// the head of the free list, with the rover on it. Requires: total + need < kOrdinaryLimit.
void Grow(Segment* segment, size_t need) {
    size_t oldTotal = segment->total;
    size_t newTotal;
    if (need < kGrowthStep) {
        newTotal = std::min(oldTotal + kGrowthStep, kGrowthCap);
    } else {
        newTotal = oldTotal + RoundUp(need, kPoolAlignment);
    }
    MakeFreeChunk(segment, oldTotal, newTotal - oldTotal);
    PushFree(segment, oldTotal);
    segment->rover = static_cast<uint32_t>(oldTotal);
    segment->total = newTotal;
}

Segment* AsSegment(KRPOOL pool) {
    return reinterpret_cast<Segment*>(pool);
}

// The single-block segment a block was handed out from, or nullptr when block is not one.
Segment* SingleBlockSegmentOf(const void* block) {
    const char* address = static_cast<const char*>(block);
    uint32_t header = Load32(address - kChunkHeaderSize);
    if (header != kInUse) {
        return nullptr;
    }
    return reinterpret_cast<Segment*>(const_cast<char*>(address) - kChunkHeaderSize -
                                      kChunkSpaceOffset);
}

// The segment of pool's chain (or, pool null, the poolless segment) holding block.
Segment* FindSegment(KRPOOL pool, const void* block) {
    if (pool == nullptr) {
        Segment* segment = SingleBlockSegmentOf(block);
        return segment != nullptr && (segment->flags & kFlagPoolless) != 0 ? segment : nullptr;
    }
    auto address = reinterpret_cast<uintptr_t>(block);
    for (Segment* segment = AsSegment(pool); segment != nullptr; segment = segment->next) {
        auto base = reinterpret_cast<uintptr_t>(segment);
        if (address >= base + kChunkSpaceOffset + kChunkHeaderSize &&
            address < base + segment->total) {
            if (IsSingleBlock(segment) && address != base + kChunkSpaceOffset + kChunkHeaderSize) {
                return nullptr;
            }
            return segment;
        }
    }
    return nullptr;
}

size_t ChunkOf(Segment* segment, const void* block) {
    return static_cast<size_t>(static_cast<const char*>(block) - Base(segment)) - kChunkHeaderSize;
}

// Grows or shrinks an oversized or poolless block; it moves when it grows.
bool ResizeSingleBlock(Segment* segment, void** block, size_t size) {
    size_t cur = segment->capacity - kChunkSpaceOffset;
    if (size > std::numeric_limits<size_t>::max() / 2) {
        return false;
    }
    size_t n = ChunkSizeFor(size);
    if (n <= cur) {
        segment->requested = size;
        return true;
    }
    if (!AllocationAllowed()) {
        return false;
    }
    size_t need = n - cur;
    size_t newChunk = cur + (need < kGrowthStep ? kGrowthStep : RoundUp(need, kPoolAlignment));
    size_t capacity = kChunkSpaceOffset + newChunk;
    // A fresh aligned block rather than realloc, which promises only malloc's alignment.
    void* memory = std::aligned_alloc(kPoolAlignment, RoundUp(capacity, kPoolAlignment));
    if (memory == nullptr) {
        return false;
    }
    std::memcpy(memory, segment, kChunkSpaceOffset + kChunkHeaderSize + segment->requested);
    std::free(segment);
    auto* moved = static_cast<Segment*>(memory);
    moved->capacity = capacity;
    moved->total = capacity;
    moved->requested = size;
    if (moved->prev != nullptr) {
        moved->prev->next = moved;
    }
    if (moved->next != nullptr) {
        moved->next->prev = moved;
    }
    *block = BlockOf(moved, kChunkSpaceOffset);
    return true;
}

struct SharedBlock {
    void* data;
    uint16_t size;
};

std::unordered_map<KRHGLOBAL, SharedBlock>& SharedBlocks() {
    static auto* blocks = new std::unordered_map<KRHGLOBAL, SharedBlock>;
    return *blocks;
}

KRHGLOBAL gNextSharedHandle = 1;

}  // namespace

KRPOOL MemInit() noexcept {
    if (!AllocationAllowed()) {
        return nullptr;
    }
    return reinterpret_cast<KRPOOL>(NewOrdinarySegment(kFirstChunkSpace));
}

void* MemAlloc(KRPOOL pool, size_t size) noexcept {
    if (!AllocationAllowed() || size > std::numeric_limits<size_t>::max() / 2) {
        return nullptr;
    }
    size_t n = ChunkSizeFor(size);
    if (pool == nullptr || n > kOrdinaryLimit) {
        Segment* segment =
            NewSingleBlockSegment(n, size, pool == nullptr ? kFlagPoolless : kFlagOversized);
        if (segment == nullptr) {
            return nullptr;
        }
        if (pool != nullptr) {
            LinkBehind(AsSegment(pool), segment);  // the chain's order is no search order
        }
        return BlockOf(segment, kChunkSpaceOffset);
    }
    // The search starts at the segment that served last and goes round the chain once, so
    // that a pool of many segments answers at once while the space it has is used before a
    // new segment is added.
    Segment* head = AsSegment(pool);
    Segment* start = head->hint != nullptr ? head->hint : head;
    Segment* segment = start;
    for (;;) {
        if (!IsSingleBlock(segment)) {
            size_t chunk = n < segment->failedSize ? Search(segment, n) : 0;
            if (chunk != 0) {
                head->hint = segment;
                return Take(segment, chunk, n, size);
            }
            segment->failedSize = std::min(segment->failedSize, n);
            if (segment->total + n < kOrdinaryLimit) {
                Grow(segment, n);
                continue;
            }
        }
        segment = segment->next != nullptr ? segment->next : head;
        if (segment == start) {
            break;
        }
    }
    Segment* added = NewOrdinarySegment(n);
    if (added == nullptr) {
        return nullptr;
    }
    LinkBehind(head->lastOrdinary != nullptr ? head->lastOrdinary : head, added);
    head->lastOrdinary = added;
    head->hint = added;
    const size_t chunk = Search(added, n);
    KR_ASSERT(chunk != 0);  // a new segment holds at least n free bytes
    return Take(added, chunk, n, size);
}

void* MemAllocZeroed(KRPOOL pool, size_t size) noexcept {
    void* block = MemAlloc(pool, size);
    if (block != nullptr) {
        std::memset(block, 0, size);
    }
    return block;
}

char* MemAllocString(KRPOOL pool, const char* text) noexcept {
    if (text == nullptr) {
        return nullptr;
    }
    size_t length = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(MemAlloc(pool, length));
    if (copy != nullptr) {
        std::memcpy(copy, text, length);
    }
    return copy;
}

void MemFree(KRPOOL pool, void* block) noexcept {
    if (block == nullptr) {
        return;
    }
    Segment* segment = FindSegment(pool, block);
    if (segment == nullptr) {
        return;
    }
    if (IsSingleBlock(segment)) {
        Unlink(segment);
        FreeSegment(segment);
        return;
    }
    size_t chunk = ChunkOf(segment, block);
    if (IsFree(segment, chunk)) {
        return;
    }
    MakeFreeChunk(segment, chunk, ChunkSize(segment, chunk));
    PushFree(segment, chunk);
    segment->rover = static_cast<uint32_t>(chunk);
}

size_t MemSize(const void* block) noexcept {
    if (block == nullptr) {
        return 0;
    }
    uint32_t header = Load32(static_cast<const char*>(block) - kChunkHeaderSize);
    if (header == kInUse) {
        return SingleBlockSegmentOf(block)->requested;
    }
    return (header & kSizeMask) - ((header >> kSlackShift) & kSlackMask);
}

bool MemResize(KRPOOL pool, void** block, size_t size) noexcept {
    if (block == nullptr || *block == nullptr || size > std::numeric_limits<size_t>::max() / 2) {
        return false;
    }
    Segment* segment = FindSegment(pool, *block);
    if (segment == nullptr) {
        return false;
    }
    if (IsSingleBlock(segment)) {
        return ResizeSingleBlock(segment, block, size);
    }
    size_t chunk = ChunkOf(segment, *block);
    if (IsFree(segment, chunk)) {
        return false;
    }
    size_t cur = ChunkSize(segment, chunk);
    size_t old = MemSize(*block);
    size_t n = ChunkSizeFor(size);
    if (n > cur) {
        if (IsLast(segment, chunk) && chunk + n < kOrdinaryLimit) {
            Grow(segment, n - cur);
        }
        size_t behind = chunk + cur;
        if (behind < segment->total && IsFree(segment, behind) &&
            cur + ChunkSize(segment, behind) >= n) {
            UnlinkFree(segment, behind);
            if (segment->rover == behind) {
                segment->rover = segment->freeHead;
            }
            cur += ChunkSize(segment, behind);
        } else {
            void* moved = MemAlloc(pool, size);
            if (moved == nullptr) {
                return false;
            }
            std::memcpy(moved, *block, old);
            MemFree(pool, *block);
            *block = moved;
            return true;
        }
    }
    if (cur >= n + kMinChunkSize) {
        size_t tail = chunk + n;
        KR_POOL_UNPOISON(Base(segment) + tail, kLinksEnd);
        MakeFreeChunk(segment, tail, cur - n);
        PushFree(segment, tail);
        segment->rover = static_cast<uint32_t>(tail);
        cur = n;
    }
    UnpoisonBlock(segment, chunk, cur, size);
    SetHeader(
        segment, chunk,
        static_cast<uint32_t>(cur) | (static_cast<uint32_t>(cur - size) << kSlackShift) | kInUse);
    return true;
}

void MemTerm(KRPOOL pool) noexcept {
    Segment* segment = AsSegment(pool);
    while (segment != nullptr) {
        Segment* next = segment->next;
        FreeSegment(segment);
        segment = next;
    }
}

size_t LiveSegmentCount() noexcept {
    return gLiveSegments.load();
}

void FailAllocationsForTesting(long calls) noexcept {
    gAllocationsLeft.store(calls < 0 ? -1 : calls, std::memory_order_relaxed);
}

size_t PoolSegmentCount(KRPOOL pool) noexcept {
    size_t count = 0;
    for (Segment* segment = AsSegment(pool); segment != nullptr; segment = segment->next) {
        ++count;
    }
    return count;
}

void* ShareAlloc(uint16_t size, KRHGLOBAL* handle) noexcept {
    if (handle != nullptr) {
        *handle = 0;
    }
    try {
        auto& blocks = SharedBlocks();
        if (blocks.size() >= std::numeric_limits<KRHGLOBAL>::max()) {
            return nullptr;
        }
        while (gNextSharedHandle == 0 || blocks.contains(gNextSharedHandle)) {
            ++gNextSharedHandle;
        }
        void* data = std::malloc(size == 0 ? 1 : size);
        if (data == nullptr) {
            return nullptr;
        }
        KRHGLOBAL assigned = gNextSharedHandle++;
        blocks.emplace(assigned, SharedBlock{data, size});
        if (handle != nullptr) {
            *handle = assigned;
        }
        return data;
    } catch (...) {
        return nullptr;
    }
}

KRHGLOBAL ShareResize(void** data, uint16_t size, KRHGLOBAL* handle) noexcept {
    auto& blocks = SharedBlocks();
    auto found = handle != nullptr ? blocks.find(*handle) : blocks.end();
    if (found == blocks.end()) {
        if (data != nullptr) {
            *data = nullptr;
        }
        return 0;
    }
    KRHGLOBAL result = 0;
    void* resized = std::realloc(found->second.data, size == 0 ? 1 : size);
    if (resized != nullptr) {
        found->second = SharedBlock{resized, size};
        result = found->first;
        *handle = result;
    }
    if (data != nullptr) {
        *data = found->second.data;
    }
    return result;
}

void ShareFree(KRHGLOBAL handle) noexcept {
    auto& blocks = SharedBlocks();
    auto found = blocks.find(handle);
    if (found != blocks.end()) {
        std::free(found->second.data);
        blocks.erase(found);
    }
}

ScopedPool& ScopedPool::operator=(ScopedPool&& other) noexcept {
    if (this != &other) {
        MemTerm(pool_);
        pool_ = other.pool_;
        other.pool_ = nullptr;
    }
    return *this;
}

KRPOOL ScopedPool::release() {
    KRPOOL pool = pool_;
    pool_ = nullptr;
    return pool;
}

void* PoolResource::do_allocate(size_t bytes, size_t alignment) {
    if (alignment > kPoolAlignment) {
        throw std::bad_alloc();
    }
    void* block = MemAlloc(pool_, bytes);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void PoolResource::do_deallocate(void* block, size_t /*bytes*/, size_t /*alignment*/) {
    MemFree(pool_, block);
}

bool PoolResource::do_is_equal(const std::pmr::memory_resource& other) const noexcept {
    const auto* resource = dynamic_cast<const PoolResource*>(&other);
    return resource != nullptr && resource->pool_ == pool_;
}

}  // namespace krutil
