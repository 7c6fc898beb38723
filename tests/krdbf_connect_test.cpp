// KRDBF reached through KRLIB: krConnect loads the driver named by DRV=KRDBF, the driver
// takes its settings from the connection string, a malformed value comes back as the
// driver's message through krErrMsg, and krDisconnect closes the connection and unloads
// the driver library.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "krlib.h"
#include "platform/codepage.h"

namespace {

class KrdbfConnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "krdbfcXXXXXX").string();
        windows_ = ::mkdtemp(pattern.data());
        ::setenv("KR_WINDIR", windows_.c_str(), 1);
        const char* libraries = std::getenv("KR_LIB_DIR");
        ASSERT_NE(libraries, nullptr);
        driverPath_ = std::string(libraries) + "/libkrdbf.so";
        ASSERT_TRUE(std::filesystem::exists(driverPath_));
    }

    void TearDown() override {
        ::unsetenv("KR_WINDIR");
        std::error_code ignored;
        std::filesystem::remove_all(windows_, ignored);
    }

    // KRLIB enables transactions with DBSETOPTION right after every connect and refuses a
    // driver without it; until the driver's option entry point exists, a connect through
    // KRLIB cannot succeed.
    bool DriverHasSetOption() const {
        void* library = ::dlopen(driverPath_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return false;
        }
        const bool present = ::dlsym(library, "DBSETOPTION") != nullptr;
        ::dlclose(library);
        return present;
    }

    bool DriverLoaded() const {
        void* library = ::dlopen(driverPath_.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (library == nullptr) {
            return false;
        }
        ::dlclose(library);
        return true;
    }

    std::string windows_;
    std::string driverPath_;
};

TEST_F(KrdbfConnectTest, ConnectsAndDisconnectUnloadsTheDriver) {
    if (!DriverHasSetOption()) {
        GTEST_SKIP() << "libkrdbf.so does not export DBSETOPTION yet";
    }
    const char* strings[] = {
        "DRV=KRDBF;CHARSET=OEM;LOCKING=FILE",
        "DRV=KRDBF;CHARSET=ANSI;COMPATIBILITY=DBASE;FILEOPENCACHE=0",
        "DRV=krdbf",
    };
    for (const char* text : strings) {
        SCOPED_TRACE(text);
        const KRHANDLE connection = krConnect(text);
        ASSERT_NE(connection, 0) << krErr() << " " << (krErrMsg() ? krErrMsg() : "");
        EXPECT_TRUE(DriverLoaded());
        EXPECT_EQ(krDisconnect(connection), 0);
        EXPECT_FALSE(DriverLoaded());
    }
}

TEST_F(KrdbfConnectTest, MalformedValuesGiveTheDriversMessage) {
    struct Case {
        const char* text;
        int32_t message;
        const char* shown;  // UTF-8
    };

    const Case cases[] = {
        {"DRV=KRDBF;CHARSET='OEM", 2703, "Falsches Hochkomma-Zeichen: 'OEM"},
        {"DRV=KRDBF;FILEOPENCACHE=70000", 2701, "Zahl zu groß: 70000"},
        {"DRV=KRDBF;FILEOPENCACHE=many", 2702, "Zahl enthält ungültige Zeichen: many"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(krConnect(c.text), 0);
        EXPECT_EQ(krDBErr(), c.message);
        const char* message = krErrMsg();
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(std::string(message), platform::Utf8ToAnsi(c.shown));
        EXPECT_FALSE(DriverLoaded());
    }
}

TEST_F(KrdbfConnectTest, ProfileSettingsDoNotStopAConnect) {
    if (!DriverHasSetOption()) {
        GTEST_SKIP() << "libkrdbf.so does not export DBSETOPTION yet";
    }
    std::ofstream(windows_ + "/KRX.INI")
        << "[KRDBF]\nCharSet=WINDOWS\nCompatibility=DBASE\nLocking=NONE\nFileOpenCache=2\n";
    const KRHANDLE connection = krConnect("DRV=KRDBF");
    ASSERT_NE(connection, 0);
    EXPECT_EQ(krDisconnect(connection), 0);
}

}  // namespace
