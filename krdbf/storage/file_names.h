// The driver's file names and file routines: completing a name that SQL text or a setting
// gave (default extension, directory), normalising it to the full upper-case DOS path that is
// also the identity of an open table or index, splitting it, testing it, and the checked
// open, positional read and write, close, delete and rename over the DOS layer, with DOS
// errors turned into the driver's message numbers. Routines report by result: 0 or a message
// number, which the caller raises (with the file name where the message ends in ": ").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace krdbf::storage {

// Longest DOS path (an 80-byte buffer with its terminator).
constexpr size_t kMaxPathLength = 79;

// Open options.
constexpr uint16_t kOpenCreate = 0x01;        // create or truncate, normal attributes
constexpr uint16_t kOpenReadWrite = 0x02;     // read/write access (read-only otherwise)
constexpr uint16_t kOpenSearchPath = 0x10;    // try the folders of PATH when not found
constexpr uint16_t kOpenExclusive = 0x20;     // deny read and write to others
constexpr uint16_t kOpenTemporary = 0x40;     // make a unique name "KR....TMP" first
constexpr uint16_t kOpenTemporaryFar = 0x80;  // as kOpenTemporary (one temporary folder here)

// File kinds answered by FileKind.
constexpr int kKindNone = 0;
constexpr int kKindFile = 1;
constexpr int kKindDirectory = 2;
constexpr int kKindReadOnlyFile = 5;

// The write probe created and deleted by DirectoryWritable.
inline constexpr char kProbeName[] = "$$$kr$$$.$kr";

// The driver's message for a DOS error number: 1 -> 1511, 2 -> 1509, 3 -> 1510, 4 -> 30045,
// 5 and 32 (a share conflict, which DOS reports as access denied) -> 1508, 6 -> 1507,
// 8 -> 1503, 33 -> 1512, 36 -> 1514, 39 (disk full) -> 1506, anything else -> 30041;
// 0 for 0.
uint16_t MapDosError(uint16_t dosError);

// The full upper-case DOS path of path: a drive-relative name ("D:X") is taken from that
// drive's current directory, a name without a drive from the current drive's, a leading
// "\\" keeps only the drive; "." and "\\..\\" with the component before them are folded.
// A name the DOS layer cannot place (a ':' inside it, a ".." above the root, more than 79
// characters, an unmapped drive) comes back only upper-cased, so that the open refuses it.
std::string NormalisePath(std::string_view path);

// Completes name: trailing white space and one trailing "." (never the second dot of "..")
// dropped; directory (may be empty) put in front when name has no directory or drive part;
// "." and defaultExtension appended when the file part has no "."; then NormalisePath.
std::string CompleteName(std::string_view directory,
                         std::string_view name,
                         std::string_view defaultExtension);

// Base name (up to 8 characters, before the first ".") and extension (up to 3, after it) of
// the last component of path; longer parts are cut.
void SplitName(std::string_view path, std::string* base, std::string* extension);

// kKindDirectory for ".." and for the root of a drive other than A or B ("C:\\"), else by
// the attributes: kKindDirectory, kKindReadOnlyFile, kKindFile; kKindNone when the name
// cannot be reached.
int FileKind(std::string_view name);
// True for a file, read-only or not.
bool FileExists(std::string_view name);
// True when a file can be created in the folder of fileName: the probe "$$$kr$$$.$kr" is
// created there and deleted again.
bool DirectoryWritable(std::string_view fileName);
// Drive letter, ":\\" and the current directory of drive (0 = the current drive, else the
// letter): "C:\\DATA". "" for an unmapped drive.
std::string CurrentDirectoryOf(char drive);

// The open routine. *name (1252) is checked before anything touches the disk: no white space,
// each component at most 8 characters before its first "." and 3 after it, and the last
// component's base not a device name (CON, AUX, COM1-COM4, PRN, LPT1-LPT4: 30047). Other
// violations give 1501 when creating, 30040 otherwise. A create that fails gives 1501; an
// open that fails (after the PATH folders with kOpenSearchPath) gives 30040, and *dosError
// (when given) receives the DOS error of the last attempt, so that a caller can tell a share
// conflict. With kOpenTemporary/kOpenTemporaryFar *name receives the generated full name and
// the file is opened read/write. *handle is set only on success.
uint16_t OpenFile(std::string* name,
                  uint16_t options,
                  platform::dos::Handle* handle,
                  uint16_t* dosError = nullptr);

// Reads up to length bytes at offset (-1: the current position); *count the bytes read (a
// short count at the end of the file is no error). 0 or the mapped DOS error.
uint16_t ReadAt(
    platform::dos::Handle handle, int64_t offset, void* buffer, uint32_t length, uint32_t* count);
// Writes length bytes at offset (-1: the current position): 0 when all were written, 1506
// when none were, 30041 when some were, or the mapped DOS error.
uint16_t WriteAt(platform::dos::Handle handle, int64_t offset, const void* buffer, uint32_t length);
// Closes handle; 0 is allowed and ignored. 0 or the mapped DOS error.
uint16_t CloseFile(platform::dos::Handle handle);
// Deletes name: 0 also when the file does not exist; 1502 for any other failure.
uint16_t DeleteFile(std::string_view name);
// Renames: 0, or 30042 for any failure (an existing target included).
uint16_t RenameFile(std::string_view from, std::string_view to);
// Puts the finished file from in the place of to in one step (to may exist): 0 or 30042.
// The caller commits from first.
uint16_t ReplaceFile(std::string_view from, std::string_view to);

// The file handle of a routine's own, closed when it goes (a raise past the routine closes
// it, as the driver's guards do).
class FileHandle {
public:
    FileHandle() = default;

    explicit FileHandle(platform::dos::Handle handle) : handle_(handle) {}

    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    FileHandle(FileHandle&& other) noexcept : handle_(other.Release()) {}

    FileHandle& operator=(FileHandle&& other) noexcept;

    ~FileHandle() { (void)CloseFile(handle_); }

    platform::dos::Handle Get() const { return handle_; }

    // Gives up ownership; the handle is the caller's.
    platform::dos::Handle Release();
    // Closes now: 0 or the mapped DOS error.
    uint16_t Close();

private:
    platform::dos::Handle handle_ = 0;
};

}  // namespace krdbf::storage
