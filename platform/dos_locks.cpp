// Byte-range locks with DOS semantics on open-file-description locks (F_OFD_SETLK): a lock
// belongs to one handle, conflicts with every other handle of this process or another, and
// survives the close of other handles of the same file.
#include <fcntl.h>

#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_internal.h"

namespace platform::dos {

// DOS keeps each locked region as a record of its own; the host merges a handle's ranges.
// So every handle keeps the regions it was granted, as asked for. An unlock needs one of
// them exactly, and releases on the host only the bytes that no other region of the handle
// still covers: overlapping regions never lose bytes, and no other program can slip in
// between an unlock and a re-lock.
//
// Handles opened for writing lock with F_WRLCK. A read-only descriptor cannot hold a write
// lock, so it holds F_RDLCK after checking that no other handle holds any byte; a reader's
// lock still excludes every writer's.

namespace {

using detail::DosErrorFromErrno;
using detail::HostCall;
using detail::LayerMutex;
using detail::OpenFile;
using detail::Region;

// Half-open byte ranges [first, second) in 64 bits: offset + length reaches past 2^32.
using Span = std::pair<uint64_t, uint64_t>;

struct flock RangeRequest(short type, uint64_t begin, uint64_t end) {
    struct flock request {};

    request.l_type = type;
    request.l_whence = SEEK_SET;
    request.l_start = static_cast<off_t>(begin);
    request.l_len = static_cast<off_t>(end - begin);
    request.l_pid = 0;  // required for open-file-description locks
    return request;
}

// True when a handle other than the one of fd holds any byte of [begin, end); nullopt when
// the host cannot tell (the error is left in errno).
std::optional<bool> HeldByOther(int fd, uint64_t begin, uint64_t end) {
    struct flock probe = RangeRequest(F_WRLCK, begin, end);
    if (fcntl(fd, F_OFD_GETLK, &probe) != 0) {
        return std::nullopt;
    }
    return probe.l_type != F_UNLCK;
}

// The parts of span that no region in regions covers.
std::vector<Span> Uncovered(Span span, const std::vector<Region>& regions) {
    std::vector<Span> pieces{span};
    for (const Region& region : regions) {
        uint64_t begin = region.offset;
        uint64_t end = begin + region.length;
        std::vector<Span> rest;
        for (const Span& piece : pieces) {
            if (end <= piece.first || begin >= piece.second) {
                rest.push_back(piece);
                continue;
            }
            if (piece.first < begin) {
                rest.emplace_back(piece.first, begin);
            }
            if (end < piece.second) {
                rest.emplace_back(end, piece.second);
            }
        }
        pieces = std::move(rest);
    }
    return pieces;
}

}  // namespace

uint16_t Lock(Handle handle, uint32_t offset, uint32_t length) {
    std::lock_guard lock(LayerMutex());
    OpenFile* file = detail::FindHandle(handle);
    if (file == nullptr) {
        return kErrInvalidHandle;
    }
    if (uint16_t fault = detail::TakeFault(FaultOp::Lock)) {
        return fault;
    }
    if (length == 0) {
        return kOk;  // no byte to lock; the host would read 0 as "to the end of all files"
    }
    uint64_t begin = offset;
    uint64_t end = begin + length;
    if (!file->writable) {
        std::optional<bool> held = HeldByOther(file->fd, begin, end);
        if (!held) {
            return DosErrorFromErrno(errno, HostCall::Lock);
        }
        if (*held) {
            return kErrLockViolation;
        }
    }
    struct flock request = RangeRequest(file->writable ? F_WRLCK : F_RDLCK, begin, end);
    if (fcntl(file->fd, F_OFD_SETLK, &request) != 0) {
        return DosErrorFromErrno(errno, HostCall::Lock);
    }
    file->regions.push_back({offset, length});
    return kOk;
}

uint16_t Unlock(Handle handle, uint32_t offset, uint32_t length) {
    std::lock_guard lock(LayerMutex());
    OpenFile* file = detail::FindHandle(handle);
    if (file == nullptr) {
        return kErrInvalidHandle;
    }
    if (length == 0) {
        return kOk;
    }
    auto& regions = file->regions;
    auto found = regions.begin();
    while (found != regions.end() && (found->offset != offset || found->length != length)) {
        ++found;
    }
    if (found == regions.end()) {
        return kErrLockViolation;
    }
    regions.erase(found);
    uint64_t begin = offset;
    for (const Span& piece : Uncovered({begin, begin + length}, regions)) {
        struct flock request = RangeRequest(F_UNLCK, piece.first, piece.second);
        if (fcntl(file->fd, F_OFD_SETLK, &request) != 0) {
            return DosErrorFromErrno(errno, HostCall::Lock);
        }
    }
    return kOk;
}

uint16_t UnlockAll(Handle handle) {
    std::lock_guard lock(LayerMutex());
    OpenFile* file = detail::FindHandle(handle);
    if (file == nullptr) {
        return kErrInvalidHandle;
    }
    file->regions.clear();

    struct flock request {};

    request.l_type = F_UNLCK;
    request.l_whence = SEEK_SET;  // start 0, length 0: every byte of the file
    if (fcntl(file->fd, F_OFD_SETLK, &request) != 0) {
        return DosErrorFromErrno(errno, HostCall::Lock);
    }
    return kOk;
}

bool RangeLockedByOther(Handle handle, uint32_t offset, uint32_t length) {
    std::lock_guard lock(LayerMutex());
    OpenFile* file = detail::FindHandle(handle);
    if (file == nullptr || length == 0) {
        return false;
    }
    uint64_t begin = offset;
    return HeldByOther(file->fd, begin, begin + length).value_or(false);
}

}  // namespace platform::dos
