// A Windows directory of a test's own: a fresh temporary folder that KR_WINDIR points at while
// the object lives, so that WIN.INI and KRX.INI are the test's. The previous KR_WINDIR comes
// back and the folder goes when the object ends. Also the German "Intl" settings the
// conversion tests share.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace kr_test {

// German conventions: "DM" after the amount, "," and "." swapped, day before month with
// ".", a 24-hour clock with leading zeros. Tests append the keys they need beyond these.
constexpr char kGermanIntl[] =
    "[Intl]\n"
    "sCurrency=DM\n"
    "sDecimal=,\n"
    "sThousand=.\n"
    "iDate=1\n"
    "sDate=.\n"
    "iTime=1\n"
    "iTLZero=1\n"
    "iCurrency=3\n"
    "iNegCurr=8\n"
    "sLongDate=dddd, d. MMMM yyyy\n";

class ScopedWindowsFolder {
public:
    ScopedWindowsFolder() {
        if (const char* previous = std::getenv("KR_WINDIR")) {
            previous_ = previous;
        }
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kr_windir_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "cannot make a temporary folder from " << pattern;
        }
        path_ = pattern;
        ::setenv("KR_WINDIR", path_.c_str(), 1);
    }

    ~ScopedWindowsFolder() {
        if (previous_) {
            ::setenv("KR_WINDIR", previous_->c_str(), 1);
        } else {
            ::unsetenv("KR_WINDIR");
        }
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    ScopedWindowsFolder(const ScopedWindowsFolder&) = delete;
    ScopedWindowsFolder& operator=(const ScopedWindowsFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes bytes (as they stand: 1252 for non-ASCII text) as the file name in the folder.
    void WriteFile(std::string_view bytes, const char* name = "WIN.INI") const {
        std::ofstream file(path_ / name, std::ios::binary);
        file << bytes;
    }

    void RemoveFile(const char* name = "WIN.INI") const {
        std::error_code ignored;
        std::filesystem::remove(path_ / name, ignored);
    }

private:
    std::filesystem::path path_;
    std::optional<std::string> previous_;
};

}  // namespace kr_test
