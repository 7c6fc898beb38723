// Test fixture of the DOS file layer: a fresh host folder (mkdtemp) mapped as C: and as the
// temporary drive T:, current directory at the root, no profile or environment overrides;
// afterwards the drive map is reset and the folder removed. Host helpers set up and inspect
// files behind the layer's back.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos.h"

namespace platform::dos {

class DosTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* temp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(temp != nullptr && temp[0] != '\0' ? temp : "/tmp") + "/krdos_XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = std::filesystem::canonical(pattern).string();
        SaveEnvironment("KR_WINDIR");
        SaveEnvironment("KR_DRIVES");
        setenv("KR_WINDIR", root_.c_str(), 1);  // no KRX.INI of the user's
        unsetenv("KR_DRIVES");
        ResetDrives();
        ClearFaults();
        ASSERT_EQ(SetDrive('C', root_), kOk);
        ASSERT_EQ(SetDrive('T', root_), kOk);
        ASSERT_EQ(SetCurrentDrive('C'), kOk);
    }

    void TearDown() override {
        ClearFaults();
        RestoreEnvironment();
        ResetDrives();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // Host path below the test folder.
    std::string Host(const std::string& relative) const { return root_ + "/" + relative; }

    void WriteHostFile(const std::string& relative, const std::string& content) const {
        std::filesystem::create_directories(std::filesystem::path(Host(relative)).parent_path());
        std::ofstream out(Host(relative), std::ios::binary);
        out << content;
    }

    std::string ReadHostFile(const std::string& relative) const {
        std::ifstream in(Host(relative), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }

    bool HostExists(const std::string& relative) const {
        struct stat info {};

        return lstat(Host(relative).c_str(), &info) == 0;
    }

    Handle OpenOrFail(const char* dosPath, uint16_t mode) {
        Handle handle = 0;
        EXPECT_EQ(Open(dosPath, mode, &handle), kOk) << dosPath;
        return handle;
    }

    std::string root_;

private:
    void SaveEnvironment(const char* name) {
        const char* value = std::getenv(name);
        saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }

    void RestoreEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        saved_.clear();
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace platform::dos
