// The INI engine behind the private and the Windows profile. A file is read whole into its
// lines; a lookup walks them, a write edits them and replaces the file through a temporary
// file in the same folder, so a reader never sees half a file. Everything except the edited
// lines (comments, order, other sections, unknown lines) is written back unchanged, with
// CR LF line ends.
//
// The rules, as the Windows profile functions had them:
//   - "[name]" opens a section; a line whose first non-blank is ';' is a comment;
//     "key=value" is an entry; lines before the first section and lines without '=' are
//     kept but never match;
//   - section and key names match without regard to case (1252 case) and surrounding blanks;
//     the first section of a name is the one read and written;
//   - a value is trimmed of blanks and then of one pair of enclosing double quotes;
//   - an absent key (or file) yields the default, trimmed of trailing blanks;
//   - texts are cut to the caller's buffer minus one, always terminated.
#include "platform/profile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/codepage.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// Profile calls of all threads run one at a time, so that a read never meets a write of
// the same process half done.
std::mutex& ProfileMutex() {
    static std::mutex mutex;
    return mutex;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool SameName(std::string_view first, std::string_view second) {
    if (first.size() != second.size()) {
        return false;
    }
    for (size_t at = 0; at < first.size(); ++at) {
        if (AnsiUpperChar(static_cast<uint8_t>(first[at])) !=
            AnsiUpperChar(static_cast<uint8_t>(second[at]))) {
            return false;
        }
    }
    return true;
}

// One line of a profile, classified.
struct Line {
    enum class Kind { Other, Section, Entry };
    Kind kind = Kind::Other;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // entry value, trimmed (quotes still on)
};

Line Classify(std::string_view text) {
    Line line;
    std::string_view body = Trim(text);
    if (body.empty() || body.front() == ';') {
        return line;
    }
    if (body.front() == '[') {
        size_t close = body.find(']');
        line.kind = Line::Kind::Section;
        line.name = Trim(
            body.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        return line;
    }
    size_t equals = body.find('=');
    if (equals == std::string_view::npos) {
        return line;
    }
    line.kind = Line::Kind::Entry;
    line.name = Trim(body.substr(0, equals));
    line.value = Trim(body.substr(equals + 1));
    return line;
}

std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value.remove_prefix(1);
        value.remove_suffix(1);
    }
    return value;
}

// The lines of a file, without their CR LF or LF ends; a missing file has none. Null when
// something stands at path that cannot be read as a file (a write must not replace it).
std::optional<std::vector<std::string>> TryReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    if (path.empty() || status.type() == fs::file_type::not_found) {
        return lines;
    }
    if (status.type() != fs::file_type::regular) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
    }
    if (in.bad()) {
        return std::nullopt;
    }
    return lines;
}

// For reading, whatever cannot be read counts as empty.
std::vector<std::string> ReadLines(const std::string& path) {
    std::optional<std::vector<std::string>> lines = TryReadLines(path);
    return lines ? std::move(*lines) : std::vector<std::string>();
}

// The span of lines [header, end) of the first section named `section`.
struct SectionSpan {
    size_t header;
    size_t end;
};

std::optional<SectionSpan> FindSection(const std::vector<std::string>& lines,
                                       std::string_view section) {
    for (size_t at = 0; at < lines.size(); ++at) {
        Line line = Classify(lines[at]);
        if (line.kind != Line::Kind::Section || !SameName(line.name, section)) {
            continue;
        }
        size_t end = at + 1;
        while (end < lines.size() && Classify(lines[end]).kind != Line::Kind::Section) {
            ++end;
        }
        return SectionSpan{at, end};
    }
    return std::nullopt;
}

std::optional<size_t> FindKey(const std::vector<std::string>& lines,
                              const SectionSpan& span,
                              std::string_view key) {
    for (size_t at = span.header + 1; at < span.end; ++at) {
        Line line = Classify(lines[at]);
        if (line.kind == Line::Kind::Entry && SameName(line.name, key)) {
            return at;
        }
    }
    return std::nullopt;
}

// Copies text cut to size - 1 with a terminator; returns the count copied.
int CopyCut(std::string_view text, char* buffer, size_t size) {
    size_t count = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), count);
    buffer[count] = 0;
    return static_cast<int>(count);
}

// A list of names, each terminated, the list ended by one more zero. When the buffer is
// too small the list is cut at size - 2 and still ends in two zeros; the result is then
// size - 2.
int CopyList(const std::vector<std::string_view>& names, char* buffer, size_t size) {
    std::string list;
    for (std::string_view name : names) {
        list.append(name);
        list.push_back('\0');
    }
    if (list.size() + 1 <= size) {
        std::memcpy(buffer, list.data(), list.size());
        buffer[list.size()] = 0;
        return static_cast<int>(list.size());
    }
    if (size < 2) {
        buffer[0] = 0;
        return 0;
    }
    std::memcpy(buffer, list.data(), size - 2);
    buffer[size - 2] = 0;
    buffer[size - 1] = 0;
    return static_cast<int>(size - 2);
}

int ReadString(const char* section,
               const char* key,
               const char* defaultValue,
               char* buffer,
               size_t size,
               const std::string& path) {
    std::vector<std::string> lines = ReadLines(path);
    if (section == nullptr) {  // the names of all sections
        std::vector<std::string_view> names;
        for (const std::string& text : lines) {
            Line line = Classify(text);
            if (line.kind == Line::Kind::Section) {
                names.push_back(line.name);
            }
        }
        return CopyList(names, buffer, size);
    }
    std::optional<SectionSpan> span = FindSection(lines, Trim(section));
    if (key == nullptr) {  // the keys of one section
        std::vector<std::string_view> names;
        for (size_t at = span ? span->header + 1 : 0; span && at < span->end; ++at) {
            Line line = Classify(lines[at]);
            if (line.kind == Line::Kind::Entry) {
                names.push_back(line.name);
            }
        }
        return CopyList(names, buffer, size);
    }
    if (span) {
        if (std::optional<size_t> at = FindKey(lines, *span, Trim(key))) {
            return CopyCut(Unquote(Classify(lines[*at]).value), buffer, size);
        }
    }
    std::string_view fallback = defaultValue != nullptr ? defaultValue : "";
    while (!fallback.empty() && IsBlank(fallback.back())) {
        fallback.remove_suffix(1);
    }
    return CopyCut(fallback, buffer, size);
}

int ReadInt(const char* section, const char* key, int defaultValue, const std::string& path) {
    if (section == nullptr || key == nullptr) {
        return defaultValue;
    }
    std::vector<std::string> lines = ReadLines(path);
    std::optional<SectionSpan> span = FindSection(lines, Trim(section));
    std::optional<size_t> at = span ? FindKey(lines, *span, Trim(key)) : std::nullopt;
    if (!at) {
        return defaultValue;
    }
    std::string_view value = Unquote(Classify(lines[*at]).value);
    bool negative = false;
    if (!value.empty() && (value.front() == '-' || value.front() == '+')) {
        negative = value.front() == '-';
        value.remove_prefix(1);
    }
    if (value.empty() || value.front() < '0' || value.front() > '9') {
        return defaultValue;
    }
    // Beyond the range of int the value stays at the nearest end instead of wrapping.
    long long number = 0;
    for (char c : value) {
        if (c < '0' || c > '9') {
            break;
        }
        number = number * 10 + (c - '0');
        if (number > static_cast<long long>(INT_MAX) + 1) {
            number = static_cast<long long>(INT_MAX) + 1;
        }
    }
    if (negative) {
        number = -number;
    }
    if (number > INT_MAX) {
        number = INT_MAX;
    }
    return static_cast<int>(number);
}

// A name or value that would break the line structure when written.
bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// Writes lines with CR LF ends to a fresh file beside path and renames it over path.
bool ReplaceFile(const std::string& path, const std::vector<std::string>& lines) {
    static std::atomic<unsigned> counter{0};
    std::string target = path;
    std::error_code error;
    if (fs::is_symlink(target, error)) {  // keep the link, replace what it names
        fs::path real = fs::canonical(target, error);
        if (error) {
            return false;
        }
        target = real.string();
    }

    struct stat existing {};

    bool hadFile = ::stat(target.c_str(), &existing) == 0;
    std::string temporary = target + ".~" + std::to_string(::getpid()) + "." +
                            std::to_string(counter.fetch_add(1)) + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    std::string content;
    for (const std::string& line : lines) {
        content += line;
        content += "\r\n";
    }
    bool written = true;
    size_t done = 0;
    while (written && done < content.size()) {
        ssize_t count = ::write(fd, content.data() + done, content.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        written = count > 0;
        done += written ? static_cast<size_t>(count) : 0;
    }
    if (written && hadFile) {
        written = ::fchmod(fd, existing.st_mode & 07777) == 0;
    }
    written = ::fsync(fd) == 0 && written;
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool Write(const char* section, const char* key, const char* value, const std::string& path) {
    if (section == nullptr || path.empty()) {
        return false;
    }
    if (HasLineBreak(section) || std::strchr(section, ']') != nullptr || Trim(section).empty()) {
        return false;
    }
    if (key != nullptr) {
        std::string_view name = Trim(key);
        if (name.empty() || HasLineBreak(key) || std::strchr(key, '=') != nullptr ||
            name.front() == '[' || name.front() == ';') {
            return false;
        }
    }
    if (value != nullptr && HasLineBreak(value)) {
        return false;
    }
    std::optional<std::vector<std::string>> read = TryReadLines(path);
    if (!read) {
        return false;
    }
    std::vector<std::string>& lines = *read;
    std::optional<SectionSpan> span = FindSection(lines, Trim(section));
    if (key == nullptr) {  // delete the section
        if (!span) {
            return true;
        }
        lines.erase(lines.begin() + static_cast<ptrdiff_t>(span->header),
                    lines.begin() + static_cast<ptrdiff_t>(span->end));
        return ReplaceFile(path, lines);
    }
    std::optional<size_t> at = span ? FindKey(lines, *span, Trim(key)) : std::nullopt;
    if (value == nullptr) {  // delete the key
        if (!at) {
            return true;
        }
        lines.erase(lines.begin() + static_cast<ptrdiff_t>(*at));
        return ReplaceFile(path, lines);
    }
    if (at) {  // keep the key as the file spells it
        std::string name(Classify(lines[*at]).name);
        lines[*at] = name + "=" + value;
    } else if (span) {  // after the last entry of the section
        size_t insert = span->header + 1;
        for (size_t line = span->header + 1; line < span->end; ++line) {
            if (!Trim(lines[line]).empty()) {
                insert = line + 1;
            }
        }
        lines.insert(lines.begin() + static_cast<ptrdiff_t>(insert),
                     std::string(Trim(key)) + "=" + value);
    } else {
        if (!lines.empty() && !Trim(lines.back()).empty()) {
            lines.emplace_back();
        }
        lines.push_back("[" + std::string(Trim(section)) + "]");
        lines.push_back(std::string(Trim(key)) + "=" + value);
    }
    return ReplaceFile(path, lines);
}

bool IsBareName(const char* file) {
    return std::strchr(file, '/') == nullptr && std::strchr(file, '\\') == nullptr;
}

constexpr const char* kWindowsProfile = "WIN.INI";

}  // namespace

std::string WindowsDirectory() {
    const char* configured = std::getenv("KR_WINDIR");
    if (configured != nullptr && *configured != 0) {
        return configured;
    }
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && *config != 0) {
        return std::string(config) + "/kr";
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == 0) {
        passwd entry{};
        passwd* found = nullptr;
        char scratch[4096];
        if (::getpwuid_r(::getuid(), &entry, scratch, sizeof scratch, &found) == 0 &&
            found != nullptr && found->pw_dir != nullptr) {
            return std::string(found->pw_dir) + "/.config/kr";
        }
        return "./.config/kr";
    }
    return std::string(home) + "/.config/kr";
}

std::string ProfilePath(const char* file) {
    try {
        if (file == nullptr || *file == 0) {
            return "";
        }
        std::string hostName = AnsiToUtf8(file);
        if (!IsBareName(file)) {
            for (char& c : hostName) {
                if (c == '\\') {
                    c = '/';
                }
            }
            return hostName;
        }
        fs::path folder = WindowsDirectory();
        fs::path exact = folder / hostName;
        std::error_code error;
        if (fs::exists(exact, error)) {
            return exact.string();
        }
        // The first name in sorted order that matches without regard to case, so the choice
        // among several spellings does not depend on the directory order.
        std::string best;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
            std::string name = entry.path().filename().string();
            if (SameName(Utf8ToAnsi(name), file) && (best.empty() || name < best)) {
                best = name;
            }
        }
        return (best.empty() ? exact : folder / best).string();
    } catch (...) {
        return "";
    }
}

int GetPrivateProfileString(const char* section,
                            const char* key,
                            const char* defaultValue,
                            char* buffer,
                            size_t size,
                            const char* file) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    try {
        std::lock_guard lock(ProfileMutex());
        return ReadString(section, key, defaultValue, buffer, size, ProfilePath(file));
    } catch (...) {
        buffer[0] = 0;
        return 0;
    }
}

int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* file) {
    try {
        std::lock_guard lock(ProfileMutex());
        return ReadInt(section, key, defaultValue, ProfilePath(file));
    } catch (...) {
        return defaultValue;
    }
}

bool WritePrivateProfileString(const char* section,
                               const char* key,
                               const char* value,
                               const char* file) {
    try {
        std::lock_guard lock(ProfileMutex());
        if (file == nullptr || *file == 0) {
            return false;
        }
        if (IsBareName(file)) {
            std::error_code error;
            fs::create_directories(WindowsDirectory(), error);
        }
        return Write(section, key, value, ProfilePath(file));
    } catch (...) {
        return false;
    }
}

int GetProfileString(
    const char* section, const char* key, const char* defaultValue, char* buffer, size_t size) {
    return GetPrivateProfileString(section, key, defaultValue, buffer, size, kWindowsProfile);
}

int GetProfileInt(const char* section, const char* key, int defaultValue) {
    return GetPrivateProfileInt(section, key, defaultValue, kWindowsProfile);
}

bool WriteProfileString(const char* section, const char* key, const char* value) {
    return WritePrivateProfileString(section, key, value, kWindowsProfile);
}

}  // namespace platform
