// The DOS file layer: DOS paths (drive letters, '\' or '/', 8.3 names, a current drive and
// a current directory per drive) mapped onto host folders, and the DOS file services
// (open with access and share modes, create, read, write, seek, close, delete, rename,
// attributes, commit, byte-range locks, temporary names). Every function answers a DOS
// error number (0 success) mapped from errno in one place; nothing above this layer calls
// POSIX for files.
//
// Drive map: C: is the process's working folder when first needed and the current drive,
// Z: is "/", T: is the temporary folder ($TMPDIR, else /tmp). A name that starts with '/' is
// a host path read as the same path on Z:. The "Drives" section of KRX.INI (C=/data) and
// then KR_DRIVES (environment, "C=/data;D=/srv/x") override the defaults. Components resolve
// to existing host names without regard to case; new files and folders get the upper-case
// DOS name. Texts are 1252; host names are UTF-8. The 8.3 and device-name checks belong to
// the callers, whose messages differ. The drive map, the handle table and the fault counters
// are process-wide and guarded by the layer's own mutex: any thread may call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/export.h"

namespace platform::dos {

// DOS error numbers.
constexpr uint16_t kOk = 0;
constexpr uint16_t kErrInvalidFunction = 1;
constexpr uint16_t kErrFileNotFound = 2;
constexpr uint16_t kErrPathNotFound = 3;
constexpr uint16_t kErrTooManyOpenFiles = 4;
constexpr uint16_t kErrAccessDenied = 5;
constexpr uint16_t kErrInvalidHandle = 6;
constexpr uint16_t kErrInsufficientMemory = 8;
constexpr uint16_t kErrInvalidAccess = 12;
constexpr uint16_t kErrInvalidDrive = 15;
constexpr uint16_t kErrNotSameDevice = 17;
constexpr uint16_t kErrNoMoreFiles = 18;
constexpr uint16_t kErrWriteProtect = 19;
constexpr uint16_t kErrGeneralFailure = 31;
constexpr uint16_t kErrSharingViolation = 32;
constexpr uint16_t kErrLockViolation = 33;
constexpr uint16_t kErrSharingBufferExceeded = 36;
constexpr uint16_t kErrDiskFull = 39;  // (DOS reports a short write; we name it)
constexpr uint16_t kErrFileExists = 80;

// Open modes: the DOS open byte, access in bits 0-2 and sharing in bits 4-6.
constexpr uint16_t kAccessRead = 0x00;
constexpr uint16_t kAccessWrite = 0x01;
constexpr uint16_t kAccessReadWrite = 0x02;
constexpr uint16_t kShareCompat = 0x00;
constexpr uint16_t kShareDenyAll = 0x10;
constexpr uint16_t kShareDenyWrite = 0x20;
constexpr uint16_t kShareDenyRead = 0x30;
constexpr uint16_t kShareDenyNone = 0x40;

// File attributes.
constexpr uint16_t kAttrReadOnly = 0x01;
constexpr uint16_t kAttrHidden = 0x02;
constexpr uint16_t kAttrSystem = 0x04;
constexpr uint16_t kAttrDirectory = 0x10;
constexpr uint16_t kAttrArchive = 0x20;

// Seek methods.
constexpr uint16_t kSeekSet = 0;
constexpr uint16_t kSeekCurrent = 1;
constexpr uint16_t kSeekEnd = 2;

// A handle of this layer: small, positive, never 0 (0 means "closed" to the callers).
using Handle = int16_t;

// ---- drive map and current directories ---------------------------------------------

// Maps letter ('A'..'Z', either case) to hostFolder (must exist: else 3; a relative folder
// is taken from the working folder); "" removes the mapping. The drive's current directory
// goes back to its root. 15 for a letter that is none.
KR_PLATFORM_API uint16_t SetDrive(char letter, const std::string& hostFolder);
// The host folder of a drive; nullopt when unmapped.
KR_PLATFORM_API std::optional<std::string> DriveRoot(char letter);
// Current drive as 'A'..'Z'.
KR_PLATFORM_API char CurrentDrive();
// 15 for an unmapped drive.
KR_PLATFORM_API uint16_t SetCurrentDrive(char letter);
// Current directory of drive (0 = current drive, 1..26 = A..Z as DOS counts, or the letter;
// 15 when unmapped), DOS form without drive and leading '\'
// ("" at the root, "DATA\\SUB" below), as DOS service 47h gives it.
KR_PLATFORM_API uint16_t CurrentDirectory(char drive, std::string* directory);
// Changes the current directory of the drive the path names (chdir); the current drive
// stays. 3 unless the path is an existing folder.
KR_PLATFORM_API uint16_t SetCurrentDirectory(const char* dosPath);
// Forgets every mapping and current directory and reads the defaults again (tests): C: the
// working folder now, Z: "/", T: the temporary folder, then the "Drives" section of KRX.INI,
// then KR_DRIVES. Configured folders are taken even when missing (their use gives 3).
KR_PLATFORM_API void ResetDrives();

// The full DOS path ("C:\\DATA\\ORDERS.DBF", upper case, "." and ".." folded) of dosPath
// relative to the current drive and directory. "\\" and "/" both separate; no default
// extension is added and 8.3 or device names are not checked (the callers' messages
// differ). Error 3 for an empty name, an unmapped drive, a ".." above the root, a ':'
// inside a name, or a full path longer than 79 characters; 15 for a bad drive letter.
KR_PLATFORM_API uint16_t FullPath(const char* dosPath, std::string* fullPath);
// The host path of dosPath: existing components matched without regard to case, missing
// ones in upper case (cp1252 names become UTF-8). Error 3 when a folder on the way, or
// the drive's folder, is missing.
KR_PLATFORM_API uint16_t HostPath(const char* dosPath, std::string* hostPath);
// The real (canonical) host path of an existing file, the identity of an open table.
// Errors: 2, 3.
KR_PLATFORM_API uint16_t RealPath(const char* dosPath, std::string* realPath);
// The host folders named by the PATH environment variable, in order, empty entries left
// out: where a search for a program's file goes after the current folder.
KR_PLATFORM_API std::vector<std::string> PathFolders();

// ---- file services ----------------------------------------------------------------

// Opens an existing file with a DOS open byte (access | sharing; bit 7, inheritance, is
// ignored: no handle is inherited by programs started). Deny-none and compatibility opens
// share the file; deny-all, deny-write and deny-read opens exclude every other open.
// Errors: 2, 3, 4 (the table holds 255 handles), 5 (a folder or device), 12 (undefined
// access or sharing bits), 32 (share conflict with another open, in this process or
// another). *handle is left alone on failure.
KR_PLATFORM_API uint16_t Open(const char* dosPath, uint16_t mode, Handle* handle);
// Creates or truncates (read/write, compatibility sharing); attributes as DOS 3Ch (read-only
// makes a read-only file that this handle may still write). Errors: 3, 4, 5 (an existing
// read-only file or folder), 32 (the file is open with a deny mode; it is not truncated).
KR_PLATFORM_API uint16_t Create(const char* dosPath, uint16_t attributes, Handle* handle);
// Creates only when absent (DOS 5Bh): 80 when it exists.
KR_PLATFORM_API uint16_t CreateNew(const char* dosPath, uint16_t attributes, Handle* handle);
// Closes; the handle's locks and share mode go with it. Error 6. An injected fault still
// closes the handle.
KR_PLATFORM_API uint16_t Close(Handle handle);
// Reads at the file position; *done = bytes read (short at the end of the file, without
// error). 5 on a handle opened for writing only.
KR_PLATFORM_API uint16_t Read(Handle handle, void* buffer, uint32_t count, uint32_t* done);
// Reads as Read does, from offset, in one host call: the file position is left where it was
// (callers that read at an offset always name the offset).
KR_PLATFORM_API uint16_t
ReadAt(Handle handle, int64_t offset, void* buffer, uint32_t count, uint32_t* done);
// Writes at the file position; count 0 truncates (or extends) the file to the position
// (DOS 40h). 5 on a handle opened for reading only; 39 when the disk is full, with *done
// the bytes that were written.
KR_PLATFORM_API uint16_t Write(Handle handle, const void* buffer, uint32_t count, uint32_t* done);
// Moves the file position; *position = the new one from the start. 1 for a bad method or
// a position before the start.
KR_PLATFORM_API uint16_t Seek(Handle handle, int64_t offset, uint16_t method, int64_t* position);
// Size of the open file.
KR_PLATFORM_API uint16_t FileSize(Handle handle, int64_t* size);
// Commit: the data and the directory entry reach the disk (fsync).
KR_PLATFORM_API uint16_t Commit(Handle handle);
// Deletes a file. Errors: 2, 3, 5 for a folder, a read-only file, or a file that any handle
// (this process or another) holds open, as under DOS sharing.
KR_PLATFORM_API uint16_t Delete(const char* dosPath);
// Renames a file or folder; 5 when the target exists in any case (DOS never replaces) or
// the source is open, 2 for a missing source, 3 for a missing target folder, 17 across
// drives.
KR_PLATFORM_API uint16_t Rename(const char* fromDosPath, const char* toDosPath);
// Replaces toDosPath by fromDosPath in one step (the host's atomic rename); for writers
// that finish a work file and put it in the place of the original. Errors as Rename, but
// an existing target is replaced unless it is a folder, read-only or open (5). The
// target's existing host spelling is kept.
KR_PLATFORM_API uint16_t ReplaceFile(const char* fromDosPath, const char* toDosPath);
// kAttrDirectory for folders; kAttrReadOnly for files without the owner's write bit.
// Errors: 2, 3.
KR_PLATFORM_API uint16_t GetAttributes(const char* dosPath, uint16_t* attributes);
// Only the read-only bit has an effect (it clears or sets the write bits of a file); the
// folder and volume bits give 5. Errors: 2, 3, 5.
KR_PLATFORM_API uint16_t SetAttributes(const char* dosPath, uint16_t attributes);
// Errors: 3 (missing parent), 5 (exists).
KR_PLATFORM_API uint16_t MakeDirectory(const char* dosPath);
// Errors: 3 (missing, or not a folder), 5 (not empty, or a drive's root).
KR_PLATFORM_API uint16_t RemoveDirectory(const char* dosPath);

// ---- byte-range locks (DOS 5Ch) -----------------------------------------------------
// Open-file-description locks: they belong to the handle, conflict with every other handle
// (this process or another) and survive other closes. Each locked region is a record of its
// own: unlocking needs the exact offset and length of a region held by this handle (else
// 33), and never touches the handle's other regions, even overlapping ones. A handle may
// lock over its own regions. Errors: 6, 33 when another handle holds any byte of the range,
// 1 when the file system has no such locks, 36 when the host runs out of lock records.
// Length 0 locks and unlocks nothing. Regions may lie anywhere in the 32-bit range, beyond
// the end of the file. A handle opened read-only holds read locks: they exclude every
// writer, and readers are excluded by a check before the lock (two readers racing in two
// processes might both get a byte).
KR_PLATFORM_API uint16_t Lock(Handle handle, uint32_t offset, uint32_t length);
KR_PLATFORM_API uint16_t Unlock(Handle handle, uint32_t offset, uint32_t length);
// Releases every region of the handle at once (a table released with its unlock flag, or
// a caller that unlocked "from 0 with the largest length" under DOS). Error: 6.
KR_PLATFORM_API uint16_t UnlockAll(Handle handle);
// True when a handle other than this one holds a lock on any byte of the range: what DOS
// would refuse an access with (the layer checks this only where a caller asks).
KR_PLATFORM_API bool RangeLockedByOther(Handle handle, uint32_t offset, uint32_t length);

// ---- temporary names ----------------------------------------------------------------

// GetTempFileName: creates a new, unique, empty file "<PREFIX>XXXX.TMP" (prefix up to 3
// characters, upper case; separators, dots and wildcards in it are dropped) in folder (a
// DOS path; "" or nullptr: the temporary drive's root, T:) with mode 0600, and returns its
// full DOS path. Error codes as Create; 3 for a missing folder or a name that would be
// longer than a DOS path; 80 when all 65536 numbers are taken.
KR_PLATFORM_API uint16_t TempFileName(const char* folder, const char* prefix, std::string* dosPath);

// ---- fault injection (tests) ----------------------------------------------------------

enum class FaultOp : uint8_t {
    Open,
    Create,
    Read,
    Write,
    Seek,
    Close,
    Commit,
    Delete,
    Rename,
    Lock
};
// The nth call (1 = the next) of op from now fails with dosError, once, without doing
// anything (Close still closes). n 0 clears. TempFileName counts as Create, ReplaceFile as
// Rename; Unlock and the name services without an op are not counted.
KR_PLATFORM_API void InjectFault(FaultOp op, uint32_t nth, uint16_t dosError);
KR_PLATFORM_API void ClearFaults();

}  // namespace platform::dos
