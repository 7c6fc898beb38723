// The driver's file names and file routines over the DOS layer: name completion and
// normalisation, the 8.3 and device-name checks of the open routine, positional reads and
// writes, and the one place where DOS error numbers become the driver's messages.
#include "krdbf/storage/file_names.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "common/dos_file.h"
#include "krdbf/messages.h"
#include "platform/codepage.h"

namespace krdbf::storage {
namespace dos = platform::dos;

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

std::string Upper(std::string_view text) {
    std::string result(text);
    platform::AnsiUpperBuff(result.data(), result.size());
    return result;
}

// Index where the file part of name begins: after the last separator, else after "X:".
size_t FilePartStart(std::string_view name) {
    for (size_t position = name.size(); position > 0; --position) {
        if (IsSeparator(name[position - 1])) {
            return position;
        }
    }
    if (name.size() >= 2 && name[1] == ':') {
        return 2;
    }
    return 0;
}

bool IsDeviceName(std::string_view base) {
    static constexpr std::array<std::string_view, 11> kDevices = {
        "CON", "AUX", "COM1", "COM2", "COM3", "COM4", "PRN", "LPT1", "LPT2", "LPT3", "LPT4"};
    for (std::string_view device : kDevices) {
        if (base == device) {
            return true;
        }
    }
    return false;
}

// The 8.3 and device checks of the open routine on the upper-case name: 0, 30047, or
// `otherwise` for any other violation.
uint16_t CheckName(const std::string& upper, uint16_t otherwise) {
    if (upper.empty() || upper.size() > kMaxPathLength) {
        return otherwise;
    }
    for (char c : upper) {
        if (IsBlank(c)) {
            return otherwise;
        }
    }
    std::string_view rest = upper;
    if (rest.size() >= 2 && rest[1] == ':') {
        rest.remove_prefix(2);
    }
    std::string_view last;
    while (!rest.empty()) {
        size_t end = 0;
        while (end < rest.size() && !IsSeparator(rest[end])) {
            ++end;
        }
        std::string_view component = rest.substr(0, end);
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
        if (component.empty() || component == "." || component == "..") {
            continue;
        }
        size_t dot = component.find('.');
        std::string_view base = component.substr(0, dot);
        std::string_view extension =
            dot == std::string_view::npos ? std::string_view{} : component.substr(dot + 1);
        if (base.empty() || base.size() > 8 || extension.size() > 3 ||
            component.find(':') != std::string_view::npos) {
            return otherwise;
        }
        last = component;
    }
    if (last.empty()) {
        return otherwise;
    }
    if (IsDeviceName(last.substr(0, last.find('.')))) {
        return kMsgReservedName;
    }
    return 0;
}

// The PATH folders, in order.
std::string PathVariable() {
    const char* value = std::getenv("PATH");
    return value != nullptr ? value : "";
}

}  // namespace

uint16_t MapDosError(uint16_t dosError) {
    // The message numbers are the same in every library's build of the file routines.
    return common::MapDosError(dosError);
}

std::string NormalisePath(std::string_view path) {
    std::string full;
    std::string text(path);
    if (dos::FullPath(text.c_str(), &full) != dos::kOk) {
        return Upper(path);
    }
    return Upper(full);
}

std::string CompleteName(std::string_view directory,
                         std::string_view name,
                         std::string_view defaultExtension) {
    while (!name.empty() && IsBlank(name.back())) {
        name.remove_suffix(1);
    }
    if (!name.empty() && name.back() == '.') {
        bool dotDot = name.size() >= 2 && name[name.size() - 2] == '.' &&
                      (name.size() == 2 || IsSeparator(name[name.size() - 3]) ||
                       name[name.size() - 3] == ':');
        if (!dotDot) {
            name.remove_suffix(1);
        }
    }
    size_t fileStart = FilePartStart(name);
    std::string result;
    if (fileStart == 0 && !directory.empty()) {
        result.assign(directory);
        if (!IsSeparator(result.back())) {
            result += '\\';
        }
    }
    result.append(name);
    std::string_view filePart = name.substr(fileStart);
    if (filePart.find('.') == std::string_view::npos) {
        result += '.';
        result.append(defaultExtension);
    }
    return NormalisePath(result);
}

void SplitName(std::string_view path, std::string* base, std::string* extension) {
    std::string_view file = path.substr(FilePartStart(path));
    size_t dot = file.find('.');
    std::string_view basePart = file.substr(0, dot);
    std::string_view extensionPart =
        dot == std::string_view::npos ? std::string_view{} : file.substr(dot + 1);
    size_t lastDot = extensionPart.rfind('.');
    if (lastDot != std::string_view::npos) {
        extensionPart = extensionPart.substr(lastDot + 1);
    }
    base->assign(basePart.substr(0, 8));
    extension->assign(extensionPart.substr(0, 3));
}

int FileKind(std::string_view name) {
    if (name == "..") {
        return kKindDirectory;
    }
    if (name.size() == 3 && name[1] == ':' && IsSeparator(name[2])) {
        char drive = static_cast<char>(platform::AnsiUpperChar(static_cast<uint8_t>(name[0])));
        if (drive >= 'C' && drive <= 'Z') {
            return kKindDirectory;
        }
    }
    std::string text(name);
    uint16_t attributes = 0;
    if (dos::GetAttributes(text.c_str(), &attributes) != dos::kOk) {
        return kKindNone;
    }
    if ((attributes & dos::kAttrDirectory) != 0) {
        return kKindDirectory;
    }
    return (attributes & dos::kAttrReadOnly) != 0 ? kKindReadOnlyFile : kKindFile;
}

bool FileExists(std::string_view name) {
    int kind = FileKind(name);
    return kind == kKindFile || kind == kKindReadOnlyFile;
}

bool DirectoryWritable(std::string_view fileName) {
    std::string probe(fileName.substr(0, FilePartStart(fileName)));
    probe += kProbeName;
    dos::Handle handle = 0;
    if (dos::Create(probe.c_str(), 0, &handle) != dos::kOk) {
        return false;
    }
    (void)dos::Close(handle);
    (void)dos::Delete(probe.c_str());
    return true;
}

std::string CurrentDirectoryOf(char drive) {
    char letter = drive == 0
                      ? dos::CurrentDrive()
                      : static_cast<char>(platform::AnsiUpperChar(static_cast<uint8_t>(drive)));
    std::string directory;
    if (dos::CurrentDirectory(letter, &directory) != dos::kOk) {
        return "";
    }
    std::string result{letter};
    result += ":\\";
    result += directory;
    return result;
}

uint16_t OpenFile(std::string* name, uint16_t options, dos::Handle* handle, uint16_t* dosError) {
    const bool creating = (options & kOpenCreate) != 0;
    const uint16_t refusal = creating ? kMsgCannotCreate : kMsgCannotOpen;
    if ((options & (kOpenTemporary | kOpenTemporaryFar)) != 0) {
        std::string generated;
        uint16_t error = dos::TempFileName(nullptr, "kr", &generated);
        if (dosError != nullptr) {
            *dosError = error;
        }
        if (error != dos::kOk) {
            return kMsgCannotCreate;
        }
        *name = NormalisePath(generated);
        options |= kOpenReadWrite;
    }
    std::string upper = Upper(*name);
    if (uint16_t check = CheckName(upper, refusal)) {
        return check;
    }
    if (creating) {
        uint16_t error = dos::Create(upper.c_str(), 0, handle);
        if (dosError != nullptr) {
            *dosError = error;
        }
        return error == dos::kOk ? 0 : kMsgCannotCreate;
    }
    const uint16_t mode = static_cast<uint16_t>(
        ((options & kOpenReadWrite) != 0 ? dos::kAccessReadWrite : dos::kAccessRead) |
        ((options & kOpenExclusive) != 0 ? dos::kShareDenyAll : dos::kShareDenyNone));
    uint16_t error = dos::Open(upper.c_str(), mode, handle);
    if (error != dos::kOk && (options & kOpenSearchPath) != 0) {
        std::string path = PathVariable();
        size_t start = 0;
        while (error != dos::kOk && start <= path.size()) {
            size_t end = path.find(':', start);
            if (end == std::string::npos) {
                end = path.size();
            }
            std::string folder = path.substr(start, end - start);
            start = end + 1;
            if (folder.empty()) {
                continue;
            }
            std::string candidate = folder + "\\" + *name;
            error = dos::Open(candidate.c_str(), mode, handle);
        }
    }
    if (dosError != nullptr) {
        *dosError = error;
    }
    return error == dos::kOk ? 0 : kMsgCannotOpen;
}

uint16_t ReadAt(
    dos::Handle handle, int64_t offset, void* buffer, uint32_t length, uint32_t* count) {
    *count = 0;
    if (offset != -1) {
        int64_t position = 0;
        if (uint16_t error = dos::Seek(handle, offset, dos::kSeekSet, &position)) {
            return MapDosError(error);
        }
    }
    return MapDosError(dos::Read(handle, buffer, length, count));
}

uint16_t WriteAt(dos::Handle handle, int64_t offset, const void* buffer, uint32_t length) {
    if (offset != -1) {
        int64_t position = 0;
        if (uint16_t error = dos::Seek(handle, offset, dos::kSeekSet, &position)) {
            return MapDosError(error);
        }
    }
    if (length == 0) {
        return 0;  // a zero-length DOS write would truncate the file
    }
    uint32_t done = 0;
    uint16_t error = dos::Write(handle, buffer, length, &done);
    if (done == length && error == dos::kOk) {
        return 0;
    }
    if (error == dos::kOk || error == dos::kErrDiskFull) {
        return done == 0 ? kMsgDiskFull : kMsgFileIo;
    }
    return MapDosError(error);
}

uint16_t CloseFile(dos::Handle handle) {
    if (handle == 0) {
        return 0;
    }
    return MapDosError(dos::Close(handle));
}

uint16_t DeleteFile(std::string_view name) {
    std::string upper = Upper(name);
    uint16_t error = dos::Delete(upper.c_str());
    if (error == dos::kOk || error == dos::kErrFileNotFound || error == dos::kErrPathNotFound) {
        return 0;
    }
    return kMsgCannotDelete;
}

uint16_t RenameFile(std::string_view from, std::string_view to) {
    std::string upperFrom = Upper(from);
    std::string upperTo = Upper(to);
    return dos::Rename(upperFrom.c_str(), upperTo.c_str()) == dos::kOk ? 0 : kMsgCannotRename;
}

uint16_t ReplaceFile(std::string_view from, std::string_view to) {
    std::string upperFrom = Upper(from);
    std::string upperTo = Upper(to);
    return dos::ReplaceFile(upperFrom.c_str(), upperTo.c_str()) == dos::kOk ? 0 : kMsgCannotRename;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        (void)CloseFile(handle_);
        handle_ = other.Release();
    }
    return *this;
}

dos::Handle FileHandle::Release() {
    dos::Handle handle = handle_;
    handle_ = 0;
    return handle;
}

uint16_t FileHandle::Close() {
    return CloseFile(Release());
}

}  // namespace krdbf::storage
