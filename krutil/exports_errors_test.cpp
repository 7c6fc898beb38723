// Tests of the BEU* exports through the C interface: the error store as other libraries
// read it, and trace files (names refused, the format language, write errors, commits,
// stale handles) on a temporary folder mapped as drive C:.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "common/dos_file.h"
#include "common/file_messages.h"
#include "krutil.h"
#include "krutil/messages.h"
#include "krutil/runtime/error_store.h"
#include "platform/codepage.h"
#include "platform/dos_test_fixture.h"
#include "platform/task.h"

namespace krutil {
namespace {

// The text has 13 characters, so size 14 just holds it with its terminator. Size 13 cuts the last
// character, still terminates the text and answers -1, yet the code is delivered in full. Reading
// does not consume the entry: all three cases read the same one.
TEST(ErrorExportsTest, BeuergetReadsWhatWasRecorded) {
    platform::ScopedTask task(41001);
    ASSERT_EQ(RecordError(3512, "Dezimal: 12,5"), 0);

    struct Case {
        uint16_t size;
        int16_t result;
        const char* text;
    };

    const Case cases[] = {
        {14, 0, "Dezimal: 12,5"}, {13, -1, "Dezimal: 12,"}, {512, 0, "Dezimal: 12,5"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        char buffer[512];
        int16_t code = 0;
        EXPECT_EQ(BEUERGET(&code, buffer, c.size), c.result);
        EXPECT_EQ(code, 3512);
        EXPECT_STREQ(buffer, c.text);
    }
}

// Registering answers the count before the call (0, then 1), and unregistering answers the count
// after it (1, then 0). The calls must balance so that the count is back at 0 when the test ends.
TEST(ErrorExportsTest, BeudblibCountsAndKeepsTheEntry) {
    platform::ScopedTask task(41002);
    EXPECT_EQ(BEUDBLIB(1), 0);
    EXPECT_EQ(BEUDBLIB(1), 1);
    ASSERT_EQ(RecordError(3510), 0);
    {
        platform::ScopedTask other(41003);  // a passing task must not take the entry
        ASSERT_EQ(RecordError(3511), 0);
    }
    int16_t code = 0;
    char buffer[512];
    EXPECT_EQ(BEUERGET(&code, buffer, sizeof buffer), 0);
    EXPECT_EQ(code, 3510);
    EXPECT_EQ(BEUDBLIB(0), 1);
    EXPECT_EQ(BEUDBLIB(0), 0);
}

// An entry counts only if its text is not empty, so a message id that is listed without a text
// fails here.
TEST(ErrorExportsTest, KrutilCarriesTheTextOfEveryFileMessage) {
    for (uint16_t id : common::kFileMessages) {
        SCOPED_TRACE(id);
        bool found = false;
        for (const platform::StringResource& resource : MessageTable()) {
            found = found || (resource.id == id && resource.utf8[0] != '\0');
        }
        EXPECT_TRUE(found);
    }
}

class TraceExportsTest : public platform::dos::DosTest {
protected:
    std::string ReadTrace(const char* hostName) const { return ReadHostFile(hostName); }

    // Counts only the direct entries of the mapped folder and does not descend, so files inside a
    // subfolder need a check of their own.
    size_t HostEntries() const {
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(root_)) {
            ++count;
        }
        return count;
    }
};

TEST_F(TraceExportsTest, FormatLanguage) {
    struct Case {
        const char* name;
        // A callable rather than a format string, since each case passes its own variadic
        // arguments, and these must have the types that the conversions read.
        std::function<void(KRHTRACE)> write;
        const char* expected;
    };

    // Without l, a number is cut to its low 16 bits: 0x12345 becomes 0x2345, which is 9029, and %d
    // shows 65535 as -1. With l all 32 bits count. An unknown conversion loses its percent sign,
    // and its l if there is one, and prints the letter; a sequence cut off by the end of the
    // format is copied as it stands.
    const Case cases[] = {
        {"long and string", [](KRHTRACE h) { _BEUTRACEWRITE(h, "a%ldb%sc%%", int32_t{-5}, "xy"); },
         "a-5bxyc%"},
        {"unknown conversion", [](KRHTRACE h) { _BEUTRACEWRITE(h, "%x"); }, "x"},
        {"unsigned 16 bits", [](KRHTRACE h) { _BEUTRACEWRITE(h, "%u", 65535); }, "65535"},
        {"signed 16 bits", [](KRHTRACE h) { _BEUTRACEWRITE(h, "%d", 65535); }, "-1"},
        {"low 16 bits only", [](KRHTRACE h) { _BEUTRACEWRITE(h, "%i|%u", 0x12345, 0x12345); },
         "9029|9029"},
        {"most negative", [](KRHTRACE h) { _BEUTRACEWRITE(h, "%d %ld", -32768, INT32_MIN); },
         "-32768 -2147483648"},
        {"unsigned 32 bits", [](KRHTRACE h) { _BEUTRACEWRITE(h, "%lu", uint32_t{4294967295u}); },
         "4294967295"},
        {"zero", [](KRHTRACE h) { _BEUTRACEWRITE(h, "%li%u", int32_t{0}, 0); }, "00"},
        {"null string", [](KRHTRACE h) { _BEUTRACEWRITE(h, "<%s>", static_cast<char*>(nullptr)); },
         "<(null)>"},
        {"empty string", [](KRHTRACE h) { _BEUTRACEWRITE(h, "%s|%s", "", "z"); }, "|z"},
        {"long unknown", [](KRHTRACE h) { _BEUTRACEWRITE(h, "%lx%lq"); }, "xq"},
        {"dangling percent", [](KRHTRACE h) { _BEUTRACEWRITE(h, "ab%"); }, "ab%"},
        {"dangling long", [](KRHTRACE h) { _BEUTRACEWRITE(h, "ab%l"); }, "ab%l"},
        {"empty line", [](KRHTRACE h) { _BEUTRACEWRITE(h, ""); }, ""},
        {"call trace", [](KRHTRACE h) { _BEUTRACEWRITE(h, "krConnect returns (%i)", 4105); },
         "krConnect returns (4105)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KRHTRACE trace = BEUTRACEOPEN("C:\\TRACE.LOG", 0);
        ASSERT_NE(trace, 0);
        c.write(trace);
        BEUTRACECLOSE(trace);
        // All cases share one file, so the exact match relies on each open emptying it. The writer
        // adds CR LF itself, even to an empty format.
        EXPECT_EQ(ReadTrace("TRACE.LOG"), std::string(c.expected) + "\r\n");
    }
}

TEST_F(TraceExportsTest, LinesFollowEachOtherAndOpenTruncates) {
    WriteHostFile("OLD.LOG", "previous content\r\n");
    const KRHTRACE trace = BEUTRACEOPEN("c:\\old.log", 1);  // the existing file, any case
    ASSERT_NE(trace, 0);
    // Read before any write, which shows that opening alone empties the file.
    EXPECT_EQ(ReadTrace("OLD.LOG"), "");
    _BEUTRACEWRITE(trace, "krConnect (%s)", "DRV=KRDBF");
    _BEUTRACEWRITE(trace, "krConnect returns (%i)", 1);
    // The trace is still open here: finished lines must be readable without waiting for the close.
    EXPECT_EQ(ReadTrace("OLD.LOG"), "krConnect (DRV=KRDBF)\r\nkrConnect returns (1)\r\n");
    BEUTRACECLOSE(trace);
}

TEST_F(TraceExportsTest, NewFileGetsTheUpperCaseName) {
    const KRHTRACE trace = BEUTRACEOPEN("new.log", 0);  // relative to C:'s root
    ASSERT_NE(trace, 0);
    BEUTRACECLOSE(trace);
    EXPECT_TRUE(HostExists("NEW.LOG"));
}

TEST_F(TraceExportsTest, RefusedNamesCreateNothing) {
    ASSERT_EQ(platform::dos::MakeDirectory("C:\\LOGS"), platform::dos::kOk);
    std::string tooLong = "C:\\LOGS";  // valid components, over 79 characters in all
    // Grows from 7 characters in steps of 8 until it reaches 79; the file name then brings it to
    // 85.
    while (tooLong.size() < 74) {
        tooLong += "\\ABCDEFG";
    }
    tooLong += "\\X.LOG";

    struct Case {
        const char* path;
    };

    // Device names are refused in any case, with or without a folder or an extension. The others
    // break the 8.3 form (also in a folder name), contain a space or tab, name a folder that does
    // not exist, are empty, or are too long.
    const Case cases[] = {
        {"CON.LOG"},
        {"C:\\LOGS\\CON.LOG"},
        {"C:\\LOGS\\lpt1"},
        {"aux"},
        {"C:\\LOGS\\COM4.TXT"},
        {"C:\\PRN"},
        {"C:\\ABCDEFGHI.LOG"},
        {"C:\\ABCDEFGHI\\X.LOG"},
        {"C:\\LOGS\\A.LONG"},
        {"C:\\LOGS\\MY FILE"},
        {"C:\\LOGS\\TAB\tX"},
        {"C:\\NODIR\\X.LOG"},
        {""},
        {tooLong.c_str()},
    };
    // Taken after LOGS was made, so that folder is part of the count and only new entries in the
    // root change it.
    const size_t before = HostEntries();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(BEUTRACEOPEN(c.path, 1), 0);
    }
    EXPECT_EQ(BEUTRACEOPEN(nullptr, 1), 0);
    EXPECT_EQ(HostEntries(), before);
    // Has to run before the accepted names below, which do create files in LOGS.
    EXPECT_TRUE(std::filesystem::is_empty(Host("LOGS")));
    // Names that only look alike are fine.
    for (const char* path : {"C:\\LOGS\\CONSOLE.LOG", "C:\\LOGS\\COM5", "C:\\LOGS\\LPT.X"}) {
        SCOPED_TRACE(path);
        // CONSOLE merely starts with a device name, LPT has no digit, and COM5 lies beyond the
        // reserved COM4.
        const KRHTRACE trace = BEUTRACEOPEN(path, 0);
        EXPECT_NE(trace, 0);
        BEUTRACECLOSE(trace);
    }
}

// The injected fault makes the first create call fail, after the name itself has passed the
// checks. The caller sees the same 0 as for a refused name.
TEST_F(TraceExportsTest, RefusedCreationGivesZero) {
    platform::dos::InjectFault(platform::dos::FaultOp::Create, 1, platform::dos::kErrAccessDenied);
    EXPECT_EQ(BEUTRACEOPEN("C:\\DENIED.LOG", 1), 0);
    EXPECT_FALSE(HostExists("DENIED.LOG"));
}

TEST_F(TraceExportsTest, WriteErrorSkipsTheRestOfTheLine) {
    const KRHTRACE trace = BEUTRACEOPEN("C:\\TRACE.LOG", 0);
    ASSERT_NE(trace, 0);
    // The writes of this line: "ab", the number, "cd", the string, CR LF.
    platform::dos::InjectFault(platform::dos::FaultOp::Write, 2, platform::dos::kErrDiskFull);
    // The second write, the number, fails. "cd" and the string are then skipped, but CR LF is
    // still written, so the next line starts cleanly. The fault strikes once and the error does
    // not stick to the trace: "next 8" arrives whole.
    _BEUTRACEWRITE(trace, "ab%dcd%s", 7, "ef");
    _BEUTRACEWRITE(trace, "next %d", 8);
    BEUTRACECLOSE(trace);
    EXPECT_EQ(ReadTrace("TRACE.LOG"), "ab\r\nnext 8\r\n");
}

// A commit leaves no mark in the file, so the test detects it through a fault that only one commit
// can use up.
TEST_F(TraceExportsTest, CommitFollowsTheFlag) {
    struct Case {
        int16_t flags;
        bool commits;
    };

    // Only the low byte counts: 0x100 asks for no commit.
    const Case cases[] = {{1, true}, {0x0101, true}, {0, false}, {0x0100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const KRHTRACE trace = BEUTRACEOPEN("C:\\TRACE.LOG", c.flags);
        ASSERT_NE(trace, 0);
        // The next commit fails once: the line's commit takes it, or our own probe meets it.
        platform::dos::InjectFault(platform::dos::FaultOp::Commit, 1,
                                   platform::dos::kErrAccessDenied);
        _BEUTRACEWRITE(trace, "line");
        platform::dos::Handle probe = 0;
        ASSERT_EQ(platform::dos::Open("C:\\TRACE.LOG", platform::dos::kAccessRead, &probe),
                  platform::dos::kOk);
        // Success here means the fault was already spent by the commit of the written line;
        // failure means that line never committed and the probe met the fault.
        EXPECT_EQ(common::DosCommit(probe) == platform::dos::kOk, c.commits);
        platform::dos::Close(probe);
        // Keeps a fault that was not used from reaching the close below or the next case.
        platform::dos::ClearFaults();
        BEUTRACECLOSE(trace);
        // The line is complete in every case, so a failed commit does not cost the text already
        // written.
        EXPECT_EQ(ReadTrace("TRACE.LOG"), "line\r\n");
    }
}

// The second trace stays open while the old handle and 0 are written to and closed. If the old
// handle were reused at once, "stale" would land in SECOND.LOG and the repeated close would end
// the wrong trace.
TEST_F(TraceExportsTest, StaleAndZeroHandlesDoNothing) {
    const KRHTRACE first = BEUTRACEOPEN("C:\\FIRST.LOG", 0);
    ASSERT_NE(first, 0);
    BEUTRACECLOSE(first);
    const KRHTRACE second = BEUTRACEOPEN("C:\\SECOND.LOG", 0);
    ASSERT_NE(second, 0);
    EXPECT_NE(second, first);  // a closed handle is not handed out again at once
    _BEUTRACEWRITE(first, "stale");
    _BEUTRACEWRITE(0, "zero");
    // A null format writes nothing at all, not even the CR LF that an empty format produces.
    _BEUTRACEWRITE(second, nullptr);
    BEUTRACECLOSE(first);
    BEUTRACECLOSE(0);
    _BEUTRACEWRITE(second, "kept");
    BEUTRACECLOSE(second);
    EXPECT_EQ(ReadTrace("FIRST.LOG"), "");
    EXPECT_EQ(ReadTrace("SECOND.LOG"), "kept\r\n");
}

TEST_F(TraceExportsTest, PathsTakeEitherSeparatorAndAnyCase) {
    std::filesystem::create_directories(Host("T1"));
    // K: is mapped to the same host folder as C:, so the file can be checked under that root.
    ASSERT_EQ(platform::dos::SetDrive('K', root_), platform::dos::kOk);
    // The lower-case folder name must find the existing T1, while the new file gets its name in
    // upper case.
    const KRHTRACE trace = BEUTRACEOPEN("K:/t1/host.log", 0);
    ASSERT_NE(trace, 0);
    _BEUTRACEWRITE(trace, "%s", "via K");
    BEUTRACECLOSE(trace);
    EXPECT_EQ(ReadTrace("T1/HOST.LOG"), "via K\r\n");
}

}  // namespace
}  // namespace krutil
