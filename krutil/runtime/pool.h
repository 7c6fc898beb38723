// Memory pools: a sub-allocator that lets the driver take thousands of small objects from a
// few large segments and drop a whole connection or statement with one call. A pool is a
// chain of segments; each segment is an unbroken run of chunks with a 4-byte header, a
// doubly linked free list, a rover where the next search starts, and lazy merging of free
// neighbours during allocation and resizing. Requests too large for an ordinary segment, and
// requests without a pool, get a segment of their own that goes with the block.
// Also the shareable blocks with 16-bit handles, and a std::pmr adapter over a pool.
// Nothing here takes the call lock: the exports do, and callers in the sibling libraries run
// inside exports of their own, which hold it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>

#include "kr_types.h"
#include "krutil/export.h"

namespace krutil {

// Every block starts on this boundary (the alignment operator new gives on this platform), so
// any object may be placed in a pool block.
constexpr size_t kPoolAlignment = alignof(std::max_align_t);
// Chunks are multiples of the alignment; each begins with a header of this many bytes.
constexpr size_t kChunkHeaderSize = 4;
// Smallest chunk: header plus the two free-list links, rounded to the alignment. A free chunk
// is split only if at least this much would remain.
constexpr size_t kMinChunkSize = 16;
// Chunk space of a new pool's first segment, and the least chunk space of a later ordinary one.
constexpr size_t kFirstChunkSpace = 480;
// Least growth of an ordinary segment.
constexpr size_t kGrowthStep = 2048;
// Largest chunk served from an ordinary segment; an ordinary segment never grows to a total of
// this many bytes or more. Larger chunks get an oversized segment of their own.
constexpr size_t kOrdinaryLimit = 65490;

// The chunk size (header included) that serves a request of size bytes.
constexpr size_t ChunkSizeFor(size_t size) {
    size_t chunk = (size + kChunkHeaderSize + kPoolAlignment - 1) & ~(kPoolAlignment - 1);
    return chunk < kMinChunkSize ? kMinChunkSize : chunk;
}

// A new pool with one ordinary segment; nullptr when memory is lacking. Free with MemTerm.
KR_KRUTIL_API KRPOOL MemInit() noexcept;

// A new block of size bytes (contents undefined), aligned to kPoolAlignment; nullptr when
// memory is lacking. pool nullptr: a poolless block, freed and resized with a null pool and
// untouched by MemTerm. Never throws.
KR_KRUTIL_API void* MemAlloc(KRPOOL pool, size_t size) noexcept;
// As MemAlloc, the size bytes cleared.
KR_KRUTIL_API void* MemAllocZeroed(KRPOOL pool, size_t size) noexcept;
// A copy of text with its terminator; nullptr when memory is lacking or text is nullptr.
KR_KRUTIL_API char* MemAllocString(KRPOOL pool, const char* text) noexcept;

// Gives block back. Requires: pool is the pool (or nullptr) the block was allocated with.
// A null block, a block not found in pool, or a block already free is ignored.
KR_KRUTIL_API void MemFree(KRPOOL pool, void* block) noexcept;

// The size asked for when block was allocated or last resized; 0 for a null block.
KR_KRUTIL_API size_t MemSize(const void* block) noexcept;

// Resizes *block to size bytes, keeping min(old, new) bytes of its contents. In place when
// the block shrinks, or when its chunk is last in its segment or followed by enough free
// space; otherwise it moves within the same pool and *block is updated. false (block and
// *block untouched) when *block is null, not found in pool, or memory is lacking.
// Oversized and poolless blocks may move when they grow.
KR_KRUTIL_API bool MemResize(KRPOOL pool, void** block, size_t size) noexcept;

// Frees every segment of pool and with them every block allocated from it. Poolless blocks
// are not affected. A null pool is ignored.
KR_KRUTIL_API void MemTerm(KRPOOL pool) noexcept;

// Segments (of all pools and poolless blocks) currently allocated in the process; for tests
// that check nothing is left behind.
KR_KRUTIL_API size_t LiveSegmentCount() noexcept;
// Segments in pool's chain (oversized ones included).
KR_KRUTIL_API size_t PoolSegmentCount(KRPOOL pool) noexcept;
// Tests of out-of-memory paths: after `calls` more calls of MemInit and MemAlloc (and what
// builds on MemAlloc) have succeeded, every further call fails as if memory were lacking,
// until the next call of this function. A negative count ends the failures.
KR_KRUTIL_API void FailAllocationsForTesting(long calls) noexcept;

// Shareable blocks: plain heap blocks named by a non-zero 16-bit handle.
// A new block of size bytes: its address and *handle; nullptr with *handle = 0 on failure
// (memory, or every handle in use).
KR_KRUTIL_API void* ShareAlloc(uint16_t size, KRHGLOBAL* handle) noexcept;
// Resizes the block of *handle to size bytes, keeping its contents up to the smaller size. The
// handle (stored back in *handle), or 0 on failure with *handle unchanged; in either case
// *data is the block's address afterwards (nullptr for an unknown handle).
KR_KRUTIL_API KRHGLOBAL ShareResize(void** data, uint16_t size, KRHGLOBAL* handle) noexcept;
// Frees the block of handle; 0 or an unknown handle is ignored.
KR_KRUTIL_API void ShareFree(KRHGLOBAL handle) noexcept;

// Owns a pool for its lifetime (MemTerm on destruction). Movable, not copyable.
class ScopedPool {
public:
    // A new pool; get() is nullptr when memory was lacking.
    ScopedPool() : pool_(MemInit()) {}

    explicit ScopedPool(KRPOOL pool) : pool_(pool) {}

    ~ScopedPool() { MemTerm(pool_); }

    ScopedPool(ScopedPool&& other) noexcept : pool_(other.pool_) { other.pool_ = nullptr; }

    ScopedPool& operator=(ScopedPool&& other) noexcept;
    ScopedPool(const ScopedPool&) = delete;
    ScopedPool& operator=(const ScopedPool&) = delete;

    KRPOOL get() const { return pool_; }

    // Gives up ownership without terminating the pool.
    KRPOOL release();

private:
    KRPOOL pool_;
};

// A std::pmr::memory_resource over a pool, so that pool-owned objects can hold std::pmr
// containers whose storage goes when the pool terminates. Allocation failure throws
// std::bad_alloc (the memory_resource contract), as does an alignment above kPoolAlignment.
// Requires: the pool outlives the resource and everything allocated through it, or the
// containers are never destroyed after MemTerm.
class KR_KRUTIL_API PoolResource final : public std::pmr::memory_resource {
public:
    explicit PoolResource(KRPOOL pool) : pool_(pool) {}

    KRPOOL pool() const { return pool_; }

private:
    void* do_allocate(size_t bytes, size_t alignment) override;
    void do_deallocate(void* block, size_t bytes, size_t alignment) override;
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override;

    KRPOOL pool_;
};

}  // namespace krutil
