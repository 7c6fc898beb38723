// The common DOS file routines each library builds in: thin forms of the DOS services on the
// platform file layer (answering DOS error numbers), and the composite routines (open with
// name checks, read and write at a position, close, delete, rename) that answer message
// numbers. What differs between the libraries' builds is passed in as a FileBuild.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_messages.h"
#include "platform/dos.h"

namespace common {

using platform::dos::Handle;

// ---- DOS services (results: 0 or the DOS error number) ----------------------------------

// Mode bit of DosOpen that creates (truncating, normal attributes) instead of opening.
constexpr uint16_t kModeCreate = 0x100;

// Opens name with the DOS access bits of mode (low byte) and the sharing bits of sharing,
// or creates it when mode has kModeCreate.
uint16_t DosOpen(const char* name, uint16_t mode, uint16_t sharing, Handle* handle);
uint16_t DosClose(Handle handle);
uint16_t DosRead(Handle handle, void* buffer, uint32_t count, uint32_t* done);
uint16_t DosWrite(Handle handle, const void* buffer, uint32_t count, uint32_t* done);
// Moves the file position by offset from method (0 start, 1 current, 2 end); *position
// (when not null) receives the new position from the start.
uint16_t DosSeek(Handle handle, int32_t offset, uint16_t method, uint32_t* position);
uint16_t DosLock(Handle handle, uint32_t offset, uint32_t length);
uint16_t DosUnlock(Handle handle, uint32_t offset, uint32_t length);
// *attributes receives the DOS attributes, or -1 on error.
uint16_t DosGetAttributes(const char* name, int16_t* attributes);
// The file's data and directory entry reach the disk.
uint16_t DosCommit(Handle handle);
// Flushing DOS's buffers: every write already reached the host, nothing is left to do.
void DosFlushBuffers();
// The current directory of drive (0 current, else 'A'..'Z') without drive and leading '\'.
uint16_t DosCurrentDirectory(char drive, std::string* directory);

struct TimeOfDay {
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint8_t hundredths;
};

TimeOfDay DosTimeOfDay();

// ---- composite routines (results: 0 or a message number of file_messages.h) ------------

// Open option bits.
constexpr uint16_t kOpenCreate = 0x01;         // create or truncate, normal attributes
constexpr uint16_t kOpenReadWrite = 0x02;      // read/write access (read only otherwise)
constexpr uint16_t kOpenSearchPath = 0x10;     // try the PATH folders when not found
constexpr uint16_t kOpenExclusive = 0x20;      // deny read and write to others
constexpr uint16_t kOpenTempName = 0x40;       // make a unique name with prefix "kr" first
constexpr uint16_t kOpenTempOtherDisk = 0x80;  // as 0x40, in FileBuild::otherTempFolder

// Offset of ReadAt and WriteAt that means "at the current position".
constexpr int64_t kCurrentPosition = -1;

// How a library's build of the composite routines answers where the builds differ.
struct FileBuild {
    // Message for an open (not a create) that failed: 0 answers the mapped DOS error of the
    // last attempt instead.
    uint16_t openFailure = 0;
    // When set, an open refused for too many open files answers 30045 even if openFailure
    // is set.
    bool keepTooManyFiles = false;
    // Folder (a DOS path) for kOpenTempOtherDisk; null: as kOpenTempName.
    const char* otherTempFolder = nullptr;
};

constexpr FileBuild kKrutilFileBuild{};
constexpr FileBuild kKrdbfFileBuild{kMsgCannotOpenFile, false, nullptr};
constexpr FileBuild kKrlibFileBuild{kMsgCannotOpenFile, true, nullptr};

// Longest DOS path a name may have (80-byte buffers).
constexpr size_t kMaxPathLength = 79;

// The message of a DOS error: 1 -> 1511, 2 -> 1509, 3 -> 1510, 4 -> 30045, 5 and 32 (share
// conflict) -> 1508, 6 -> 1507, 8 -> 1503, 33 -> 1512, 36 -> 1514, 39 (disk full) -> 1506,
// any other non-zero -> 30041; 0 -> 0.
uint16_t MapDosError(uint16_t dosError);

// Checks a DOS name as written (upper-cased first): at most 79 characters, no white space,
// every component at most 8 characters before its first '.' and at most 3 after it, and a
// last component whose base name is none of the devices CON AUX COM1-COM4 PRN LPT1-LPT4.
// A host path (starting with '/') has its folders checked by nobody: only its last
// component must follow those rules. 0; 30047 for a device name; otherwise 1501 when
// creating, 30040 when opening.
uint16_t CheckFileName(const char* name, bool creating);

// Opens or creates a file after CheckFileName (the check and the host call use the
// upper-cased name). With kOpenTempName the name is the folder for the unique file ("" or
// null: the temporary drive) and *openedName receives its full DOS name; otherwise
// *openedName (when not null) receives the name that was opened (a PATH folder's name
// after a PATH search). Create failure: 1501; open failure: as build says. *dosError (when
// not null) receives the DOS error of the last attempt, so that a caller can tell a share
// conflict from a missing file. *handle is non-zero only on success.
uint16_t OpenFile(const char* name,
                  uint16_t options,
                  Handle* handle,
                  const FileBuild& build,
                  std::string* openedName = nullptr,
                  uint16_t* dosError = nullptr);

// Writes length bytes at offset (kCurrentPosition: where the file stands). 0 when all were
// written; when the host wrote short without another error (the disk is full), 1506 when
// none could be written and 30041 when only some; otherwise the DOS error mapped.
uint16_t WriteAt(Handle handle, int64_t offset, const void* buffer, uint32_t length);
// Reads up to length bytes at offset (kCurrentPosition: where the file stands) into buffer;
// *done the bytes read (short at the end of the file, for the caller to check). A read at an
// offset leaves the file position alone. 0 or a DOS error mapped.
uint16_t ReadAt(Handle handle, int64_t offset, void* buffer, uint32_t length, uint32_t* done);
// Closes handle; 0 is allowed and does nothing. 0 or a DOS error mapped.
uint16_t CloseFile(Handle handle);
// Deletes the file (upper-cased name); a file that does not exist (or whose folder does
// not) is no error. 0 or 1502.
uint16_t DeleteFile(std::string_view name);
// Renames (both names upper-cased); an existing target is never replaced. 0 or 30042.
uint16_t RenameFile(std::string_view fromName, std::string_view toName);
// Puts the finished file fromName in the place of toName in one step (toName may exist;
// both upper-cased). 0 or 30042. The caller commits fromName first.
uint16_t ReplaceFile(std::string_view fromName, std::string_view toName);

}  // namespace common
