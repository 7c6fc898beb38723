// Tests of the driver's file names and file routines against a drive map in a temporary
// folder: completion and normalisation, the 8.3 and device-name refusals of the open, the
// DOS error mapping, deletes of missing files, and the write results.
#include "krdbf/storage/file_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "krdbf/messages.h"
#include "platform/dos_test_fixture.h"

namespace krdbf::storage {
namespace {

namespace dos = platform::dos;

// Runs the driver's file routines on DOS drives that are mapped to host folders, and checks both
// the returned message and what the host folder then holds. SetUp runs before each fixture test
// and leaves C:\DATA and D:\WORK as current directories, so the relative names in the tables
// resolve against these. Most tests walk a table of cases; the others follow one file through
// open, write, close and delete, where a handle has to be closed before its file can be deleted.
class FileNamesTest : public dos::DosTest {
protected:
    void SetUp() override {
        DosTest::SetUp();
        // The empty KEEP files are there for their folders: SUB and WORK must exist before a test
        // or SetCurrentDirectory can use them.
        WriteHostFile("DATA/SUB/KEEP", "");
        WriteHostFile("D/WORK/KEEP", "");
        ASSERT_EQ(dos::SetDrive('D', Host("D")), dos::kOk);
        ASSERT_EQ(dos::SetCurrentDirectory("D:\\WORK"), dos::kOk);
        ASSERT_EQ(dos::SetCurrentDirectory("C:\\DATA"), dos::kOk);
    }
};

TEST_F(FileNamesTest, CompleteNameAddsExtensionDirectoryAndDrive) {
    struct Case {
        const char* directory;
        const char* name;
        const char* expected;
    };

    // With C:\DATA current, "..\x.dbf" becomes C:\DATA\..\X.DBF and folds to C:\X.DBF. "x." first
    // loses its dot and so still receives DBF. "D:a" has a drive part, so C:\OTHER is ignored and
    // D:'s own directory WORK is used.
    const Case cases[] = {
        {"", "orders", "C:\\DATA\\ORDERS.DBF"},
        {"", "D:orders", "D:\\WORK\\ORDERS.DBF"},
        {"", "..\\x.dbf", "C:\\X.DBF"},
        {"", "x.", "C:\\DATA\\X.DBF"},
        {"", "orders  ", "C:\\DATA\\ORDERS.DBF"},
        {"", "\\top", "C:\\TOP.DBF"},
        {"", "sub/part.ndx", "C:\\DATA\\SUB\\PART.NDX"},
        {"", "SUB\\..\\y", "C:\\DATA\\Y.DBF"},
        {"C:\\OTHER", "a", "C:\\OTHER\\A.DBF"},
        {"C:\\OTHER", "sub\\a", "C:\\DATA\\SUB\\A.DBF"},  // a directory part keeps its own
        {"C:\\OTHER", "D:a", "D:\\WORK\\A.DBF"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.directory) + " + " + test.name);
        EXPECT_EQ(CompleteName(test.directory, test.name, "DBF"), test.expected);
    }
}

TEST_F(FileNamesTest, NormaliseLeavesUnplaceableNamesUpperCased) {
    // The exact match also shows that no part of C:\DATA is put in front of a name that cannot be
    // placed.
    EXPECT_EQ(NormalisePath("a:b:c"), "A:B:C");
    EXPECT_EQ(NormalisePath("Q:\\x.dbf"), "Q:\\X.DBF");  // unmapped drive
}

TEST_F(FileNamesTest, SplitNameTakesTheLastComponent) {
    struct Case {
        const char* path;
        const char* base;
        const char* extension;
    };

    // The colon ends a drive part just as a backslash ends a folder, and the dot in the folder X.Y
    // does not count as the start of an extension.
    const Case cases[] = {
        {"C:\\DATA\\ORDERS.DBF", "ORDERS", "DBF"},
        {"C:ORDERS", "ORDERS", ""},
        {"X.Y\\NAME.N", "NAME", "N"},
        {"LONGERNAME.LONG", "LONGERNA", "LON"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.path);
        std::string base;
        std::string extension;
        SplitName(test.path, &base, &extension);
        EXPECT_EQ(base, test.base);
        EXPECT_EQ(extension, test.extension);
    }
}

TEST_F(FileNamesTest, OpenRefusesDeviceNamesAndNamesBeyondEightDotThree) {
    struct Case {
        const char* name;
        uint16_t create;  // message when creating
        uint16_t open;    // message when opening
    };

    // Device names give the same message in both modes, with or without an extension; other bad
    // names give the message of the mode. CONSOLE.DBF passes because the whole base name has to
    // match a device, not just its first letters.
    const Case cases[] = {
        {"C:\\CON.DBF", kMsgReservedName, kMsgReservedName},
        {"c:\\data\\lpt1", kMsgReservedName, kMsgReservedName},
        {"C:\\DATA\\AUX", kMsgReservedName, kMsgReservedName},
        {"C:\\DATA\\ABCDEFGHI.DBF", kMsgCannotCreate, kMsgCannotOpen},
        {"A.LONG", kMsgCannotCreate, kMsgCannotOpen},
        {"C:\\TOOLONGDIR\\A.DBF", kMsgCannotCreate, kMsgCannotOpen},
        {"C:\\DATA\\A B.DBF", kMsgCannotCreate, kMsgCannotOpen},
        {"", kMsgCannotCreate, kMsgCannotOpen},
        {"C:\\CONSOLE.DBF", 0, 0},
        {"C:\\DATA\\COM5", 0, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::string name = test.name;
        dos::Handle handle = 0;
        // Creating comes first because the accepted rows need the file to exist for the second
        // open.
        EXPECT_EQ(OpenFile(&name, kOpenCreate, &handle), test.create);
        if (test.create == 0) {
            EXPECT_NE(handle, 0);
            EXPECT_EQ(CloseFile(handle), 0);
        }
        // A refused open leaves the handle alone, so without this reset the close below would get
        // the number that was already closed. Closing 0 must succeed, which lets one line serve
        // both outcomes.
        handle = 0;
        EXPECT_EQ(OpenFile(&name, kOpenReadWrite, &handle), test.open);
        EXPECT_EQ(CloseFile(handle), 0);
    }
}

TEST_F(FileNamesTest, OpenOfAMissingFileGivesCannotOpenWithTheDosError) {
    std::string name = "C:\\DATA\\NONE.DBF";
    dos::Handle handle = 0;
    uint16_t dosError = 0;
    // The message is the general one, while dosError keeps the cause. MemoFile::Open relies on
    // this pair to raise the more exact message.
    EXPECT_EQ(OpenFile(&name, kOpenReadWrite, &handle, &dosError), kMsgCannotOpen);
    EXPECT_EQ(dosError, dos::kErrFileNotFound);
    EXPECT_EQ(handle, 0);
}

TEST_F(FileNamesTest, ExclusiveOpenExcludesEveryOtherOpen) {
    WriteHostFile("DATA/T.DBF", "x");
    std::string name = "C:\\DATA\\T.DBF";
    dos::Handle first = 0;
    ASSERT_EQ(OpenFile(&name, kOpenReadWrite | kOpenExclusive, &first), 0);
    // The exclusive hold lasts as long as the handle is open, so owner keeps it until the test
    // ends.
    FileHandle owner(first);
    dos::Handle second = 0;
    uint16_t dosError = 0;
    // Options 0 ask for reading only, and even that is refused.
    EXPECT_EQ(OpenFile(&name, 0, &second, &dosError), kMsgCannotOpen);
    // DOS errors 5 and 32 both map to this message, so the check holds for either one.
    EXPECT_EQ(MapDosError(dosError), kMsgAccessDenied);
}

TEST_F(FileNamesTest, OpenSearchesThePathFolders) {
    WriteHostFile("BIN/TOOL.DAT", "t");
    const char* saved = std::getenv("PATH");
    // Copied at once, because setenv may invalidate the pointer that getenv returned.
    std::string savedPath = saved != nullptr ? saved : "";
    // The first folder does not exist, so the search has to go on past a failed entry to reach
    // BIN.
    setenv("PATH", ("/nonexistent:" + Host("BIN")).c_str(), 1);
    std::string name = "TOOL.DAT";
    dos::Handle handle = 0;
    // Both results are only stored here and checked once PATH has been put back.
    uint16_t without = OpenFile(&name, 0, &handle);
    uint16_t with = OpenFile(&name, kOpenSearchPath, &handle);
    setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(without, kMsgCannotOpen);
    EXPECT_EQ(with, 0);
    EXPECT_EQ(CloseFile(handle), 0);
}

TEST_F(FileNamesTest, TemporaryOpenMakesAUniqueName) {
    std::string first;
    std::string second;
    dos::Handle one = 0;
    dos::Handle two = 0;
    ASSERT_EQ(OpenFile(&first, kOpenTempName | kOpenCreate, &one), 0);
    ASSERT_EQ(OpenFile(&second, kOpenTempOtherDisk | kOpenCreate, &two), 0);
    EXPECT_NE(first, second);
    EXPECT_NE(first.find("\\KR"), std::string::npos) << first;
    // The write succeeds without kOpenReadWrite among the options, since a temporary open is
    // read/write anyway.
    EXPECT_EQ(WriteAt(one, 0, "abc", 3), 0);
    EXPECT_EQ(CloseFile(one), 0);
    EXPECT_EQ(CloseFile(two), 0);
    EXPECT_EQ(DeleteFile(first), 0);
    EXPECT_EQ(DeleteFile(second), 0);
    EXPECT_FALSE(FileExists(first));
}

// The mapping needs no drive, so this test does without the fixture.
TEST(FileNamesMapping, DosErrorsBecomeTheDriversMessages) {
    struct Case {
        uint16_t dosError;
        uint16_t message;
    };

    // Errors 5 and 32 share one message; 12 and 19 have none of their own and fall to the general
    // file error.
    const Case cases[] = {
        {0, 0},
        {1, kMsgShareNeeded},
        {2, kMsgFileNotFound},
        {3, kMsgPathNotFound},
        {4, kMsgTooManyOpenFiles},
        {5, kMsgAccessDenied},
        {6, kMsgInvalidHandle},
        {8, kMsgOutOfMemory},
        {32, kMsgAccessDenied},
        {33, kMsgRegionLocked},
        {36, kMsgShareBufferOverflow},
        {39, kMsgDiskFull},
        {12, kMsgFileIo},
        {19, kMsgFileIo},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.dosError);
        EXPECT_EQ(MapDosError(test.dosError), test.message);
    }
}

TEST_F(FileNamesTest, FileKindTellsFilesFoldersAndReadOnlyFiles) {
    WriteHostFile("DATA/PLAIN.DBF", "x");
    WriteHostFile("DATA/FIXED.DBF", "x");
    ASSERT_EQ(dos::SetAttributes("C:\\DATA\\FIXED.DBF", dos::kAttrReadOnly), dos::kOk);

    struct Case {
        const char* name;
        int kind;
        bool exists;
    };

    // Folders have a kind but do not count as existing files, and an unmapped drive answers
    // kKindNone instead of raising.
    const Case cases[] = {
        {"..", kKindDirectory, false},
        {"C:\\", kKindDirectory, false},
        {"C:\\DATA", kKindDirectory, false},
        {"C:\\DATA\\PLAIN.DBF", kKindFile, true},
        {"c:\\data\\plain.dbf", kKindFile, true},
        {"C:\\DATA\\FIXED.DBF", kKindReadOnlyFile, true},
        {"C:\\DATA\\NONE.DBF", kKindNone, false},
        {"Q:\\X.DBF", kKindNone, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(FileKind(test.name), test.kind);
        EXPECT_EQ(FileExists(test.name), test.exists);
    }
}

TEST_F(FileNamesTest, DeleteOfAMissingFileSucceedsAndOfAnOpenFileIsRefused) {
    // A missing file, or even a missing folder, counts as deleted, so cleanup code need not test
    // for the file first.
    EXPECT_EQ(DeleteFile("C:\\DATA\\NONE.DBF"), 0);
    EXPECT_EQ(DeleteFile("C:\\NOWHERE\\NONE.DBF"), 0);
    WriteHostFile("DATA/HELD.DBF", "x");
    std::string name = "C:\\DATA\\HELD.DBF";
    dos::Handle handle = 0;
    ASSERT_EQ(OpenFile(&name, 0, &handle), 0);
    // A handle opened only for reading is enough to block the delete; after the close the same
    // call succeeds.
    EXPECT_EQ(DeleteFile(name), kMsgCannotDelete);
    EXPECT_EQ(CloseFile(handle), 0);
    EXPECT_EQ(DeleteFile(name), 0);
    EXPECT_FALSE(HostExists("DATA/HELD.DBF"));
}

TEST_F(FileNamesTest, RenameNeverReplacesButReplaceFileDoes) {
    WriteHostFile("DATA/OLD.DBF", "old");
    WriteHostFile("DATA/NEW.D$F", "new");
    EXPECT_EQ(RenameFile("C:\\DATA\\NEW.D$F", "C:\\DATA\\OLD.DBF"), kMsgCannotRename);
    EXPECT_EQ(ReadHostFile("DATA/OLD.DBF"), "old");
    // This needs the refused rename to have left both files as they were.
    EXPECT_EQ(ReplaceFile("C:\\DATA\\NEW.D$F", "C:\\DATA\\OLD.DBF"), 0);
    EXPECT_EQ(ReadHostFile("DATA/OLD.DBF"), "new");
    EXPECT_FALSE(HostExists("DATA/NEW.D$F"));
}

TEST_F(FileNamesTest, WriteReportsDiskFullAndPartialWrites) {
    std::string name = "C:\\DATA\\W.DAT";
    dos::Handle handle = 0;
    ASSERT_EQ(OpenFile(&name, kOpenCreate, &handle), 0);
    FileHandle owner(handle);
    EXPECT_EQ(WriteAt(handle, 0, "abcd", 4), 0);
    // A fault is set again before each failing write, so that the two DOS errors are seen apart.
    dos::InjectFault(dos::FaultOp::Write, 1, dos::kErrDiskFull);
    EXPECT_EQ(WriteAt(handle, 4, "efgh", 4), kMsgDiskFull);
    dos::InjectFault(dos::FaultOp::Write, 1, dos::kErrAccessDenied);
    EXPECT_EQ(WriteAt(handle, 4, "efgh", 4), kMsgAccessDenied);
    char buffer[8] = {};
    uint32_t count = 0;
    // Eight bytes are asked for and four arrive: a read cut short by the end of the file still
    // returns 0, so callers must look at count. It also shows that the failed writes at offset 4
    // added nothing.
    EXPECT_EQ(ReadAt(handle, 0, buffer, sizeof buffer, &count), 0);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(std::string(buffer, count), "abcd");
}

TEST_F(FileNamesTest, DirectoryWritableProbesTheFolder) {
    EXPECT_TRUE(DirectoryWritable("C:\\DATA\\T.DBF"));
    EXPECT_FALSE(HostExists("DATA/$$$KR$$$.$KR"));
    EXPECT_FALSE(DirectoryWritable("C:\\MISSING\\T.DBF"));
    // Root ignores permission bits, so the last check could not hold; the checks above have
    // already run by then.
    if (geteuid() == 0) {
        GTEST_SKIP() << "running as root: a folder without write permission still takes files";
    }
    ASSERT_EQ(chmod(Host("DATA/SUB").c_str(), 0555), 0);
    EXPECT_FALSE(DirectoryWritable("C:\\DATA\\SUB\\T.DBF"));
    // Write permission has to come back before an ordinary user can remove the KEEP file in this
    // folder.
    chmod(Host("DATA/SUB").c_str(), 0755);
}

TEST_F(FileNamesTest, CurrentDirectoryOfADrive) {
    // 0 means the current drive. D: keeps its own directory while C: is current, and its letter
    // may be lower-case.
    EXPECT_EQ(CurrentDirectoryOf(0), "C:\\DATA");
    EXPECT_EQ(CurrentDirectoryOf('d'), "D:\\WORK");
    EXPECT_EQ(CurrentDirectoryOf('Q'), "");
}

}  // namespace
}  // namespace krdbf::storage
