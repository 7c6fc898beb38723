// Temporary files: random-access scratch storage that lives in a 32 KB page cache while it is
// small and spills to a DOS temporary file (prefix "kr") when a modified page must make room.
// The cache has 8 sets of 2 ways of 2048-byte pages; page p belongs to set p mod 8, and each
// set replaces its least recently used way. The object, its cache and its file name live in
// the caller's pool, so a pool terminated without Close leaks no memory (but leaves the spill
// file behind: owners close their temporary files first).
//
// Interface in call order: Open, Write/Read (any order, any number), LoseFocus when idle,
// Truncate to reuse, Close.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kr_types.h"
#include "krutil/runtime/pool.h"
#include "platform/dos.h"

namespace krutil {

// Results shared with the C interface.
constexpr int16_t kTempOk = 0;
constexpr int16_t kTempFailed = -3;      // memory lacking, or the spill file failed
constexpr int16_t kTempBeyondSize = -5;  // a read past the size

constexpr size_t kTempPageSize = 2048;
constexpr size_t kTempSets = 8;
constexpr size_t kTempWays = 2;
constexpr size_t kTempCacheSize = kTempPageSize * kTempSets * kTempWays;  // 32768

class KR_KRUTIL_API TempFile {
public:
    // A new, empty temporary file in pool's memory (pool nullptr: poolless blocks); no file is
    // made yet. kTempOk with *file set, or kTempFailed (*file nullptr) when memory is lacking.
    static int16_t Open(KRPOOL pool, TempFile** file) noexcept;

    // Closes and deletes the spill file (a missing file or a failing delete is ignored) and
    // frees the object: file is invalid afterwards. Null is ignored.
    static void Close(TempFile* file) noexcept;

    // Copies length bytes of data to offset; the size becomes offset + length when larger.
    // kTempOk, or kTempFailed when the spill file cannot be created, opened, read or written
    // (the data written before the failure stays in place).
    int16_t Write(uint64_t offset, const void* data, size_t length) noexcept;

    // Copies length bytes at offset to destination. Bytes never written read as zeros.
    // kTempOk; kTempBeyondSize (nothing copied) when offset + length exceeds Size();
    // kTempFailed on a file error.
    int16_t Read(uint64_t offset, void* destination, size_t length) noexcept;

    // Closes the spill file's descriptor, keeping its name; the next access that needs the
    // file opens it again. 0, or the message number of the failed close (the descriptor is
    // given up in either case).
    int16_t LoseFocus() noexcept;

    // Empties the file: the cache is dropped unwritten and the size becomes 0. The spill file
    // is kept for reuse; its old contents never show again (pages not written since read as
    // zeros). kTempOk.
    int16_t Truncate() noexcept;

    // The largest end offset written since Open or Truncate.
    uint64_t Size() const { return size_; }

    // The spill file's DOS path, or nullptr while nothing has spilled.
    const char* SpillFileName() const { return fileName_; }

    // True while the spill file's descriptor is open.
    bool HasOpenDescriptor() const { return handle_ != 0; }

private:
    struct Way {
        uint64_t page;
        bool valid;
        bool modified;
    };

    struct Set {
        Way ways[kTempWays];
        uint8_t lastUsed;  // the way used last; the other one is replaced next
    };

    explicit TempFile(KRPOOL pool);
    ~TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    std::byte* PageData(size_t set, size_t way) {
        return cache_ + (set * kTempWays + way) * kTempPageSize;
    }

    // The cache page holding page, loading it (after writing back the way it replaces);
    // nullptr with *result set on failure. forWrite marks it modified; wholePage (a write
    // that covers all of it) skips loading its old contents.
    std::byte* Locate(uint64_t page, bool forWrite, bool wholePage, int16_t* result);
    int16_t WriteBack(uint64_t page, const std::byte* data);
    int16_t LoadPage(uint64_t page, std::byte* data);
    // Makes sure the spill file exists and its descriptor is open.
    int16_t EnsureFile();

    KRPOOL pool_;
    platform::dos::Handle handle_ = 0;
    char* fileName_ = nullptr;  // from pool_
    uint64_t size_ = 0;
    // End of the spill file's valid contents: pages at or beyond it hold zeros.
    uint64_t fileExtent_ = 0;
    // The spill file still holds contents from before the last Truncate; it is cut to 0 bytes
    // before the next page is written to it.
    bool fileStale_ = false;
    Set sets_[kTempSets];
    alignas(16) std::byte cache_[kTempCacheSize];
};

}  // namespace krutil
