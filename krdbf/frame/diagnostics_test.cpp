// The assertion box and the dump and warning files.
#include "krdbf/frame/diagnostics.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/clock.h"
#include "platform/ui.h"
#include "tests/support/windows_folder.h"

namespace krdbf {
namespace {

// Drives the diagnostics through their public functions and checks what reaches the outside: the
// message box recorded by the headless host and the bytes of the dump and warning files. The
// fixture points both files into a folder of its own and fixes the clock, so whole files can be
// compared with literal text. Files are read in binary mode, which keeps the CR LF at each line's
// end visible.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class DiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = folder_.path().string() + "/KRDBF";
        ResetDiagnosticsForTesting(base_);
        // The last four numbers give the stamp "09:05:07.42" that the tests expect in front of
        // each dump line.
        platform::SetNowOverride(platform::LocalDateTime{2026, 12, 22, 9, 5, 7, 42});
    }

    void TearDown() override {
        platform::SetNowOverride(std::nullopt);
        // Closes the files while the folder still exists: folder_ is destroyed after TearDown,
        // with the fixture object.
        ResetDiagnosticsForTesting("");
    }

    kr_test::ScopedWindowsFolder folder_;
    std::string base_;
};

TEST_F(DiagnosticsTest, AssertShowsMessageFileAndLine) {
    struct Case {
        const char* message;
        const char* shown;
    };

    const Case cases[] = {
        {"File left open", "File left open\n   File: dbclose\n   Line: 49"},
        {nullptr, "\n   File: dbclose\n   Line: 49"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        platform::HeadlessUiHost& host = platform::DefaultUiHost();
        // The host is shared and its count carries on from one case to the next, so the check is
        // on the increase.
        const int before = host.messageBoxCount;
        Assert(c.message, "dbclose", 49);
        EXPECT_EQ(host.messageBoxCount, before + 1);
        EXPECT_EQ(host.lastMessageText, c.shown);
        EXPECT_EQ(host.lastMessageCaption, "ASSERTION FAILURE");
    }
}

TEST_F(DiagnosticsTest, DumpLinesAreStampedAndAppended) {
    DumpLine("first");
    DumpNumber("count ", 12);
    DumpNumbers("pair ", -1, 70000);
    DumpText("name ", "EMP");
    DumpTexts("two ", nullptr, "B");
    DumpWords("ptr ", 0x12, 0xABCD);
    DumpWords("ptrs ", 1, 2, 0xFFFF, 0);
    // Covers a zero byte, which must not end the line, and a byte above 0x7F, which must not be
    // sign-extended.
    const unsigned char bytes[] = {0x00, 0x7F, 0xAB};
    DumpHex("hex", bytes, sizeof bytes);
    EXPECT_EQ(ReadFile(base_ + ".DMP"),
              "09:05:07.42 first\r\n"
              "09:05:07.42 count 12\r\n"
              "09:05:07.42 pair -1, 70000\r\n"
              "09:05:07.42 name EMP\r\n"
              "09:05:07.42 two NULL, B\r\n"
              "09:05:07.42 ptr 0012:ABCD\r\n"
              "09:05:07.42 ptrs 0001:0002, FFFF:0000\r\n"
              "09:05:07.42 hex 00 7F AB\r\n");
}

TEST_F(DiagnosticsTest, DumpHexStopsAt2048Bytes) {
    const std::string bytes(3000, '\x5A');
    DumpHex("", bytes.data(), bytes.size());
    const std::string text = ReadFile(base_ + ".DMP");
    const std::string stamp = "09:05:07.42 ";
    // Each byte takes three characters, a blank and two digits, and the 2 is the CR LF: 12 + 6144
    // + 2 = 6158 characters.
    ASSERT_EQ(text.size(), stamp.size() + 2048 * 3 + 2);
    EXPECT_EQ(text.substr(stamp.size(), 6), " 5A 5A");
}

TEST_F(DiagnosticsTest, DumpFileKeepsEarlierLines) {
    { std::ofstream(base_ + ".DMP", std::ios::binary) << "old\r\n"; }
    DumpLine("new");
    EXPECT_EQ(ReadFile(base_ + ".DMP"), "old\r\n09:05:07.42 new\r\n");
}

TEST_F(DiagnosticsTest, WarnLinesAndARememberedFailure) {
    WarnLine("careful");
    WarnLine("again");
    EXPECT_EQ(ReadFile(base_ + ".WRN"), "careful\r\nagain\r\n");

    const std::string missing = folder_.path().string() + "/NOFOLDER/KRDBF";
    ResetDiagnosticsForTesting(missing);
    WarnLine("lost");
    // With the folder in place an open could now succeed, so the absent .WRN file shows that the
    // remembered failure held the second line back.
    std::filesystem::create_directory(folder_.path().string() + "/NOFOLDER");
    WarnLine("still lost");  // the failed open is not tried again
    EXPECT_FALSE(std::filesystem::exists(missing + ".WRN"));
    DumpLine("dump tries again");  // the dump file is tried at every line
    EXPECT_TRUE(std::filesystem::exists(missing + ".DMP"));
}

TEST_F(DiagnosticsTest, AccumulatorsAreDumpedByNumber) {
    AccumulatorStart(3);
    AccumulatorStop(3);
    AccumulatorStart(3);
    AccumulatorStop(3);
    AccumulatorStop(5);     // never started: not counted
    AccumulatorStart(100);  // out of range: ignored
    DumpAccumulators();
    const std::string text = ReadFile(base_ + ".DMP");
    // The hundredths are left out of the expected text because they depend on the real time
    // between start and stop.
    EXPECT_NE(text.find("09:05:07.42 3, 0:00:00."), std::string::npos) << text;
    EXPECT_NE(text.find("09:05:07.42 Accumulator: 3, 2\r\n"), std::string::npos) << text;
    // Entry 5 has neither time nor count, so DumpAccumulators passes over it.
    EXPECT_EQ(text.find(" 5, "), std::string::npos) << text;
}

}  // namespace
}  // namespace krdbf
