// What the harnesses share: a private host folder made once per process (removed at exit)
// that serves as the Windows directory and as drives C: and T:, a frozen clock, the German
// and US locale settings to switch between, and the check that turns a broken promise into
// a finding. Nothing here depends on anything but the input, so every run of an input ends
// the same way.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/clock.h"
#include "platform/dos.h"

namespace fuzz {

// A finding that no sanitizer would see: a result outside the documented ones.
#define KR_FUZZ_CHECK(condition)                                                               \
    ((condition)                                                                               \
         ? void(0)                                                                             \
         : (std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition), \
            std::abort()))

constexpr char kGermanWinIni[] =
    "[Intl]\n"
    "sCurrency=DM\n"
    "sDecimal=,\n"
    "sThousand=.\n"
    "iDate=1\n"
    "sDate=.\n"
    "iTime=1\n"
    "iTLZero=1\n"
    "sTime=:\n"
    "iCurrency=3\n"
    "iNegCurr=8\n"
    "iDigits=2\n"
    "iCurrDigits=2\n"
    "sLongDate=dddd, d. MMMM yyyy\n"
    "sShortDate=dd.MM.yyyy\n";

// The process's private folder (host path, canonical), made under $TMPDIR on first use and
// removed with everything in it when the process exits normally. Its subfolder "us" is an
// empty Windows directory (US settings), "de" holds the German WIN.INI.
inline const std::string& PrivateFolder() {
    static const std::string folder = [] {
        const char* temp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(temp != nullptr && temp[0] != '\0' ? temp : "/tmp") + "/krfuzz_XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::string made = std::filesystem::canonical(pattern).string();
        std::filesystem::create_directories(made + "/us");
        std::filesystem::create_directories(made + "/de");
        std::ofstream(made + "/de/WIN.INI", std::ios::binary) << kGermanWinIni;
        static std::string removed;
        removed = made;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removed, ignored);
        });
        return made;
    }();
    return folder;
}

// The settings every harness starts from: US Windows directory, no drive overrides from
// the environment, C: and T: on the private folder with C: current, the clock frozen.
inline void SetUpProcess() {
    const std::string& folder = PrivateFolder();
    setenv("KR_WINDIR", (folder + "/us").c_str(), 1);
    unsetenv("KR_DRIVES");
    platform::dos::ResetDrives();
    platform::dos::ClearFaults();
    if (platform::dos::SetDrive('C', folder) != platform::dos::kOk ||
        platform::dos::SetDrive('T', folder) != platform::dos::kOk ||
        platform::dos::SetCurrentDrive('C') != platform::dos::kOk) {
        std::fprintf(stderr, "cannot map the drives on %s\n", folder.c_str());
        std::abort();
    }
    platform::SetNowOverride(platform::LocalDateTime{2026, 12, 22, 10, 0, 0, 0});
}

// Replaces the host file name (relative to the private folder) with the bytes.
inline void WriteHostFile(const std::string& name, const uint8_t* data, size_t size) {
    std::ofstream out(PrivateFolder() + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", name.c_str());
        std::abort();
    }
}

inline uint64_t HostFileSize(const std::string& name) {
    std::error_code ignored;
    const uintmax_t size = std::filesystem::file_size(PrivateFolder() + "/" + name, ignored);
    return size == static_cast<uintmax_t>(-1) ? 0 : size;
}

inline void RemoveHostFile(const std::string& name) {
    std::error_code ignored;
    std::filesystem::remove(PrivateFolder() + "/" + name, ignored);
}

// Takes a little-endian number of width bytes from the front of data, which moves on;
// missing bytes read as zero.
inline uint32_t TakeLe(const uint8_t*& data, size_t& size, size_t width) {
    uint32_t value = 0;
    for (size_t index = 0; index < width; ++index) {
        if (size > 0) {
            value |= uint32_t{*data} << (8 * index);
            ++data;
            --size;
        }
    }
    return value;
}

}  // namespace fuzz
