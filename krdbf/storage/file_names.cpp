// The driver's file names over the DOS layer: name completion and normalisation, splitting,
// kinds and the write probe, and the driver's form of the common open.
#include "krdbf/storage/file_names.h"

#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "platform/codepage.h"

namespace krdbf::storage {
namespace dos = platform::dos;

namespace {

// Turns the names a caller gives into full upper-case paths, asks DOS what they refer to, and
// opens files under them. CompleteName adds folder and extension and hands the result to
// NormalisePath, which OpenFile also uses for the name of a temporary file. FilePartStart is the
// shared rule for where the folder ends, so completion, splitting and the write probe agree on it.
// OpenFile returns its result as a number; RaiseFileMessage turns a message number into an
// exception, and FileHandle keeps one owner for an open handle.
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
    // Counts one past the character examined, so the unsigned index never drops below 0 and is
    // itself the start of the file part.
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

}  // namespace

// Does not report failure: when DOS cannot resolve the path, the caller gets its own text in upper
// case.
std::string NormalisePath(std::string_view path) {
    std::string full;
    std::string text(path);
    if (dos::FullPath(text.c_str(), &full) != dos::kOk) {
        return Upper(path);
    }
    return Upper(full);
}

// For directory C:\DATA, name "orders. " and extension DBF, the blank and then the dot are
// removed, the folder is put in front and .DBF is added, giving C:\DATA\ORDERS.DBF. The extension
// is passed without its dot.
std::string CompleteName(std::string_view directory,
                         std::string_view name,
                         std::string_view defaultExtension) {
    while (!name.empty() && IsBlank(name.back())) {
        name.remove_suffix(1);
    }
    if (!name.empty() && name.back() == '.') {
        // A final .. that forms a whole path component is the parent folder and keeps its dots.
        // The size test comes first because a name of two characters has no third from the end.
        bool dotDot = name.size() >= 2 && name[name.size() - 2] == '.' &&
                      (name.size() == 2 || IsSeparator(name[name.size() - 3]) ||
                       name[name.size() - 3] == ':');
        if (!dotDot) {
            name.remove_suffix(1);
        }
    }
    size_t fileStart = FilePartStart(name);
    std::string result;
    // A name with its own folder or drive ignores directory.
    if (fileStart == 0 && !directory.empty()) {
        result.assign(directory);
        if (!IsSeparator(result.back())) {
            result += '\\';
        }
    }
    result.append(name);
    // Only the file part is searched, so a dot in a folder name does not count as an extension.
    std::string_view filePart = name.substr(fileStart);
    if (filePart.find('.') == std::string_view::npos) {
        result += '.';
        result.append(defaultExtension);
    }
    return NormalisePath(result);
}

// The base ends at the first dot and the extension starts after the last one, cut to 8 and 3
// characters: longfilename.tar.gzip gives longfile and gzi.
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
    // Roots of drives C to Z count as directories without asking DOS; A and B go through
    // GetAttributes.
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

// Tests by creating and deleting a probe file in the folder of fileName, or in the current folder
// if it names none. The answer rests on the creation alone.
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

// Drive 0 stands for the current drive; an empty result means that DOS reported an error.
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
    *handle = 0;
    if ((options & (kOpenTempName | kOpenTempOtherDisk)) != 0) {
        // A unique file on the temporary drive, whatever folder *name held.
        std::string opened;
        // The name is replaced only on success, so after a failure the caller still has its own.
        const uint16_t result = common::OpenFile("", options | kOpenReadWrite, handle,
                                                 common::kKrdbfFileBuild, &opened, dosError);
        if (result == 0) {
            *name = NormalisePath(opened);
        }
        return result;
    }
    return common::OpenFile(name->c_str(), options, handle, common::kKrdbfFileBuild, nullptr,
                            dosError);
}

void RaiseFileMessage(uint16_t message, std::string_view name) {
    if (message == 0) {
        return;
    }
    const std::string text = MessageText(message);
    // A message text ending in a colon and a blank expects the name after it; other messages are
    // raised without it.
    const bool takesName = text.size() >= 2 && text.compare(text.size() - 2, 2, ": ") == 0;
    RaiseError(message, takesName ? name : std::string_view());
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // Without this test a self-move would close the handle and then keep its number.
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

// Releases first, so the object no longer holds the handle even if closing it fails.
uint16_t FileHandle::Close() {
    return CloseFile(Release());
}

}  // namespace krdbf::storage
