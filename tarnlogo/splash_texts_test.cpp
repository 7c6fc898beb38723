// Tests of the splash texts: TARNLOGO.INI beside the library (any case of its name) before
// the one in the Windows directory, the defaults, and the cut to 127 characters.
#include "tarnlogo/splash_texts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tarnlogo {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty library folder and an empty Windows folder under a temporary root, then
// checks which profile is found and what is read from it. SetUp points KR_WINDIR at the temporary
// Windows folder, and TearDown puts the earlier environment back before deleting the tree. The
// process id in the root's name keeps test processes running at the same time apart.
class SplashTextsTest : public testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("tarnlogo-texts-" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "lib");
        fs::create_directories(root_ / "windows");
        const char* previous = std::getenv("KR_WINDIR");
        if (previous != nullptr) {
            // Copied into a string because the setenv below may invalidate the pointer from
            // getenv.
            savedWindir_ = previous;
            hadWindir_ = true;
        }
        setenv("KR_WINDIR", (root_ / "windows").c_str(), 1);
    }

    void TearDown() override {
        if (hadWindir_) {
            setenv("KR_WINDIR", savedWindir_.c_str(), 1);
        } else {
            unsetenv("KR_WINDIR");
        }
        fs::remove_all(root_);
    }

    static void Write(const fs::path& path, const std::string& text) {
        // Binary mode keeps the line ends as given, and the temporary stream closes at the end of
        // the statement, so the text is on disk before it is read.
        std::ofstream(path, std::ios::binary) << text;
    }

    fs::path root_;
    std::string savedWindir_;
    bool hadWindir_ = false;
};

TEST_F(SplashTextsTest, DefaultsWithoutProfile) {
    SplashTexts texts = ReadSplashTexts(SplashProfilePath((root_ / "lib").string()));
    SplashTexts defaults = DefaultSplashTexts();
    EXPECT_EQ(texts.name, defaults.name);
    EXPECT_EQ(texts.version, defaults.version);
    EXPECT_EQ(texts.notice, defaults.notice);
    // A search from position 0 backwards can only match at the start, so this tests the prefix.
    EXPECT_EQ(defaults.version.rfind("Version ", 0), 0u);
    EXPECT_EQ(ReadSplashTexts("").name, defaults.name);
}

TEST_F(SplashTextsTest, ProfileBesideLibraryWinsOverWindowsDirectory) {
    Write(root_ / "windows" / "TARNLOGO.INI",
          "[Splash]\r\nName=Aus Windows\r\nNotice=Hinweis aus Windows\r\n");
    EXPECT_EQ(ReadSplashTexts(SplashProfilePath((root_ / "lib").string())).name, "Aus Windows");
    // The lower-case file and section names and the spaces around the equals sign must not matter.
    // Notice is left out on purpose: it must come from the defaults, not from the Windows profile
    // written above.
    Write(root_ / "lib" / "tarnlogo.ini",
          "; beside the library\n[splash]\nname = Daneben\n"
          "Version=Version 2.0\n");
    SplashTexts texts = ReadSplashTexts(SplashProfilePath((root_ / "lib").string()));
    EXPECT_EQ(texts.name, "Daneben");
    EXPECT_EQ(texts.version, "Version 2.0");
    EXPECT_EQ(texts.notice, DefaultSplashTexts().notice);  // a missing key: the default
}

TEST_F(SplashTextsTest, LongTextsCutEmptyKept) {
    Write(root_ / "lib" / "TARNLOGO.INI",
          "[Splash]\nName=" + std::string(200, 'n') + "\nVersion=\nNotice=ok\n");
    SplashTexts texts = ReadSplashTexts(SplashProfilePath((root_ / "lib").string()));
    EXPECT_EQ(texts.name, std::string(127, 'n'));
    // A key that is present but empty counts as an empty text; only a missing key gives the
    // default.
    EXPECT_EQ(texts.version, "");
    EXPECT_EQ(texts.notice, "ok");
    SetSplashTexts({std::string(300, 'a'), "v", "n"});
    EXPECT_EQ(CurrentSplashTexts().name, std::string(127, 'a'));
}

}  // namespace
}  // namespace tarnlogo
