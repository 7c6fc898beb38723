// The corpus of dBASE files written by other programs, read in place from the shared folder
// beside the repository (KR_SOURCE_DIR/../shared/corpus). Tests that need it skip with a
// message where the folder is absent.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kr_test {

// The corpus folder as a canonical host path, or "" when there is none.
inline std::string CorpusRoot() {
    const char* source = std::getenv("KR_SOURCE_DIR");
    if (source == nullptr) {
        return "";
    }
    const std::filesystem::path root = std::filesystem::path(source) / ".." / "shared" / "corpus";
    std::error_code error;
    if (!std::filesystem::is_directory(root, error)) {
        return "";
    }
    return std::filesystem::canonical(root, error).string();
}

// text with its ASCII letters in lower case (corpus file names are compared that way).
inline std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The files under root whose extension (lower case, with its ".") is one of extensions, in
// a fixed order.
inline std::vector<std::filesystem::path> CorpusFiles(
    const std::string& root, std::initializer_list<std::string_view> extensions) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string extension = Lower(entry.path().extension().string());
        if (entry.is_regular_file() &&
            std::find(extensions.begin(), extensions.end(), extension) != extensions.end()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The whole content of a host file ("" when it cannot be read).
inline std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace kr_test
