// Reading the splash texts from TARNLOGO.INI with the profile rules of the platform layer.
#include "tarnlogo/splash_texts.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include "platform/codepage.h"
#include "platform/module.h"
#include "platform/profile.h"

namespace tarnlogo {

namespace {

// Finds the profile, reads three texts from it and keeps them for later calls. The path from
// SplashProfilePath goes into ReadSplashTexts, which starts from DefaultSplashTexts and passes
// each default on as the fallback for its key. CurrentSplashTexts runs this chain while nothing is
// stored yet; SetSplashTexts overwrites the same stored value, so both hold textsMutex.
constexpr const char* kProfileName = "TARNLOGO.INI";
constexpr const char* kSection = "Splash";

std::mutex textsMutex;
std::optional<SplashTexts> currentTexts;

std::string Read(const char* key, const std::string& fallback, const std::string& path) {
    // One byte beyond the limit holds the terminating NUL, so a 200-byte value comes back as its
    // first 127 bytes.
    char buffer[kMaxSplashText + 1];
    platform::GetPrivateProfileString(kSection, key, fallback.c_str(), buffer, sizeof buffer,
                                      path.c_str());
    return buffer;
}

}  // namespace

SplashTexts DefaultSplashTexts() {
    return {platform::Utf8ToAnsi("KR Datenbankzugriff"), "Version " KR_VERSION_TEXT,
            platform::Utf8ToAnsi("SQL für dBASE-Dateien: DBF, DBT, NDX, MDX, NTX")};
}

SplashTexts ReadSplashTexts(const std::string& hostPath) {
    SplashTexts texts = DefaultSplashTexts();
    std::error_code error;
    if (hostPath.empty() || !std::filesystem::is_regular_file(hostPath, error)) {
        return texts;
    }
    texts.name = Read("Name", texts.name, hostPath);
    texts.version = Read("Version", texts.version, hostPath);
    texts.notice = Read("Notice", texts.notice, hostPath);
    return texts;
}

std::string SplashProfilePath(const std::string& libraryFolder) {
    std::error_code error;
    if (!libraryFolder.empty()) {
        // With the error code, a folder that cannot be opened gives an empty range, and the search
        // falls through to the Windows directory.
        for (const auto& entry : std::filesystem::directory_iterator(libraryFolder, error)) {
            std::string name = entry.path().filename().string();
            if (platform::AnsiCompareNoCase(name.c_str(), kProfileName) == 0 &&
                entry.is_regular_file(error)) {
                return entry.path().string();
            }
        }
    }
    return platform::ProfilePath(kProfileName);
}

SplashTexts CurrentSplashTexts() {
    std::lock_guard lock(textsMutex);
    if (!currentTexts) {
        // The address of a function in this library identifies the module, which gives the
        // library's folder even inside another program.
        std::string self =
            platform::ModuleFileName(reinterpret_cast<const void*>(&CurrentSplashTexts));
        std::string folder = std::filesystem::path(self).parent_path().string();
        currentTexts = ReadSplashTexts(SplashProfilePath(folder));
    }
    return *currentTexts;
}

void SetSplashTexts(const SplashTexts& texts) {
    std::lock_guard lock(textsMutex);
    currentTexts = texts;
    // Cuts the stored copy to the limit that Read keeps through its buffer: 300 bytes become 127.
    for (std::string* text : {&currentTexts->name, &currentTexts->version, &currentTexts->notice}) {
        if (text->size() > kMaxSplashText) {
            text->resize(kMaxSplashText);
        }
    }
}

}  // namespace tarnlogo
