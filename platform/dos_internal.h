// Shared internals of the DOS file layer (dos_*.cpp): the layer's own mutex, the parsed form
// of a DOS path and its resolution onto the host, the handle table, the errno mapping and
// the fault-injection counters. Nothing outside platform/dos*.cpp includes this header.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace platform::dos::detail {

// Guards the drive table, the handle table and the fault counters. Recursive, so that one
// service may call another (TempFileName resolves a folder, Rename resolves two paths).
std::recursive_mutex& LayerMutex();

// ---- paths (dos_paths.cpp) ------------------------------------------------------------

// A DOS path split into its drive and its components from the root, "." and ".." folded.
// `written` keeps each component as the caller spelled it (resolution tries that spelling
// first); the DOS form of a component is its AnsiUpper.
struct ParsedPath {
    char drive = 'C';
    std::vector<std::string> written;
};

// Parses dosPath against the current drive and directory. Errors: 3 (empty, unmapped
// drive, ".." above the root, longer than kMaxPath as a DOS path, ':' inside a name), 15
// (a drive prefix that is no letter).
uint16_t ParsePath(const char* dosPath, ParsedPath* parsed);
// "C:\\DATA\\X.DBF" of a parsed path.
std::string DosForm(const ParsedPath& parsed);

// The host path of a parsed path: every component but the last must exist as a folder
// (else 3); the last is the existing entry matched without regard to case, else the
// upper-case DOS name. *exists tells which.
uint16_t ResolveHost(const ParsedPath& parsed, std::string* hostPath, bool* exists);
// ParsePath then ResolveHost.
uint16_t ResolveDosPath(const char* dosPath, std::string* hostPath, bool* exists);

// The longest DOS path (80-byte buffers with their terminator).
constexpr size_t kMaxPath = 79;

// ---- errno mapping (dos_errors.cpp) ----------------------------------------------------

// What a failing host call was doing; some errno values mean different DOS errors.
enum class HostCall : uint8_t {
    Path,    // open, stat, unlink, mkdir, rename of a resolved path
    Create,  // exclusive create: EEXIST is 80
    File,    // read, write, seek, fsync, fstat on a descriptor
    Lock,    // fcntl OFD locks: EAGAIN/EACCES are 33, EINVAL means no lock support (1)
    Share,   // flock of a share mode: EWOULDBLOCK is 32
};

// The one translation of errno into DOS error numbers.
uint16_t DosErrorFromErrno(int error, HostCall call);

// ---- fault injection (dos_errors.cpp) ---------------------------------------------------

// Counts one call of op; answers the injected error when this is the call chosen by
// InjectFault, else kOk. Requires: LayerMutex held.
uint16_t TakeFault(FaultOp op);

// ---- handles (dos_files.cpp) -------------------------------------------------------------

// One locked region of a handle, kept as the caller asked for it (DOS keeps every region as
// a record of its own; the host merges them).
struct Region {
    uint32_t offset = 0;
    uint32_t length = 0;
};

struct OpenFile {
    int fd = -1;
    bool writable = false;
    std::vector<Region> regions;  // a multiset: the same region may be held twice
};

// The open file of handle, or nullptr for a handle that is not open. Requires: LayerMutex
// held; the pointer is valid until the handle closes.
OpenFile* FindHandle(Handle handle);

// Files held open by any handle of any process refuse deletion and renaming, as under DOS
// sharing. kOk when nobody has hostPath open (or it cannot be probed), else 5.
uint16_t CheckNotOpen(const std::string& hostPath);

}  // namespace platform::dos::detail
