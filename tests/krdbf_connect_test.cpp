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

#include "krdbf_driver.h"
#include "krlib.h"

namespace {

// Exercises the KRDBF driver twice over: through KRLIB's connect and disconnect, and through the
// driver's own exports called directly. Each test gets a fresh temporary folder, published as
// KR_WINDIR, so KRX.INI holds only what the test writes there. Whether a driver is loaded is asked
// of the dynamic loader, by path. Such a question takes a reference on the library, so it must be
// given back before a check that the driver is gone.
class KrdbfConnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string.
        std::string pattern = (std::filesystem::temp_directory_path() / "krdbfcXXXXXX").string();
        windows_ = ::mkdtemp(pattern.data());
        ::setenv("KR_WINDIR", windows_.c_str(), 1);
        const char* libraries = std::getenv("KR_LIB_DIR");
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on
        // KR_LIB_DIR being set.
        ASSERT_NE(libraries, nullptr);
        driverPath_ = std::string(libraries) + "/libkrdbf.so";
        ASSERT_TRUE(std::filesystem::exists(driverPath_));
    }

    void TearDown() override {
        ::unsetenv("KR_WINDIR");
        std::error_code ignored;
        std::filesystem::remove_all(windows_, ignored);
    }

    bool DriverLoaded() const {
        // RTLD_NOLOAD finds a library only if it is already resident, but a hit adds a reference.
        // Without the dlclose below, this question would itself keep the driver loaded.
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
    const char* strings[] = {
        "DRV=KRDBF;CHARSET=OEM;LOCKING=FILE",
        "DRV=KRDBF;CHARSET=ANSI;COMPATIBILITY=DBASE;FILEOPENCACHE=0",
        "DRV=krdbf",
    };
    for (const char* text : strings) {
        SCOPED_TRACE(text);
        const KRHANDLE connection = krConnect(text);
        // krErrMsg may return null, which must not be streamed as a C string, hence the empty text
        // in its place.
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
        const char* shown;  // 1252
    };

    const Case cases[] = {
        {"DRV=KRDBF;CHARSET='OEM", 2703, "Falsches Hochkomma-Zeichen: 'OEM"},
        {"DRV=KRDBF;FILEOPENCACHE=70000", 2701, "Zahl zu gro\xDF: 70000"},
        {"DRV=KRDBF;FILEOPENCACHE=many", 2702, "Zahl enth\xE4lt ung\xFCltige Zeichen: many"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A refused connect gives handle 0 and must also leave the driver unloaded, although it
        // was the driver that produced the message.
        EXPECT_EQ(krConnect(c.text), 0);
        EXPECT_EQ(krDBErr(), c.message);
        const char* message = krErrMsg();
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(std::string(message), c.shown);
        EXPECT_FALSE(DriverLoaded());
    }
}

// The settings a connect through KRLIB leaves on the driver's Connection, from KRX.INI and
// from the connection string, read back through the probe build of the driver (the same
// driver under DRV=KRDBFPRB, with one export more that reports its live connections).
TEST_F(KrdbfConnectTest, SettingsTakeEffectOnTheDriversConnection) {
    constexpr uint8_t kOem = 0x01;
    constexpr uint8_t kAnsi = 0x02;
    constexpr uint8_t kSkip = 0x08;
    constexpr uint8_t kRecord = 0x10;
    constexpr uint8_t kFile = 0x20;
    constexpr uint8_t kNone = 0x40;

    struct Case {
        const char* profile;  // lines of section [KRDBF]
        const char* items;    // after "DRV=KRDBFPRB;"
        uint8_t options;
        uint16_t openFileCache;
    };

    // Connection string items win over KRX.INI: row 4 has LOCKING=FILE beat Locking=NONE. Lower
    // case values count in the profile (row 3) but not in the string, where row 5 ends with the
    // defaults of row 2. Row 1 expects 0x01 | 0x02 | 0x08 | 0x20 = 0x2B.
    const Case cases[] = {
        {"", "CHARSET=OEM;LOCKING=FILE", kOem | kAnsi | kSkip | kFile, 4},
        {"", "", kOem | kAnsi | kSkip | kRecord, 4},
        {"CharSet=ansi\nCompatibility=dbase\nLocking=none\nFileOpenCache=2\n", "", kSkip | kNone,
         2},
        {"CharSet=WINDOWS\nLocking=NONE\n", "CHARSET=OEM;LOCKING=FILE",
         kOem | kAnsi | kSkip | kFile, 4},
        {"", "CHARSET=ansi;LOCKING=file", kOem | kAnsi | kSkip | kRecord, 4},
        {"CharSet=OEM\nFileOpenCache=9\n", "CHARSET=ANSI;COMPATIBILITY=DBASE;FILEOPENCACHE=0",
         kSkip | kRecord, 0},
    };
    const std::string probePath = std::string(std::getenv("KR_LIB_DIR")) + "/libkrdbfprb.so";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " / " + c.items);
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before krConnect. Opening it also truncates the lines of the previous case.
        std::ofstream(windows_ + "/KRX.INI") << "[KRDBF]\n" << c.profile;
        const std::string text = std::string("DRV=KRDBFPRB;") + c.items;
        const KRHANDLE connection = krConnect(text.c_str());
        ASSERT_NE(connection, 0) << krErr() << " " << (krErrMsg() ? krErrMsg() : "");

        // This yields the very instance KRLIB loaded, so the probe export reads the settings of
        // the connection just made.
        void* probe = ::dlopen(probePath.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(probe, nullptr) << "KRLIB has not loaded the probe driver";
        using ProbeFn = int32_t (*)(int32_t, uint8_t*, uint16_t*, uint16_t*);
        const auto read = reinterpret_cast<ProbeFn>(::dlsym(probe, "KRDBFPROBE"));
        ASSERT_NE(read, nullptr);
        uint8_t options = 0;
        uint16_t openFileCache = 0;
        uint16_t createLevel = 0;
        EXPECT_EQ(read(0, &options, &openFileCache, &createLevel), 1);
        EXPECT_EQ(options, c.options);
        EXPECT_EQ(openFileCache, c.openFileCache);
        EXPECT_EQ(createLevel, 4);
        ::dlclose(probe);

        // The probe reference has to be closed by now, or the library would survive the disconnect
        // and the next check would fail.
        EXPECT_EQ(krDisconnect(connection), 0);
        void* after = ::dlopen(probePath.c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(after, nullptr) << "the driver stays loaded after krDisconnect";
        if (after != nullptr) {
            ::dlclose(after);
        }
    }
}

// The driver's own exports, loaded the way KRLIB loads them: by path and by name.
TEST_F(KrdbfConnectTest, DriverExportsServeAConnectionOfTheirOwn) {
    void* library = ::dlopen(driverPath_.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    // decltype does not evaluate its operand, so the header supplies the signature while the
    // address comes from dlsym alone.
    const auto capability =
        reinterpret_cast<decltype(&DBGETCAPABILITY)>(::dlsym(library, "DBGETCAPABILITY"));
    const auto connect = reinterpret_cast<decltype(&DBCONNECT)>(::dlsym(library, "DBCONNECT"));
    const auto close = reinterpret_cast<decltype(&DBCLOSE)>(::dlsym(library, "DBCLOSE"));
    const auto error = reinterpret_cast<decltype(&DBERROR)>(::dlsym(library, "DBERROR"));
    const auto info = reinterpret_cast<decltype(&DBGETINFO)>(::dlsym(library, "DBGETINFO"));
    const auto wep = reinterpret_cast<decltype(&WEP)>(::dlsym(library, "WEP"));
    ASSERT_TRUE(capability && connect && close && error && info && wep);

    EXPECT_EQ(capability(0, 12, 26), 0x00050001u);
    KrMailbox mailbox{};
    int16_t unused = 0;
    ASSERT_EQ(connect(&mailbox, 1, "CHARSET=ANSI;LOCKING=NONE", -1, 0, &unused), 0);
    // The return value is only a status; the handle arrives in the mailbox.
    const DBHANDLE connection = mailbox.connection;
    EXPECT_NE(connection, 0u);
    EXPECT_NE(connection, 0xFFFFu);

    char buffer[16] = {};
    // The length goes in as the buffer's capacity and comes back as the text length, here 5 for
    // DBASE. It must therefore be set again before the next call.
    int16_t length = sizeof buffer;
    EXPECT_EQ(info(connection, 1, buffer, &length), 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), "DBASE");

    int16_t errorClass = 0;
    int32_t number = 0;
    length = sizeof buffer;
    // With no error pending the answer is -5; a closed handle gives -6 instead.
    EXPECT_EQ(error(connection, 0, &errorClass, &number, buffer, &length), -5);
    EXPECT_EQ(close(connection), 0);
    EXPECT_EQ(close(connection), -6);
    EXPECT_EQ(error(connection, 0, &errorClass, &number, buffer, &length), -6);
    EXPECT_EQ(connect(nullptr, 1, "", -1, 0, &unused), -6);
    EXPECT_EQ(wep(0), 1);
    ::dlclose(library);
}

}  // namespace
