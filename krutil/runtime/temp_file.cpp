// Temporary files: the page cache and its spill file.
//
// Invariants: a valid way holds the current contents of its page; a modified way is newer
// than the spill file. The spill file holds page p at p * kTempPageSize; everything at or
// beyond fileExtent_ reads as zeros, as do holes and bytes past the file's end, so a page
// that was never written out needs no file at all.
#include "krutil/runtime/temp_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "common/dos_file.h"
#include "krutil/runtime/pool.h"

namespace krutil {
namespace {

namespace dos = platform::dos;

// Calls visit(page, within, piece, position) for the pieces of [offset, offset + length) that
// fall into one page each, in order: piece bytes from byte within of page, which start at
// position. False as soon as visit answers false. Requires: offset + length does not overflow.
template <class Visit>
bool ForEachPagePiece(uint64_t offset, uint64_t length, Visit&& visit) {
    // Bytes 2000 to 4999, for example, give 48 bytes at 2000 of page 0, 2048 at 0 of page 1 and
    // 904 at 0 of page 2. A length of 0 visits nothing and counts as success.
    const uint64_t end = offset + length;
    for (uint64_t position = offset; position < end;) {
        const uint64_t page = position / kTempPageSize;
        const size_t within = static_cast<size_t>(position % kTempPageSize);
        const size_t piece =
            static_cast<size_t>(std::min<uint64_t>(end - position, kTempPageSize - within));
        if (!visit(page, within, piece, position)) {
            return false;
        }
        position += piece;
    }
    return true;
}

constexpr char kSpillPrefix[] = "kr";

}  // namespace

TempFile::TempFile(KRPOOL pool) : pool_(pool) {
    // Open builds the object in undefined memory and sets_ has no initializer, so without this a
    // stray valid flag could pass off garbage as a page. cache_ may stay undefined: a page is read
    // only after it was loaded or written whole.
    for (Set& set : sets_) {
        set = Set{};
    }
}

int16_t TempFile::Open(KRPOOL pool, TempFile** file) noexcept {
    if (file == nullptr) {
        return kTempFailed;
    }
    *file = nullptr;
    void* memory = MemAlloc(pool, sizeof(TempFile));
    if (memory == nullptr) {
        return kTempFailed;
    }
    *file = new (memory) TempFile(pool);
    return kTempOk;
}

void TempFile::Close(TempFile* file) noexcept {
    if (file == nullptr) {
        return;
    }
    if (file->handle_ != 0) {
        (void)dos::Close(file->handle_);
        file->handle_ = 0;
    }
    if (file->fileName_ != nullptr) {
        (void)dos::Delete(file->fileName_);
        MemFree(file->pool_, file->fileName_);
    }
    // Copied because the destructor ends the object, yet the pool is still needed to free its
    // memory.
    KRPOOL pool = file->pool_;
    file->~TempFile();
    MemFree(pool, file);
}

// An open descriptor is used as it is; a name without one, as after LoseFocus, is opened again;
// with neither, a new name is drawn. When opening fails the name stays, so the next call tries the
// same file.
int16_t TempFile::EnsureFile() {
    if (handle_ != 0) {
        return kTempOk;
    }
    // std::string may throw, and Write and Read, which lead here, are noexcept: an escaping
    // exception would end the process.
    try {
        if (fileName_ == nullptr) {
            std::string path;
            if (dos::TempFileName(nullptr, kSpillPrefix, &path) != dos::kOk) {
                return kTempFailed;
            }
            fileName_ = MemAllocString(pool_, path.c_str());
            if (fileName_ == nullptr) {
                (void)dos::Delete(path.c_str());
                return kTempFailed;
            }
            fileExtent_ = 0;
            fileStale_ = false;
        }
        dos::Handle handle = 0;
        if (dos::Open(fileName_, dos::kAccessReadWrite | dos::kShareDenyNone, &handle) !=
            dos::kOk) {
            return kTempFailed;
        }
        handle_ = handle;
        return kTempOk;
    } catch (...) {
        return kTempFailed;
    }
}

int16_t TempFile::WriteBack(uint64_t page, const std::byte* data) {
    if (EnsureFile() != kTempOk) {
        return kTempFailed;
    }
    uint32_t done = 0;
    int64_t position = 0;
    // The flag is cleared only once both calls succeed, so after a failed cut the next write tries
    // again and the old contents stay hidden.
    if (fileStale_) {
        // A write of 0 bytes cuts the file at the position.
        if (dos::Seek(handle_, 0, dos::kSeekSet, &position) != dos::kOk ||
            dos::Write(handle_, data, 0, &done) != dos::kOk) {
            return kTempFailed;
        }
        fileStale_ = false;
        fileExtent_ = 0;
    }
    uint64_t offset = page * kTempPageSize;
    if (offset > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return kTempFailed;
    }
    if (dos::Seek(handle_, static_cast<int64_t>(offset), dos::kSeekSet, &position) != dos::kOk ||
        dos::Write(handle_, data, kTempPageSize, &done) != dos::kOk || done != kTempPageSize) {
        return kTempFailed;
    }
    // Writing page 5 first moves the extent to 12288; pages 0 to 4 then lie below it and are read
    // from the file, where the gap counts as zeros.
    fileExtent_ = std::max(fileExtent_, offset + kTempPageSize);
    return kTempOk;
}

int16_t TempFile::LoadPage(uint64_t page, std::byte* data) {
    uint64_t offset = page * kTempPageSize;
    if (fileName_ == nullptr || fileStale_ || offset >= fileExtent_) {
        std::memset(data, 0, kTempPageSize);
        return kTempOk;
    }
    if (EnsureFile() != kTempOk) {
        return kTempFailed;
    }
    int64_t position = 0;
    uint32_t done = 0;
    if (dos::Seek(handle_, static_cast<int64_t>(offset), dos::kSeekSet, &position) != dos::kOk ||
        dos::Read(handle_, data, kTempPageSize, &done) != dos::kOk) {
        return kTempFailed;
    }
    // A read that meets the end of the file fills only done bytes; the rest of the buffer still
    // holds another page's data and must be cleared.
    std::memset(data + done, 0, kTempPageSize - std::min<size_t>(done, kTempPageSize));
    return kTempOk;
}

std::byte* TempFile::Locate(uint64_t page, bool forWrite, bool wholePage, int16_t* result) {
    Set& set = sets_[page % kTempSets];
    size_t setIndex = page % kTempSets;
    for (size_t way = 0; way < kTempWays; ++way) {
        Way& candidate = set.ways[way];
        // valid is tested too because an emptied way carries page number 0 and would otherwise
        // match page 0.
        if (candidate.valid && candidate.page == page) {
            set.lastUsed = static_cast<uint8_t>(way);
            candidate.modified = candidate.modified || forWrite;
            return PageData(setIndex, way);
        }
    }
    // With two ways, the one not used last is the older. Pages 3, 11 and 19 share set 3: starting
    // empty, 3 goes to way 1, 11 to way 0, and 19 then replaces 3.
    size_t victim = 1 - set.lastUsed;
    Way& way = set.ways[victim];
    std::byte* data = PageData(setIndex, victim);
    if (way.valid && way.modified) {
        if (WriteBack(way.page, data) != kTempOk) {
            *result = kTempFailed;  // the way keeps its page, still modified
            return nullptr;
        }
        way.modified = false;
    }
    // LoadPage may overwrite the buffer and then fail, so the way gives up its old page first; a
    // half-filled buffer is never taken for a valid page.
    way.valid = false;
    if (!wholePage && LoadPage(page, data) != kTempOk) {
        *result = kTempFailed;
        return nullptr;
    }
    way = Way{page, true, forWrite};
    set.lastUsed = static_cast<uint8_t>(victim);
    return data;
}

int16_t TempFile::Write(uint64_t offset, const void* data, size_t length) noexcept {
    if (length > std::numeric_limits<uint64_t>::max() - offset) {
        return kTempFailed;
    }
    const auto* source = static_cast<const std::byte*>(data);
    int16_t result = kTempOk;
    const bool written = ForEachPagePiece(
        offset, length, [&](uint64_t page, size_t within, size_t piece, uint64_t position) {
            result = kTempOk;
            std::byte* target = Locate(page, true, piece == kTempPageSize, &result);
            if (target == nullptr) {
                // The pieces before position are stored, so the size must cover them: a write of
                // 5000 bytes at 0 that fails on its third page leaves a size of at least 4096.
                size_ = std::max(size_, position);
                return false;
            }
            std::memcpy(target + within, source, piece);
            source += piece;
            return true;
        });
    if (!written) {
        return result;
    }
    // A write of 0 bytes visits no page but still raises the size to offset.
    size_ = std::max(size_, offset + length);
    return kTempOk;
}

int16_t TempFile::Read(uint64_t offset, void* destination, size_t length) noexcept {
    // The first test keeps the sum in the second from wrapping round to a small value.
    if (length > std::numeric_limits<uint64_t>::max() - offset || offset + length > size_) {
        return kTempBeyondSize;
    }
    auto* target = static_cast<std::byte*>(destination);
    int16_t result = kTempOk;
    const bool read =
        ForEachPagePiece(offset, length, [&](uint64_t page, size_t within, size_t piece, uint64_t) {
            result = kTempOk;
            // Even a read may have to write back a modified page to make room, so it can create
            // the spill file and fail on it.
            const std::byte* source = Locate(page, false, false, &result);
            if (source == nullptr) {
                return false;
            }
            std::memcpy(target, source + within, piece);
            target += piece;
            return true;
        });
    return read ? kTempOk : result;
}

int16_t TempFile::LoseFocus() noexcept {
    if (handle_ == 0) {
        return 0;
    }
    uint16_t error = dos::Close(handle_);
    handle_ = 0;
    return static_cast<int16_t>(common::MapDosError(error));
}

int16_t TempFile::Truncate() noexcept {
    for (Set& set : sets_) {
        set = Set{};
    }
    size_ = 0;
    fileExtent_ = 0;
    // The cut is only noted here, so Truncate does no file access that could fail. While the new
    // contents fit in the cache, the file is left as it is.
    fileStale_ = fileName_ != nullptr;
    return kTempOk;
}

}  // namespace krutil
