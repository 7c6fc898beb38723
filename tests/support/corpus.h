// The corpus of dBASE files written by other programs, read in place from the shared folder
// beside the repository (KR_SOURCE_DIR/../shared/corpus). Tests that need it skip with a
// message where the folder is absent.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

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

// The whole content of a host file ("" when it cannot be read).
inline std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace kr_test
