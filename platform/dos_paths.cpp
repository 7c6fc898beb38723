// The drive map, the current drive and directories, and DOS path handling: parsing a DOS
// path into drive and components ("." and ".." folded, both separators), its upper-case DOS
// form, and its resolution onto the host, where each component is matched to an existing
// host name without regard to case and a new name gets the upper-case DOS spelling.
#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/codepage.h"
#include "platform/dos.h"
#include "platform/dos_internal.h"
#include "platform/profile.h"

namespace platform::dos {

namespace detail {

// Maps DOS paths to host paths through one process-wide drive table, which is filled on first use
// and guarded by the mutex returned here. Text goes through ParsePath, which needs the table but
// looks up no path component on disk; DosForm prints the result, while ResolveHost walks the same
// components through the host folders. The mutex has to be recursive: SetCurrentDirectory holds it
// while calling ParsePath and ResolveHost, which lock it again. The functions that return an error
// code write their output arguments only on success, so a caller's old value survives a failure.
std::recursive_mutex& LayerMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

}  // namespace detail

namespace {

using detail::LayerMutex;
using detail::ParsedPath;

constexpr size_t kDriveCount = 26;

// The drive table. Roots are absolute host folders without a trailing '/' (except "/").
struct DriveTable {
    bool loaded = false;
    // An empty optional means the letter is unmapped. That differs from a root whose folder is
    // missing: such a drive still parses and fails only in ResolveHost.
    std::array<std::optional<std::string>, kDriveCount> roots;
    // Current directory of each drive as the components a caller wrote; "" is the root.
    std::array<std::vector<std::string>, kDriveCount> currentDirectory;
    // Must stay an upper-case letter, because it is used as an index without a further check.
    // Unmapping this drive does not change it; relative paths then give "path not found".
    char currentDrive = 'C';
};

// Returns the table as it is, possibly still unfilled. ResetDrives uses it directly so that a
// first call does not load the defaults twice; other users go through LoadedDrives.
DriveTable& Drives() {
    static DriveTable table;
    return table;
}

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char UpperLetter(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The argument must already be 'A' to 'Z', so 'C' gives 2. A lower-case letter or a digit would
// index outside the arrays.
size_t DriveIndex(char upperLetter) {
    return static_cast<size_t>(upperLetter - 'A');
}

std::string WorkingFolder() {
    std::string folder(PATH_MAX, '\0');
    if (getcwd(folder.data(), folder.size()) == nullptr) {
        return "/";
    }
    // The buffer was made PATH_MAX bytes long, so it is cut at the terminator getcwd wrote;
    // otherwise the trailing zero bytes would become part of every path built from it.
    folder.resize(folder.find('\0'));
    return folder;
}

std::string Trim(std::string_view text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) {
        return {};
    }
    size_t end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(begin, end - begin + 1));
}

// An absolute host folder without a trailing '/'; a relative one is taken from the working
// folder.
std::string NormalRoot(const std::string& folder) {
    // The folder must not be empty, since front() is read unchecked; MapDrive and SetDrive test
    // for that first.
    std::string root = folder.front() == '/' ? folder : WorkingFolder() + "/" + folder;
    // The size test keeps the root folder itself: "/data//" becomes "/data", but "///" stops at
    // "/".
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    return root;
}

// "" removes the mapping. Configured folders are taken as they stand, even when missing:
// a missing folder then gives "path not found" at the first use instead of silently
// sending files elsewhere.
void MapDrive(DriveTable& table, char letter, const std::string& folder) {
    size_t index = DriveIndex(UpperLetter(letter));
    if (folder.empty()) {
        table.roots[index].reset();
    } else {
        table.roots[index] = NormalRoot(folder);
    }
    // The old directory belonged to the previous folder and may not exist under the new one, so
    // the drive starts at its root again, even when the same folder is mapped once more.
    table.currentDirectory[index].clear();
}

// "C=/data;D=/srv/x": entries that are no "letter=folder" are skipped.
void ApplyDriveList(DriveTable& table, std::string_view list) {
    // Entries apply from left to right, so a later one for the same letter wins. An entry such as
    // "D=" reaches MapDrive with an empty folder and removes the mapping, whereas an empty value
    // in the profile is ignored.
    while (!list.empty()) {
        size_t end = list.find(';');
        std::string entry = Trim(list.substr(0, end));
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        size_t equals = entry.find('=');
        if (equals == std::string::npos ||
            Trim(std::string_view(entry).substr(0, equals)).size() != 1) {
            continue;
        }
        char letter = Trim(std::string_view(entry).substr(0, equals))[0];
        if (IsAsciiLetter(letter)) {
            MapDrive(table, letter, Trim(std::string_view(entry).substr(equals + 1)));
        }
    }
}

// Defaults, then the "Drives" section of KRX.INI, then KR_DRIVES.
void LoadDefaults(DriveTable& table) {
    table.loaded = true;  // first, so that a profile read that comes back here finds a table
    for (auto& root : table.roots) {
        root.reset();
    }
    for (auto& directory : table.currentDirectory) {
        directory.clear();
    }
    table.currentDrive = 'C';
    MapDrive(table, 'C', WorkingFolder());
    MapDrive(table, 'Z', "/");
    const char* temp = std::getenv("TMPDIR");
    MapDrive(table, 'T', temp != nullptr && temp[0] != '\0' ? temp : "/tmp");

    // Runs after the built-in mappings, so the profile can also move C, T and Z. A value that is
    // blank after trimming leaves the earlier mapping in place.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const char key[2] = {letter, '\0'};
        char value[1024];
        if (GetPrivateProfileString("Drives", key, "", value, sizeof value, "KRX.INI") > 0) {
            std::string folder = Trim(value);
            if (!folder.empty()) {
                MapDrive(table, letter, folder);
            }
        }
    }
    if (const char* list = std::getenv("KR_DRIVES")) {
        ApplyDriveList(table, list);
    }
}

// Call with LayerMutex held, and keep it held while using the returned reference. A nested call
// during loading gets the partly filled table instead of starting a second load.
DriveTable& LoadedDrives() {
    DriveTable& table = Drives();
    if (!table.loaded) {
        LoadDefaults(table);
    }
    return table;
}

std::string UpperName(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) {
        // The cast to an unsigned byte matters for letters above 127, which would be negative
        // where char is signed. The mapping is byte for byte, so the length stays the same.
        c = static_cast<char>(AnsiUpperChar(static_cast<uint8_t>(c)));
    }
    return upper;
}

std::string LowerName(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) {
        c = static_cast<char>(AnsiLowerChar(static_cast<uint8_t>(c)));
    }
    return lower;
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

bool EntryExists(const std::string& hostPath) {
    struct stat info {};

    // lstat does not follow links, so a link whose target is gone still counts as an existing
    // name. IsFolder uses stat instead, so a link to a folder can be walked through.
    return lstat(hostPath.c_str(), &info) == 0;
}

bool IsFolder(const std::string& hostPath) {
    struct stat info {};

    return stat(hostPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The host name in folder that stands for the DOS component written: the spelling as
// written, upper case, lower case, then a scan for a case-insensitive match (several
// matches: the smallest name, so that the choice does not depend on directory order).
std::optional<std::string> FindEntry(const std::string& folder, const std::string& written) {
    // These direct lookups avoid reading the folder in the common cases and also set the priority:
    // if both "ORDERS.DBF" and "orders.dbf" exist, each is reached by its exact spelling, while
    // "Orders.dbf" finds the upper-case one.
    for (const std::string& spelling : {written, UpperName(written), LowerName(written)}) {
        std::string hostName = AnsiToUtf8(spelling);
        if (EntryExists(Join(folder, hostName))) {
            return hostName;
        }
    }
    DIR* directory = opendir(folder.c_str());
    // A folder that cannot be listed looks the same to the caller as one without a match.
    if (directory == nullptr) {
        return std::nullopt;
    }
    std::string wanted = UpperName(written);
    std::optional<std::string> best;
    while (const dirent* entry = readdir(directory)) {
        std::string_view hostName = entry->d_name;
        if (hostName == "." || hostName == "..") {
            continue;
        }
        if (UpperName(Utf8ToAnsi(hostName)) == wanted && (!best || hostName < *best)) {
            // The name must be copied, because the view points into the directory entry, which the
            // next readdir may overwrite.
            best = std::string(hostName);
        }
    }
    closedir(directory);
    return best;
}

}  // namespace

namespace detail {

uint16_t ParsePath(const char* dosPath, ParsedPath* parsed) {
    if (dosPath == nullptr || dosPath[0] == '\0') {
        return kErrPathNotFound;
    }
    std::lock_guard lock(LayerMutex());
    DriveTable& table = LoadedDrives();
    std::string_view rest = dosPath;
    char drive = table.currentDrive;
    // Only a forward slash without a drive letter has this meaning: "/srv/x" is on Z:, but
    // "\srv\x" is on the current drive and "C:/srv/x" on C:.
    if (rest.front() == '/') {
        drive = 'Z';  // a host path, read as the same path on Z:
    } else if (rest.size() >= 2 && rest[1] == ':') {
        if (!IsAsciiLetter(rest[0])) {
            return kErrInvalidDrive;
        }
        drive = UpperLetter(rest[0]);
        rest.remove_prefix(2);
    }
    if (!table.roots[DriveIndex(drive)]) {
        return kErrPathNotFound;
    }
    ParsedPath result;
    result.drive = drive;
    // Without a leading separator the path continues from the directory of its own drive, not of
    // the current one. With C: in \DATA, "C:X" starts as DATA, and a bare "C:" is that directory
    // itself.
    if (rest.empty() || (rest.front() != '\\' && rest.front() != '/')) {
        result.written = table.currentDirectory[DriveIndex(drive)];
    }
    // For "C:\DATA\..\X.DBF" the leading separator yields an empty component that is skipped, DATA
    // is added, ".." takes it away and X.DBF remains. Folding is purely textual, so DATA need not
    // exist.
    while (!rest.empty()) {
        size_t end = rest.find_first_of("\\/");
        std::string_view component = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (component.empty() || component == ".") {
            continue;
        }
        if (component == "..") {
            // Climbing above the drive's root is an error rather than being ignored, so a path
            // cannot leave the folder by "..".
            if (result.written.empty()) {
                return kErrPathNotFound;
            }
            result.written.pop_back();
            continue;
        }
        if (component.find(':') != std::string_view::npos) {
            return kErrPathNotFound;
        }
        result.written.emplace_back(component);
    }
    // Measured after folding and with the current directory included, so a long input may pass and
    // a short relative one may fail.
    if (DosForm(result).size() > kMaxPath) {
        return kErrPathNotFound;
    }
    *parsed = std::move(result);
    return kOk;
}

// The result begins with three fixed characters, such as "C:\", and has no trailing separator
// beyond them. CurrentDirectory relies on this when it cuts them off.
std::string DosForm(const ParsedPath& parsed) {
    std::string form{parsed.drive, ':', '\\'};
    for (size_t index = 0; index < parsed.written.size(); ++index) {
        if (index > 0) {
            form += '\\';
        }
        form += UpperName(parsed.written[index]);
    }
    return form;
}

uint16_t ResolveHost(const ParsedPath& parsed, std::string* hostPath, bool* exists) {
    std::string host;
    {
        // The root is copied under the lock, which this function then gives up before the slower
        // disk lookups.
        std::lock_guard lock(LayerMutex());
        const auto& root = LoadedDrives().roots[DriveIndex(parsed.drive)];
        if (!root) {
            return kErrPathNotFound;
        }
        host = *root;
    }
    if (!IsFolder(host)) {
        return kErrPathNotFound;  // a configured drive whose folder is missing
    }
    bool found = true;
    for (size_t index = 0; index < parsed.written.size(); ++index) {
        bool last = index + 1 == parsed.written.size();
        std::optional<std::string> hostName = FindEntry(host, parsed.written[index]);
        // Only the last component may be missing, which lets callers create it. With Data on the
        // host, "data\new.dbf" gives Data/NEW.DBF and exists false; a path without components
        // gives the root and exists true.
        if (!hostName) {
            if (!last) {
                return kErrPathNotFound;
            }
            found = false;
            hostName = AnsiToUtf8(UpperName(parsed.written[index]));
        }
        host = Join(host, *hostName);
        if (!last && !IsFolder(host)) {
            return kErrPathNotFound;
        }
    }
    *hostPath = std::move(host);
    *exists = found;
    return kOk;
}

uint16_t ResolveDosPath(const char* dosPath, std::string* hostPath, bool* exists) {
    ParsedPath parsed;
    if (uint16_t error = ParsePath(dosPath, &parsed)) {
        return error;
    }
    return ResolveHost(parsed, hostPath, exists);
}

}  // namespace detail

uint16_t SetDrive(char letter, const std::string& hostFolder) {
    if (!IsAsciiLetter(letter)) {
        return kErrInvalidDrive;
    }
    // Stricter than the configured mappings: a folder set by a call must exist at that moment. An
    // empty string skips the test because it means removal.
    if (!hostFolder.empty() && !IsFolder(NormalRoot(hostFolder))) {
        return kErrPathNotFound;
    }
    std::lock_guard lock(LayerMutex());
    MapDrive(LoadedDrives(), letter, hostFolder);
    return kOk;
}

std::optional<std::string> DriveRoot(char letter) {
    if (!IsAsciiLetter(letter)) {
        return std::nullopt;
    }
    std::lock_guard lock(LayerMutex());
    return LoadedDrives().roots[DriveIndex(UpperLetter(letter))];
}

char CurrentDrive() {
    std::lock_guard lock(LayerMutex());
    return LoadedDrives().currentDrive;
}

uint16_t SetCurrentDrive(char letter) {
    if (!IsAsciiLetter(letter)) {
        return kErrInvalidDrive;
    }
    std::lock_guard lock(LayerMutex());
    DriveTable& table = LoadedDrives();
    if (!table.roots[DriveIndex(UpperLetter(letter))]) {
        return kErrInvalidDrive;
    }
    table.currentDrive = UpperLetter(letter);
    return kOk;
}

uint16_t CurrentDirectory(char drive, std::string* directory) {
    std::lock_guard lock(LayerMutex());
    DriveTable& table = LoadedDrives();
    char letter = 0;
    // The three forms cannot collide, as the numbers end at 26 and the letters begin at 65. The
    // result has no drive and no leading separator, and is empty at the root.
    if (drive == 0) {
        letter = table.currentDrive;
    } else if (drive >= 1 && drive <= 26) {
        letter = static_cast<char>('A' + drive - 1);  // DOS numbering, 1 = A:
    } else if (IsAsciiLetter(drive)) {
        letter = UpperLetter(drive);
    } else {
        return kErrInvalidDrive;
    }
    if (!table.roots[DriveIndex(letter)]) {
        return kErrInvalidDrive;
    }
    ParsedPath current;
    current.drive = letter;
    current.written = table.currentDirectory[DriveIndex(letter)];
    *directory = detail::DosForm(current).substr(3);
    return kOk;
}

uint16_t SetCurrentDirectory(const char* dosPath) {
    // Held from parsing to storing, so that the drive cannot be remapped between the check of the
    // folder and the change.
    std::lock_guard lock(LayerMutex());
    ParsedPath parsed;
    if (uint16_t error = detail::ParsePath(dosPath, &parsed)) {
        return error;
    }
    std::string host;
    bool exists = false;
    if (uint16_t error = detail::ResolveHost(parsed, &host, &exists)) {
        return error;
    }
    // ResolveHost also succeeds for a missing last component or a plain file, so both are refused
    // here. The change applies to the drive named in the path and does not make that drive
    // current.
    if (!exists || !IsFolder(host)) {
        return kErrPathNotFound;
    }
    LoadedDrives().currentDirectory[DriveIndex(parsed.drive)] = std::move(parsed.written);
    return kOk;
}

// Reads the profile and environment again and discards mappings made with SetDrive, all current
// directories and the chosen drive.
void ResetDrives() {
    std::lock_guard lock(LayerMutex());
    LoadDefaults(Drives());
}

uint16_t FullPath(const char* dosPath, std::string* fullPath) {
    ParsedPath parsed;
    if (uint16_t error = detail::ParsePath(dosPath, &parsed)) {
        return error;
    }
    *fullPath = detail::DosForm(parsed);
    return kOk;
}

uint16_t HostPath(const char* dosPath, std::string* hostPath) {
    // The flag is dropped, so success does not mean that the file exists; RealPath is the variant
    // that demands it.
    bool exists = false;
    return detail::ResolveDosPath(dosPath, hostPath, &exists);
}

uint16_t RealPath(const char* dosPath, std::string* realPath) {
    std::string host;
    bool exists = false;
    if (uint16_t error = detail::ResolveDosPath(dosPath, &host, &exists)) {
        return error;
    }
    if (!exists) {
        return kErrFileNotFound;
    }
    // With a null buffer realpath allocates the result, which must be freed after the copy. Links
    // are followed, so the result can lie outside the drive's folder.
    char* canonical = realpath(host.c_str(), nullptr);
    if (canonical == nullptr) {
        return detail::DosErrorFromErrno(errno, detail::HostCall::Path);
    }
    *realPath = canonical;
    std::free(canonical);
    return kOk;
}

std::vector<std::string> PathFolders() {
    std::vector<std::string> folders;
    const char* path = std::getenv("PATH");
    std::string_view rest = path == nullptr ? std::string_view() : std::string_view(path);
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        // Empty entries are skipped, so "/bin::/usr/bin" gives two folders. The last entry has no
        // colon and is still added, because npos differs from 0.
        if (colon != 0) {
            folders.emplace_back(rest.substr(0, colon));
        }
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return folders;
}

}  // namespace platform::dos
