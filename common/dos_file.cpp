// The common DOS file routines on the platform file layer, and the composite open with its
// name checks, PATH search and temporary names.
#include "common/dos_file.h"

#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/clock.h"
#include "platform/codepage.h"

namespace common {

namespace dos = platform::dos;

namespace {

// Works on a copy, so the caller's text stays as it is. The result is also zero-terminated, which
// a string_view need not be and the c_str() calls on it rely on.
std::string UpperName(std::string_view name) {
    std::string upper(name);
    platform::AnsiUpperBuff(upper.data(), upper.size());
    return upper;
}

// A null name becomes the empty one, which CheckFileName rejects; building a string_view from a
// null pointer would be undefined.
std::string UpperName(const char* name) {
    return UpperName(name == nullptr ? std::string_view() : std::string_view(name));
}

// The colon counts as well, so a drive letter forms a component of its own: C:\DATA splits into C,
// an empty component and DATA.
bool IsSeparator(char c) {
    return c == '\\' || c == '/' || c == ':';
}

bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A component breaks the 8.3 rule: more than 8 characters before its first '.', or more
// than 3 after it.
bool ComponentTooLong(std::string_view component) {
    // The first dot decides, not the last. REPORT.TXT has 6 characters before it and 3 after, and
    // fits. A.B.TXT has 5 after its first dot and is too long.
    const size_t dot = component.find('.');
    if (dot == std::string_view::npos) {
        return component.size() > 8;
    }
    return dot > 8 || component.size() - dot - 1 > 3;
}

bool IsDeviceName(std::string_view component) {
    static constexpr std::array<std::string_view, 11> kDevices = {
        "CON", "AUX", "COM1", "COM2", "COM3", "COM4", "PRN", "LPT1", "LPT2", "LPT3", "LPT4"};
    // Only the part before the first dot is compared, so CON.TXT names the device too. The
    // component must already be in upper case.
    const std::string_view base = component.substr(0, component.find('.'));
    for (std::string_view device : kDevices) {
        if (base == device) {
            return true;
        }
    }
    return false;
}

uint16_t OpenOnce(const std::string& name, uint16_t mode, Handle* handle) {
    return dos::Open(name.c_str(), mode, handle);
}

}  // namespace

// With kModeCreate the sharing and the other mode bits are ignored. Otherwise the low 3 bits of
// mode and bits 4 to 6 of sharing are joined: 0x02 and 0x40 give 0x42.
uint16_t DosOpen(const char* name, uint16_t mode, uint16_t sharing, Handle* handle) {
    if ((mode & kModeCreate) != 0) {
        return dos::Create(name, 0, handle);
    }
    return dos::Open(name, static_cast<uint16_t>((mode & 0x07) | (sharing & 0x70)), handle);
}

uint16_t DosClose(Handle handle) {
    return dos::Close(handle);
}

uint16_t DosRead(Handle handle, void* buffer, uint32_t count, uint32_t* done) {
    return dos::Read(handle, buffer, count, done);
}

uint16_t DosWrite(Handle handle, const void* buffer, uint32_t count, uint32_t* done) {
    return dos::Write(handle, buffer, count, done);
}

// The layer works with 64-bit positions, while callers get the low 32 bits. On an error *position
// keeps its old value, and a caller that does not need it may pass null.
uint16_t DosSeek(Handle handle, int32_t offset, uint16_t method, uint32_t* position) {
    int64_t newPosition = 0;
    const uint16_t error = dos::Seek(handle, offset, method, &newPosition);
    if (error == dos::kOk && position != nullptr) {
        *position = static_cast<uint32_t>(newPosition);
    }
    return error;
}

uint16_t DosLock(Handle handle, uint32_t offset, uint32_t length) {
    return dos::Lock(handle, offset, length);
}

uint16_t DosUnlock(Handle handle, uint32_t offset, uint32_t length) {
    return dos::Unlock(handle, offset, length);
}

// On an error *attributes becomes -1, so a caller that looks only at the attributes can still
// notice the failure.
uint16_t DosGetAttributes(const char* name, int16_t* attributes) {
    uint16_t value = 0;
    const uint16_t error = dos::GetAttributes(name, &value);
    *attributes = error == dos::kOk ? static_cast<int16_t>(value) : int16_t{-1};
    return error;
}

uint16_t DosCommit(Handle handle) {
    return dos::Commit(handle);
}

void DosFlushBuffers() {}

uint16_t DosCurrentDirectory(char drive, std::string* directory) {
    return dos::CurrentDirectory(drive, directory);
}

TimeOfDay DosTimeOfDay() {
    // One reading of the clock supplies all four fields; separate readings could straddle a change
    // of second or hour.
    const platform::LocalDateTime now = platform::Now();
    return TimeOfDay{now.hour, now.minute, now.second, now.hundredths};
}

// Several DOS errors can end in one message: a denied access and a sharing violation look alike
// afterwards. A caller that must tell them apart needs the raw code, which OpenFile hands out
// through dosError.
uint16_t MapDosError(uint16_t dosError) {
    switch (dosError) {
        case dos::kOk:
            return 0;
        case dos::kErrInvalidFunction:
            return kMsgRunShare;
        case dos::kErrFileNotFound:
            return kMsgFileNotFound;
        case dos::kErrPathNotFound:
            return kMsgPathNotFound;
        case dos::kErrTooManyOpenFiles:
            return kMsgTooManyOpenFiles;
        case dos::kErrAccessDenied:
        case dos::kErrSharingViolation:
            return kMsgFileAccessDenied;
        case dos::kErrInvalidHandle:
            return kMsgInvalidFileHandle;
        case dos::kErrInsufficientMemory:
            return kMsgDosOutOfMemory;
        case dos::kErrLockViolation:
            return kMsgRegionLocked;
        case dos::kErrSharingBufferExceeded:
            return kMsgShareBufferOverflow;
        case dos::kErrDiskFull:
            return kMsgDiskFull;
        default:
            // A code not listed above still becomes a message, so an unfamiliar error is not taken
            // for success.
            return kMsgFileIoError;
    }
}

// Returns 0 or a message number, and does not touch the disk. The scan runs backwards:
// C:\DATA\REPORT.TXT is checked as REPORT.TXT, DATA, an empty component and C. Empty components
// pass, since they have no characters to break a rule.
uint16_t CheckFileName(const char* name, bool creating) {
    const uint16_t invalid = creating ? kMsgCannotCreateFile : kMsgCannotOpenFile;
    const std::string upper = UpperName(name);
    if (upper.empty() || upper.size() > kMaxPathLength) {
        return invalid;
    }
    // From the end: the last component decides about devices before anything else.
    size_t end = upper.size();
    bool last = true;
    while (true) {
        size_t start = end;
        while (start > 0 && !IsSeparator(upper[start - 1])) {
            --start;
        }
        const std::string_view component(upper.data() + start, end - start);
        for (char c : component) {
            if (IsWhiteSpace(c)) {
                return invalid;
            }
        }
        // Tested before the length, so that AUX.LONGEXT is reported as a reserved name and not as
        // an invalid one. A folder in the path may carry a device's name.
        if (last && IsDeviceName(component)) {
            return kMsgReservedFileName;
        }
        if (ComponentTooLong(component)) {
            return invalid;
        }
        // A host path ("/home/user/..."): the folders are the host's, not names the user
        // chose under the DOS rules, so only its last component is checked.
        if (start == 0 || upper[0] == '/') {
            return 0;
        }
        last = false;
        // Steps over the separator itself. start is above 0 here, because 0 has returned just
        // before, so the subtraction cannot wrap.
        end = start - 1;
    }
}

// Returns 0 or a message number, with *handle 0 after any failure. The name is settled first
// (temporary or upper-cased), then checked, then created or opened, and only an open may go on to
// the PATH folders. openedName and dosError may be null. A name rejected by the check leaves kOk
// in dosError, since no DOS call has failed by then.
uint16_t OpenFile(const char* name,
                  uint16_t options,
                  Handle* handle,
                  const FileBuild& build,
                  std::string* openedName,
                  uint16_t* dosError) {
    *handle = 0;
    // The lambda below holds this by reference, so it must be set before each return that goes
    // through report or fail.
    uint16_t lastError = dos::kOk;
    // The DOS error of the last attempt, for callers that tell a share conflict apart.
    auto report = [&](uint16_t result) {
        if (dosError != nullptr) {
            *dosError = lastError;
        }
        return result;
    };
    const bool creating = (options & kOpenCreate) != 0;
    std::string upper;
    // TempFileName creates the file it names: when the open after it fails, that file is
    // ours to remove, since the caller never learns its name.
    bool madeTemporary = false;
    // From the moment a temporary file may exist, failures have to leave through here and not
    // through report, or the file would stay behind on disk.
    auto fail = [&](uint16_t result) {
        if (madeTemporary) {
            (void)dos::Delete(upper.c_str());
            if (openedName != nullptr) {
                openedName->clear();
            }
        }
        return report(result);
    };
    if ((options & (kOpenTempName | kOpenTempOtherDisk)) != 0) {
        // For a temporary file name is the folder to put it in, not a file. If kOpenTempOtherDisk
        // is set but the build has no other folder, name is used all the same.
        const char* folder = name;
        if ((options & kOpenTempOtherDisk) != 0 && build.otherTempFolder != nullptr) {
            folder = build.otherTempFolder;
        }
        lastError = dos::TempFileName(folder, "kr", &upper);
        if (lastError != dos::kOk) {
            // report is enough here, as no file has been made yet.
            return report(creating ? kMsgCannotCreateFile : MapDosError(lastError));
        }
        madeTemporary = true;
        if (openedName != nullptr) {
            *openedName = upper;
        }
    } else {
        upper = UpperName(name);
    }
    if (const uint16_t invalid = CheckFileName(upper.c_str(), creating); invalid != 0) {
        return fail(invalid);
    }
    if (creating) {
        // A create always gives read/write access with compatibility sharing, as DOS does.
        lastError = dos::Create(upper.c_str(), 0, handle);
        if (lastError != dos::kOk) {
            *handle = 0;
            return fail(kMsgCannotCreateFile);
        }
        if (openedName != nullptr) {
            *openedName = upper;
        }
        return report(0);
    }
    // Without options the file is opened for reading and others may share it freely; each option
    // replaces one of the two halves.
    const uint16_t mode = static_cast<uint16_t>(
        ((options & kOpenReadWrite) != 0 ? dos::kAccessReadWrite : dos::kAccessRead) |
        ((options & kOpenExclusive) != 0 ? dos::kShareDenyAll : dos::kShareDenyNone));
    uint16_t error = OpenOnce(upper, mode, handle);
    std::string opened = upper;
    // Any failure of the first open starts the search, not only a missing file. Each attempt
    // overwrites error, so when all fail the message comes from the last folder tried; with no
    // folders the first error stands.
    if (error != dos::kOk && (options & kOpenSearchPath) != 0) {
        // The PATH folders are host folders; the name is looked for in each in turn.
        for (const std::string& folder : dos::PathFolders()) {
            // Only the name is in upper case; the folder keeps its own spelling, as host names can
            // depend on case.
            std::string candidate = folder + '/' + upper;
            error = OpenOnce(candidate, mode, handle);
            if (error == dos::kOk) {
                opened = std::move(candidate);
                break;
            }
        }
    }
    lastError = error;
    if (error != dos::kOk) {
        *handle = 0;
        // This test comes first because build.openFailure would otherwise hide the shortage of
        // handles behind the caller's general message.
        if (build.keepTooManyFiles && error == dos::kErrTooManyOpenFiles) {
            return fail(kMsgTooManyOpenFiles);
        }
        return fail(build.openFailure != 0 ? build.openFailure : MapDosError(error));
    }
    if (openedName != nullptr) {
        *openedName = opened;
    }
    return report(0);
}

namespace {

// Moves handle to offset unless offset is kCurrentPosition: 0 or the DOS error mapped.
uint16_t SeekTo(Handle handle, int64_t offset) {
    if (offset == kCurrentPosition) {
        return 0;
    }
    int64_t position = 0;
    return MapDosError(dos::Seek(handle, offset, dos::kSeekSet, &position));
}

}  // namespace

uint16_t WriteAt(Handle handle, int64_t offset, const void* buffer, uint32_t length) {
    // The move happens even for a length of 0, so such a call still sets the file position.
    if (const uint16_t error = SeekTo(handle, offset); error != 0) {
        return error;
    }
    if (length == 0) {
        return 0;  // a DOS write of 0 bytes would truncate the file
    }
    uint32_t done = 0;
    const uint16_t error = dos::Write(handle, buffer, length, &done);
    if (done == length && error == dos::kOk) {
        return 0;
    }
    // DOS shows a full disk as a short count without an error. Of 512 bytes, none written gives
    // kMsgDiskFull, while 100 written gives kMsgFileIoError, since part of the data is then
    // already in the file.
    if (error == dos::kOk || error == dos::kErrDiskFull) {
        return done == 0 ? kMsgDiskFull : kMsgFileIoError;
    }
    return MapDosError(error);
}

// Reading fewer bytes than asked is not turned into an error: the result reflects the DOS code
// alone, so callers must compare *done with length to notice the end of the file.
uint16_t ReadAt(Handle handle, int64_t offset, void* buffer, uint32_t length, uint32_t* done) {
    *done = 0;
    if (offset == kCurrentPosition) {
        return MapDosError(dos::Read(handle, buffer, length, done));
    }
    return MapDosError(dos::ReadAt(handle, offset, buffer, length, done));
}

uint16_t CloseFile(Handle handle) {
    // 0 is what OpenFile leaves in the handle after a failure, so clean-up code can close without
    // asking whether the open worked.
    if (handle == 0) {
        return 0;
    }
    return MapDosError(dos::Close(handle));
}

uint16_t DeleteFile(std::string_view name) {
    const std::string upper = UpperName(name);
    const uint16_t error = dos::Delete(upper.c_str());
    // A missing file, or a missing folder on the way to it, leaves nothing to delete.
    if (error == dos::kOk || error == dos::kErrFileNotFound || error == dos::kErrPathNotFound) {
        // Deleting the same name twice therefore succeeds both times. Other errors, such as a
        // denied access, all become kMsgCannotDeleteFile.
        return 0;
    }
    return kMsgCannotDeleteFile;
}

// Both names are put in upper case, as OpenFile does with names it is given, so that they refer to
// the same files. They do not pass through CheckFileName, and the cause of a failure is not passed
// on.
uint16_t RenameFile(std::string_view fromName, std::string_view toName) {
    const std::string from = UpperName(fromName);
    const std::string to = UpperName(toName);
    return dos::Rename(from.c_str(), to.c_str()) == dos::kOk ? 0 : kMsgCannotRenameFile;
}

// Differs from RenameFile only in the layer's call; a failure gives the same message, so callers
// cannot tell the two apart by it.
uint16_t ReplaceFile(std::string_view fromName, std::string_view toName) {
    const std::string from = UpperName(fromName);
    const std::string to = UpperName(toName);
    return dos::ReplaceFile(from.c_str(), to.c_str()) == dos::kOk ? 0 : kMsgCannotRenameFile;
}

}  // namespace common
