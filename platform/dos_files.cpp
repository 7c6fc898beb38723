// The DOS file services: the handle table (small positive numbers, each owning one host
// descriptor), open with access and share modes, create, read, write, seek, commit, close,
// and the services on names (delete, rename, replace, attributes, folders).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "platform/dos.h"
#include "platform/dos_internal.h"

namespace platform::dos {

// Share modes are flock locks on the open file: deny-none and compatibility opens hold a
// shared one, the deny modes an exclusive one, so an exclusive open and any other open of
// the file exclude each other, in this process or another. A delete or rename probes the
// same lock, so that a file somebody holds open is refused, as DOS sharing refused it.

namespace {

using detail::DosErrorFromErrno;
using detail::HostCall;
using detail::LayerMutex;
using detail::OpenFile;
using detail::TakeFault;

// DOS allowed at most 255 handles per program.
constexpr size_t kMaxHandles = 255;

struct HandleTable {
    // Slot n - 1 belongs to handle n; fd -1 marks a free slot.
    std::array<OpenFile, kMaxHandles> files;
    std::array<bool, kMaxHandles> readable{};
};

HandleTable& Handles() {
    static HandleTable table;
    return table;
}

// The lowest free handle number, or 0 when the table is full.
Handle FreeHandle() {
    HandleTable& table = Handles();
    for (size_t index = 0; index < kMaxHandles; ++index) {
        if (table.files[index].fd < 0) {
            return static_cast<Handle>(index + 1);
        }
    }
    return 0;
}

void Install(Handle handle, int fd, bool readable, bool writable) {
    HandleTable& table = Handles();
    size_t index = static_cast<size_t>(handle - 1);
    table.files[index] = OpenFile{fd, writable, {}};
    table.readable[index] = readable;
}

bool Readable(Handle handle) {
    return Handles().readable[static_cast<size_t>(handle - 1)];
}

// A regular file on the host; directories and devices are refused as DOS refused them.
uint16_t CheckRegular(const std::string& hostPath) {
    struct stat info {};

    if (stat(hostPath.c_str(), &info) != 0) {
        return DosErrorFromErrno(errno, HostCall::Path);
    }
    return S_ISREG(info.st_mode) ? kOk : kErrAccessDenied;
}

bool HostReadOnly(const struct stat& info) {
    return (info.st_mode & S_IWUSR) == 0;
}

// Takes the share-mode lock on a new descriptor; on failure the descriptor is closed.
uint16_t TakeShareLock(int fd, bool exclusive) {
    if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        uint16_t error = DosErrorFromErrno(errno, HostCall::Share);
        close(fd);
        return error;
    }
    return kOk;
}

// Opens or creates for Create and CreateNew: read/write, compatibility sharing.
uint16_t CreateFile(const char* dosPath, uint16_t attributes, bool onlyNew, Handle* handle) {
    if (handle == nullptr) {
        return kErrInvalidFunction;
    }
    std::lock_guard lock(LayerMutex());
    if (uint16_t fault = TakeFault(FaultOp::Create)) {
        return fault;
    }
    std::string host;
    bool exists = false;
    if (uint16_t error = detail::ResolveDosPath(dosPath, &host, &exists)) {
        return error;
    }
    if (exists) {
        if (onlyNew) {
            return kErrFileExists;
        }

        struct stat info {};

        if (stat(host.c_str(), &info) != 0) {
            return DosErrorFromErrno(errno, HostCall::Path);
        }
        if (!S_ISREG(info.st_mode) || HostReadOnly(info)) {
            return kErrAccessDenied;
        }
    }
    Handle number = FreeHandle();
    if (number == 0) {
        return kErrTooManyOpenFiles;
    }
    mode_t mode = (attributes & kAttrReadOnly) != 0 ? 0444 : 0666;
    int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | (onlyNew ? O_EXCL : 0);
    int fd = open(host.c_str(), flags, mode);
    if (fd < 0) {
        return DosErrorFromErrno(errno, onlyNew ? HostCall::Create : HostCall::Path);
    }
    // The share lock comes before the truncation, so that a file another handle holds
    // exclusively keeps its contents.
    if (uint16_t error = TakeShareLock(fd, false)) {
        return error;
    }
    if (ftruncate(fd, 0) != 0) {
        uint16_t error = DosErrorFromErrno(errno, HostCall::File);
        close(fd);
        return error;
    }
    Install(number, fd, true, true);
    *handle = number;
    return kOk;
}

// Resolves a name that must exist.
uint16_t ResolveExisting(const char* dosPath, std::string* host) {
    bool exists = false;
    if (uint16_t error = detail::ResolveDosPath(dosPath, host, &exists)) {
        return error;
    }
    return exists ? kOk : kErrFileNotFound;
}

// The folder part of a host path, for the durability of a rename.
void SyncFolderOf(const std::string& hostPath) {
    size_t slash = hostPath.rfind('/');
    std::string folder = slash == 0 ? "/" : hostPath.substr(0, slash);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Both names parsed, on one drive (17 otherwise), the source existing (2) and not held open
// by anybody (5).
// A rename's two host names, and whether the target exists already.
struct Move {
    std::string from;
    std::string to;
    bool targetExists = false;
};

// What Rename and ReplaceFile share before they move anything: the injected fault, then
// both names resolved on one drive, a source that exists and that no handle holds open.
uint16_t PrepareMove(const char* fromDosPath, const char* toDosPath, Move* move) {
    if (uint16_t fault = TakeFault(FaultOp::Rename)) {
        return fault;
    }
    detail::ParsedPath from;
    detail::ParsedPath to;
    if (uint16_t error = detail::ParsePath(fromDosPath, &from)) {
        return error;
    }
    if (uint16_t error = detail::ParsePath(toDosPath, &to)) {
        return error;
    }
    if (from.drive != to.drive) {
        return kErrNotSameDevice;
    }
    bool sourceExists = false;
    if (uint16_t error = detail::ResolveHost(from, &move->from, &sourceExists)) {
        return error;
    }
    if (!sourceExists) {
        return kErrFileNotFound;
    }
    if (uint16_t error = detail::ResolveHost(to, &move->to, &move->targetExists)) {
        return error;
    }
    return detail::CheckNotOpen(move->from);
}

// What DOS refuses to delete, or to replace by a rename: a folder, a read-only file, and
// here also a file that a handle holds open (whoever reads it would go on reading a file
// that no longer has a name).
uint16_t CheckRemovable(const std::string& host) {
    struct stat info {};

    if (lstat(host.c_str(), &info) != 0) {
        return DosErrorFromErrno(errno, HostCall::Path);
    }
    if (S_ISDIR(info.st_mode) || (S_ISREG(info.st_mode) && HostReadOnly(info))) {
        return kErrAccessDenied;
    }
    return detail::CheckNotOpen(host);
}

}  // namespace

namespace detail {

OpenFile* FindHandle(Handle handle) {
    if (handle < 1 || static_cast<size_t>(handle) > kMaxHandles) {
        return nullptr;
    }
    OpenFile& file = Handles().files[static_cast<size_t>(handle - 1)];
    return file.fd >= 0 ? &file : nullptr;
}

uint16_t CheckNotOpen(const std::string& hostPath) {
    int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        return kOk;  // not a file we can probe (a folder without read right, a link)
    }

    struct stat info {};

    bool held = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held ? kErrAccessDenied : kOk;
}

}  // namespace detail

uint16_t Open(const char* dosPath, uint16_t mode, Handle* handle) {
    if (handle == nullptr) {
        return kErrInvalidFunction;
    }
    std::lock_guard lock(LayerMutex());
    if (uint16_t fault = TakeFault(FaultOp::Open)) {
        return fault;
    }
    uint16_t access = mode & 0x07;
    uint16_t sharing = mode & 0x70;
    if (access > kAccessReadWrite || sharing > kShareDenyNone) {
        return kErrInvalidAccess;
    }
    std::string host;
    if (uint16_t error = ResolveExisting(dosPath, &host)) {
        return error;
    }
    if (uint16_t error = CheckRegular(host)) {
        return error;
    }
    Handle number = FreeHandle();
    if (number == 0) {
        return kErrTooManyOpenFiles;
    }
    int flags = O_CLOEXEC | O_NOCTTY;
    flags |= access == kAccessRead ? O_RDONLY : access == kAccessWrite ? O_WRONLY : O_RDWR;
    int fd = open(host.c_str(), flags);
    if (fd < 0) {
        return DosErrorFromErrno(errno, HostCall::Path);
    }
    bool exclusive =
        sharing == kShareDenyAll || sharing == kShareDenyWrite || sharing == kShareDenyRead;
    if (uint16_t error = TakeShareLock(fd, exclusive)) {
        return error;
    }
    Install(number, fd, access != kAccessWrite, access != kAccessRead);
    *handle = number;
    return kOk;
}

uint16_t Create(const char* dosPath, uint16_t attributes, Handle* handle) {
    return CreateFile(dosPath, attributes, false, handle);
}

uint16_t CreateNew(const char* dosPath, uint16_t attributes, Handle* handle) {
    return CreateFile(dosPath, attributes, true, handle);
}

uint16_t Close(Handle handle) {
    std::lock_guard lock(LayerMutex());
    OpenFile* file = detail::FindHandle(handle);
    if (file == nullptr) {
        return kErrInvalidHandle;
    }
    // An injected failure still closes: callers may not retry a close, and a test that
    // fails a close must not leak the descriptor.
    uint16_t fault = TakeFault(FaultOp::Close);
    int result = close(file->fd);
    int error = errno;
    *file = OpenFile{};
    if (fault != kOk) {
        return fault;
    }
    // Linux releases the descriptor even when close reports an error; EINTR is no failure.
    return result == 0 || error == EINTR ? kOk : DosErrorFromErrno(error, HostCall::File);
}

namespace {

// Moves count bytes with step (a read or a write at the descriptor's position, given the
// bytes moved so far and the bytes left), repeating after interrupted and short transfers; a
// read stops early at the end of the file. *done (when not null) receives the bytes moved,
// also when an error stops the transfer.
template <class Step>
uint16_t Transfer(uint32_t count, uint32_t* done, bool reading, Step step) {
    uint32_t total = 0;
    uint16_t error = kOk;
    while (total < count) {
        const ssize_t moved = step(total, count - total);
        if (moved < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = DosErrorFromErrno(errno, HostCall::File);
            break;
        }
        if (moved == 0 && reading) {
            break;  // end of file: a short count, no error
        }
        total += static_cast<uint32_t>(moved);
    }
    if (done != nullptr) {
        *done = total;
    }
    return error;
}

}  // namespace

uint16_t Read(Handle handle, void* buffer, uint32_t count, uint32_t* done) {
    std::lock_guard lock(LayerMutex());
    if (done != nullptr) {
        *done = 0;
    }
    OpenFile* file = detail::FindHandle(handle);
    if (file == nullptr) {
        return kErrInvalidHandle;
    }
    if (uint16_t fault = TakeFault(FaultOp::Read)) {
        return fault;
    }
    if (!Readable(handle)) {
        return kErrAccessDenied;
    }
    auto* bytes = static_cast<char*>(buffer);
    return Transfer(count, done, true,
                    [&](uint32_t at, uint32_t left) { return read(file->fd, bytes + at, left); });
}

uint16_t ReadAt(Handle handle, int64_t offset, void* buffer, uint32_t count, uint32_t* done) {
    std::lock_guard lock(LayerMutex());
    if (done != nullptr) {
        *done = 0;
    }
    OpenFile* file = detail::FindHandle(handle);
    if (file == nullptr) {
        return kErrInvalidHandle;
    }
    // The positioning and the read count as the two calls they stand for, so that injected
    // faults hit the same calls as a seek followed by a read.
    if (uint16_t fault = TakeFault(FaultOp::Seek)) {
        return fault;
    }
    if (offset < 0) {
        return DosErrorFromErrno(EINVAL, HostCall::File);
    }
    if (uint16_t fault = TakeFault(FaultOp::Read)) {
        return fault;
    }
    if (!Readable(handle)) {
        return kErrAccessDenied;
    }
    auto* bytes = static_cast<char*>(buffer);
    return Transfer(count, done, true, [&](uint32_t at, uint32_t left) {
        return pread(file->fd, bytes + at, left, static_cast<off_t>(offset + at));
    });
}

uint16_t Write(Handle handle, const void* buffer, uint32_t count, uint32_t* done) {
    std::lock_guard lock(LayerMutex());
    if (done != nullptr) {
        *done = 0;
    }
    OpenFile* file = detail::FindHandle(handle);
    if (file == nullptr) {
        return kErrInvalidHandle;
    }
    if (uint16_t fault = TakeFault(FaultOp::Write)) {
        return fault;
    }
    if (!file->writable) {
        return kErrAccessDenied;
    }
    if (count == 0) {
        off_t position = lseek(file->fd, 0, SEEK_CUR);
        if (position < 0 || ftruncate(file->fd, position) != 0) {
            return DosErrorFromErrno(errno, HostCall::File);
        }
        return kOk;
    }
    const auto* bytes = static_cast<const char*>(buffer);
    return Transfer(count, done, false,
                    [&](uint32_t at, uint32_t left) { return write(file->fd, bytes + at, left); });
}

uint16_t Seek(Handle handle, int64_t offset, uint16_t method, int64_t* position) {
    std::lock_guard lock(LayerMutex());
    OpenFile* file = detail::FindHandle(handle);
    if (file == nullptr) {
        return kErrInvalidHandle;
    }
    if (uint16_t fault = TakeFault(FaultOp::Seek)) {
        return fault;
    }
    int whence = method == kSeekSet ? SEEK_SET : method == kSeekCurrent ? SEEK_CUR : SEEK_END;
    if (method > kSeekEnd) {
        return kErrInvalidFunction;
    }
    off_t result = lseek(file->fd, static_cast<off_t>(offset), whence);
    if (result < 0) {
        return DosErrorFromErrno(errno, HostCall::File);
    }
    if (position != nullptr) {
        *position = static_cast<int64_t>(result);
    }
    return kOk;
}

uint16_t FileSize(Handle handle, int64_t* size) {
    std::lock_guard lock(LayerMutex());
    OpenFile* file = detail::FindHandle(handle);
    if (file == nullptr) {
        return kErrInvalidHandle;
    }

    struct stat info {};

    if (fstat(file->fd, &info) != 0) {
        return DosErrorFromErrno(errno, HostCall::File);
    }
    *size = static_cast<int64_t>(info.st_size);
    return kOk;
}

uint16_t Commit(Handle handle) {
    std::lock_guard lock(LayerMutex());
    OpenFile* file = detail::FindHandle(handle);
    if (file == nullptr) {
        return kErrInvalidHandle;
    }
    if (uint16_t fault = TakeFault(FaultOp::Commit)) {
        return fault;
    }
    if (fsync(file->fd) != 0) {
        return DosErrorFromErrno(errno, HostCall::File);
    }
    return kOk;
}

uint16_t Delete(const char* dosPath) {
    std::lock_guard lock(LayerMutex());
    if (uint16_t fault = TakeFault(FaultOp::Delete)) {
        return fault;
    }
    std::string host;
    if (uint16_t error = ResolveExisting(dosPath, &host)) {
        return error;
    }
    if (uint16_t error = CheckRemovable(host)) {
        return error;
    }
    if (unlink(host.c_str()) != 0) {
        return DosErrorFromErrno(errno, HostCall::Path);
    }
    return kOk;
}

namespace {

// Rename (an existing target refused) and ReplaceFile (an existing target replaced in one
// step, unless DOS would refuse to delete it).
uint16_t MoveFile(const char* fromDosPath, const char* toDosPath, bool replace) {
    std::lock_guard lock(LayerMutex());
    Move move;
    if (uint16_t error = PrepareMove(fromDosPath, toDosPath, &move)) {
        return error;
    }
    if (move.targetExists) {
        if (!replace) {
            return kErrAccessDenied;
        }
        if (uint16_t error = CheckRemovable(move.to)) {
            return error;
        }
    }
    if (replace) {
        if (rename(move.from.c_str(), move.to.c_str()) != 0) {
            return DosErrorFromErrno(errno, HostCall::Path);
        }
        SyncFolderOf(move.to);
        return kOk;
    }
    // The host's rename replaces an existing target; RENAME_NOREPLACE closes the window
    // between the check above and the rename.
    if (renameat2(AT_FDCWD, move.from.c_str(), AT_FDCWD, move.to.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) {
            return DosErrorFromErrno(errno, HostCall::Path);
        }
        // A file system without RENAME_NOREPLACE: the check above has to do.
        if (rename(move.from.c_str(), move.to.c_str()) != 0) {
            return DosErrorFromErrno(errno, HostCall::Path);
        }
    }
    return kOk;
}

}  // namespace

uint16_t Rename(const char* fromDosPath, const char* toDosPath) {
    return MoveFile(fromDosPath, toDosPath, false);
}

uint16_t ReplaceFile(const char* fromDosPath, const char* toDosPath) {
    return MoveFile(fromDosPath, toDosPath, true);
}

uint16_t GetAttributes(const char* dosPath, uint16_t* attributes) {
    std::lock_guard lock(LayerMutex());
    std::string host;
    if (uint16_t error = ResolveExisting(dosPath, &host)) {
        return error;
    }

    struct stat info {};

    if (stat(host.c_str(), &info) != 0) {
        return DosErrorFromErrno(errno, HostCall::Path);
    }
    uint16_t result = 0;
    if (S_ISDIR(info.st_mode)) {
        result |= kAttrDirectory;
    } else if (HostReadOnly(info)) {
        result |= kAttrReadOnly;
    }
    *attributes = result;
    return kOk;
}

uint16_t SetAttributes(const char* dosPath, uint16_t attributes) {
    std::lock_guard lock(LayerMutex());
    if ((attributes & (kAttrDirectory | 0x08)) != 0) {
        return kErrAccessDenied;  // the folder and volume bits cannot be set
    }
    std::string host;
    if (uint16_t error = ResolveExisting(dosPath, &host)) {
        return error;
    }

    struct stat info {};

    if (stat(host.c_str(), &info) != 0) {
        return DosErrorFromErrno(errno, HostCall::Path);
    }
    if (S_ISDIR(info.st_mode)) {
        return kOk;  // DOS keeps a folder's read-only bit without effect; we keep nothing
    }
    mode_t mode = info.st_mode & 07777;
    mode = (attributes & kAttrReadOnly) != 0 ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
    if (chmod(host.c_str(), mode) != 0) {
        return DosErrorFromErrno(errno, HostCall::Path);
    }
    return kOk;
}

uint16_t MakeDirectory(const char* dosPath) {
    std::lock_guard lock(LayerMutex());
    std::string host;
    bool exists = false;
    if (uint16_t error = detail::ResolveDosPath(dosPath, &host, &exists)) {
        return error;
    }
    if (exists) {
        return kErrAccessDenied;
    }
    if (mkdir(host.c_str(), 0777) != 0) {
        return DosErrorFromErrno(errno, HostCall::Path);
    }
    return kOk;
}

uint16_t RemoveDirectory(const char* dosPath) {
    std::lock_guard lock(LayerMutex());
    detail::ParsedPath parsed;
    if (uint16_t error = detail::ParsePath(dosPath, &parsed)) {
        return error;
    }
    if (parsed.written.empty()) {
        return kErrAccessDenied;  // the root of a drive
    }
    std::string host;
    bool exists = false;
    if (uint16_t error = detail::ResolveHost(parsed, &host, &exists)) {
        return error;
    }

    struct stat info {};

    if (!exists || lstat(host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return kErrPathNotFound;
    }
    if (rmdir(host.c_str()) != 0) {
        return DosErrorFromErrno(errno, HostCall::Path);
    }
    return kOk;
}

}  // namespace platform::dos
