// The driver's file names and file routines: completing a name that SQL text or a setting
// gave (default extension, directory), normalising it to the full upper-case DOS path that is
// also the identity of an open table or index, splitting it, testing it, and the driver's
// form of the common checked open, read, write, close, delete and rename. Routines report by
// result: 0 or a message number, which the caller raises (with the file name where the message ends
// in ": ").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/dos_file.h"
#include "platform/dos.h"

namespace krdbf::storage {

// The checked open, positional read and write, close, delete, rename and replace, and the
// mapping of DOS errors to messages, are the common file routines that every library builds
// in; the driver's storage uses them under these names.
using common::CloseFile;
using common::DeleteFile;
using common::kCurrentPosition;
using common::kMaxPathLength;
using common::kOpenCreate;
using common::kOpenExclusive;
using common::kOpenReadWrite;
using common::kOpenSearchPath;
using common::kOpenTempName;
using common::kOpenTempOtherDisk;
using common::MapDosError;
using common::ReadAt;
using common::RenameFile;
using common::ReplaceFile;
using common::WriteAt;

// File kinds answered by FileKind.
constexpr int kKindNone = 0;
constexpr int kKindFile = 1;
constexpr int kKindDirectory = 2;
constexpr int kKindReadOnlyFile = 5;

// The write probe created and deleted by DirectoryWritable.
inline constexpr char kProbeName[] = "$$$kr$$$.$kr";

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

// The driver's open: the common checked open with the driver's answers (see
// common::OpenFile): the 8.3 and device-name checks (30047, else 1501 when creating and 30040
// when opening), 1501 for a failed create, 30040 for a failed open (after the PATH folders
// with kOpenSearchPath), and *dosError (when given) the DOS error of the last attempt. With
// kOpenTempName or kOpenTempOtherDisk the file gets a unique name on the temporary drive,
// opened read/write, and *name receives its full DOS path. *handle is set only on success.
uint16_t OpenFile(std::string* name,
                  uint16_t options,
                  platform::dos::Handle* handle,
                  uint16_t* dosError = nullptr);

// Raises message unless it is 0, with name as the argument text when the message's text ends
// in ": " (the file messages that name their file).
void RaiseFileMessage(uint16_t message, std::string_view name = {});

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
