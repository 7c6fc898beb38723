// Test support for the frame's tests: a temporary Windows directory (KR_WINDIR) holding
// the profiles a test writes, removed with everything in it at the end of the test.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace krdbf::testing {

class ScopedWindowsDirectory {
public:
    ScopedWindowsDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "krdbfXXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        const char* previous = std::getenv("KR_WINDIR");
        hadPrevious_ = previous != nullptr;
        if (hadPrevious_) {
            previous_ = previous;
        }
        ::setenv("KR_WINDIR", folder_.c_str(), 1);
    }

    ~ScopedWindowsDirectory() {
        if (hadPrevious_) {
            ::setenv("KR_WINDIR", previous_.c_str(), 1);
        } else {
            ::unsetenv("KR_WINDIR");
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    ScopedWindowsDirectory(const ScopedWindowsDirectory&) = delete;
    ScopedWindowsDirectory& operator=(const ScopedWindowsDirectory&) = delete;

    // Writes a file of the folder (e.g. "KRX.INI") with contents.
    void Write(const std::string& name, const std::string& contents) const {
        std::ofstream(folder_ + "/" + name, std::ios::binary) << contents;
    }

    const std::string& path() const { return folder_; }

private:
    std::string folder_;
    std::string previous_;
    bool hadPrevious_ = false;
};

}  // namespace krdbf::testing
