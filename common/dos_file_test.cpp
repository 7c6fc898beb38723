// Tests of the common DOS file routines: the name checks, the DOS error mapping, the open
// variants of the libraries' builds, PATH search and temporary names, writes and reads at a
// position with injected faults, delete and rename. Drive C: is a fresh temporary folder.
#include "common/dos_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/dos_test_fixture.h"

namespace common {
namespace {

namespace dos = platform::dos;

// Each name is checked twice, as for a create and as for an open, because a malformed name answers
// 1501 or 30040 depending on that flag, while a device name answers 30047 both ways.
TEST(DosFileTest, CheckFileName) {
    struct Case {
        const char* name;
        uint16_t creating;  // expected when creating
        uint16_t opening;   // expected when opening
    };

    const Case cases[] = {
        {"C:\\DATA\\ORDERS.DBF", 0, 0},
        {"orders.dbf", 0, 0},
        {"C:\\CON.DBF", kMsgReservedFileName, kMsgReservedFileName},
        {"c:\\data\\lpt1", kMsgReservedFileName, kMsgReservedFileName},
        {"CON.LOG", kMsgReservedFileName, kMsgReservedFileName},
        {"x/aux.", kMsgReservedFileName, kMsgReservedFileName},
        {"com3.a.b", kMsgReservedFileName, kMsgReservedFileName},
        {"C:\\CONSOLE.DBF", 0, 0},
        {"C:\\CON\\X.DBF", 0, 0},  // a device name counts only as the last component
        {"COM5", 0, 0},
        {"LPT", 0, 0},
        {"C:\\DATA\\ABCDEFGHI.DBF", kMsgCannotCreateFile, kMsgCannotOpenFile},
        {"C:\\ABCDEFGHI\\X.DBF", kMsgCannotCreateFile, kMsgCannotOpenFile},
        {"A.LONG", kMsgCannotCreateFile, kMsgCannotOpenFile},
        {"ABCDEFGH.ABC", 0, 0},
        {"MY FILE.DBF", kMsgCannotCreateFile, kMsgCannotOpenFile},
        {"C:\\DATA \\X", kMsgCannotCreateFile, kMsgCannotOpenFile},
        {"X.DBF\t", kMsgCannotCreateFile, kMsgCannotOpenFile},
        {"..\\X.DBF", 0, 0},
        {"/tmp/x.log", 0, 0},
        // The folders of a host path are the host's: only its last component is checked.
        {"/tmp/build-folder/my dir/x.log", 0, 0},
        {"/tmp/build-folder/ABCDEFGHI.LOG", kMsgCannotCreateFile, kMsgCannotOpenFile},
        {"/tmp/build-folder/con.log", kMsgReservedFileName, kMsgReservedFileName},
        {"/tmp/build-folder/x y.log", kMsgCannotCreateFile, kMsgCannotOpenFile},
        {"Z:\\TMP\\BUILDFOLDER\\X.LOG", kMsgCannotCreateFile, kMsgCannotOpenFile},
        {"", kMsgCannotCreateFile, kMsgCannotOpenFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckFileName(c.name, true), c.creating);
        EXPECT_EQ(CheckFileName(c.name, false), c.opening);
    }
    // Builds a name of exactly the limit from valid components: 3 characters for the drive and
    // root, 8 folders of 8 characters with their backslash, and a last name of 12 give 3 + 64 + 12
    // = 79, which must still pass.
    std::string longest = "C:\\";
    for (int level = 0; level < 8; ++level) {
        longest += "ABCDEFG\\";
    }
    longest += "ABCDEFGH.ABC";
    ASSERT_EQ(longest.size(), kMaxPathLength);
    EXPECT_EQ(CheckFileName(longest.c_str(), true), 0);
    EXPECT_EQ(CheckFileName((longest + "D").c_str(), true), kMsgCannotCreateFile);
}

TEST(DosFileTest, MapDosError) {
    struct Case {
        uint16_t dosError;
        uint16_t message;
    };

    // The messages are written as plain numbers, so the test pins the values themselves and not
    // just the constants' names. Errors 5 and 32 share 1508; 12, 15 and 80 have no message of
    // their own and fall to 30041.
    const Case cases[] = {
        {0, 0},     {1, 1511},  {2, 1509},   {3, 1510},   {4, 30045},
        {5, 1508},  {6, 1507},  {8, 1503},   {33, 1512},  {36, 1514},
        {32, 1508}, {39, 1506}, {12, 30041}, {15, 30041}, {80, 30041},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dosError);
        EXPECT_EQ(MapDosError(c.dosError), c.message);
    }
}

// Adds nothing to the fixture but a suite name of its own: googletest does not allow TEST and
// TEST_F in the same suite, and DosFileTest is already used with TEST.
class DosFileFileTest : public dos::DosTest {};

// Opens the same names under the three builds. krutil has openFailure 0 and so shows the mapped
// DOS error, where the other two answer 30040. The last two rows fail in the name check, before
// the build matters, so they agree in all three columns.
TEST_F(DosFileFileTest, OpenFailureDependsOnTheBuild) {
    struct Case {
        const char* name;
        uint16_t krutil;
        uint16_t krdbf;
        uint16_t krlib;
    };

    const Case cases[] = {
        {"C:\\MISSING.DBF", kMsgFileNotFound, kMsgCannotOpenFile, kMsgCannotOpenFile},
        {"C:\\NODIR\\X.DBF", kMsgPathNotFound, kMsgCannotOpenFile, kMsgCannotOpenFile},
        {"C:\\CON", kMsgReservedFileName, kMsgReservedFileName, kMsgReservedFileName},
        {"C:\\ABCDEFGHI", kMsgCannotOpenFile, kMsgCannotOpenFile, kMsgCannotOpenFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts non-zero so that the check for 0 below proves that a failed open clears the
        // handle.
        Handle handle = 77;
        EXPECT_EQ(OpenFile(c.name, 0, &handle, kKrutilFileBuild), c.krutil);
        EXPECT_EQ(handle, 0);
        EXPECT_EQ(OpenFile(c.name, kOpenReadWrite, &handle, kKrdbfFileBuild), c.krdbf);
        EXPECT_EQ(OpenFile(c.name, 0, &handle, kKrlibFileBuild), c.krlib);
    }
    // Both krlib and krdbf set openFailure to 30040, but only krlib sets keepTooManyFiles. The
    // same injected DOS error 4 therefore answers 30045 for krlib and 30040 for krdbf.
    dos::InjectFault(dos::FaultOp::Open, 1, dos::kErrTooManyOpenFiles);
    Handle handle = 0;
    EXPECT_EQ(OpenFile("C:\\MISSING.DBF", 0, &handle, kKrlibFileBuild), kMsgTooManyOpenFiles);
    dos::InjectFault(dos::FaultOp::Open, 1, dos::kErrTooManyOpenFiles);
    EXPECT_EQ(OpenFile("C:\\MISSING.DBF", 0, &handle, kKrdbfFileBuild), kMsgCannotOpenFile);
}

TEST_F(DosFileFileTest, CreateWriteAndReadBack) {
    Handle handle = 0;
    ASSERT_EQ(OpenFile("c:\\new.dat", kOpenCreate, &handle, kKrutilFileBuild), 0);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(WriteAt(handle, kCurrentPosition, "hello", 5), 0);
    // Unlike a read at an offset, a write at an offset moves the file position. "hello" becomes
    // "hELlo" and the position stands at 3, so the "!" that follows replaces the second l and
    // gives "hEL!o".
    EXPECT_EQ(WriteAt(handle, 1, "EL", 2), 0);
    EXPECT_EQ(WriteAt(handle, kCurrentPosition, "!", 1), 0);  // goes on after the "EL"
    EXPECT_EQ(WriteAt(handle, 5, "", 0), 0);                  // writes (and truncates) nothing
    char buffer[8] = {};
    uint32_t done = 0;
    // Asks for 8 bytes of a 5-byte file: a short read at the end answers 0, and only done tells
    // the caller how much of the buffer is valid.
    EXPECT_EQ(ReadAt(handle, 0, buffer, sizeof buffer, &done), 0);
    EXPECT_EQ(done, 5u);
    EXPECT_EQ(std::string(buffer, done), "hEL!o");
    EXPECT_EQ(ReadAt(handle, 3, buffer, 1, &done), 0);
    EXPECT_EQ(buffer[0], '!');
    EXPECT_EQ(CloseFile(handle), 0);
    EXPECT_EQ(CloseFile(0), 0);
    // The file was created as "c:\new.dat"; the host name is upper case because OpenFile
    // upper-cases the name before the host call.
    EXPECT_EQ(ReadHostFile("NEW.DAT"), "hEL!o");
}

TEST_F(DosFileFileTest, WriteErrorsAreMapped) {
    Handle handle = 0;
    ASSERT_EQ(OpenFile("C:\\W.DAT", kOpenCreate, &handle, kKrutilFileBuild), 0);

    struct Case {
        dos::FaultOp op;
        uint16_t dosError;
        uint16_t expected;
    };

    // General failure stands for the errors without a message of their own (30041). The Seek row
    // shows that a write at an explicit offset positions the file first and that a failure of that
    // step is mapped as well, here 6 to 1507.
    const Case cases[] = {
        {dos::FaultOp::Write, dos::kErrDiskFull, kMsgDiskFull},
        {dos::FaultOp::Write, dos::kErrAccessDenied, kMsgFileAccessDenied},
        {dos::FaultOp::Write, dos::kErrGeneralFailure, kMsgFileIoError},
        {dos::FaultOp::Seek, dos::kErrInvalidHandle, kMsgInvalidFileHandle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dosError);
        dos::InjectFault(c.op, 1, c.dosError);
        EXPECT_EQ(WriteAt(handle, 0, "abc", 3), c.expected);
        // Keeps a fault that was not used up from reaching the next case.
        dos::ClearFaults();
    }
    dos::InjectFault(dos::FaultOp::Read, 1, dos::kErrLockViolation);
    char buffer[4];
    // Starts non-zero so that the check below shows that a failed read sets the count to 0 instead
    // of leaving the old value.
    uint32_t done = 9;
    EXPECT_EQ(ReadAt(handle, 0, buffer, sizeof buffer, &done), kMsgRegionLocked);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(CloseFile(handle), 0);
    EXPECT_EQ(CloseFile(handle), kMsgInvalidFileHandle);  // closed twice
}

// The first two names are refused by the name check. The third is well formed and fails for its
// missing folder, yet answers 1501: a failed create does not show the mapped error, even in the
// krutil build, where an open in a missing folder answers 1510.
TEST_F(DosFileFileTest, RefusedCreateCreatesNothing) {
    Handle handle = 0;
    EXPECT_EQ(OpenFile("C:\\LPT2.TXT", kOpenCreate, &handle, kKrutilFileBuild),
              kMsgReservedFileName);
    EXPECT_EQ(OpenFile("C:\\TOOLONGNAME", kOpenCreate, &handle, kKrutilFileBuild),
              kMsgCannotCreateFile);
    EXPECT_EQ(OpenFile("C:\\NODIR\\X", kOpenCreate, &handle, kKrutilFileBuild),
              kMsgCannotCreateFile);
    EXPECT_FALSE(HostExists("LPT2.TXT"));
    EXPECT_FALSE(HostExists("TOOLONGNAME"));
}

// The second open asks only for read access and is still refused, since kOpenExclusive denies
// reading as well as writing. krutil shows the conflict as 1508, krdbf hides it behind 30040; once
// the first handle is closed the same open succeeds.
TEST_F(DosFileFileTest, ExclusiveOpenShutsOthersOut) {
    WriteHostFile("SHARED.DBF", "x");
    Handle first = 0;
    ASSERT_EQ(OpenFile("C:\\SHARED.DBF", kOpenReadWrite | kOpenExclusive, &first, kKrutilFileBuild),
              0);
    Handle second = 0;
    EXPECT_EQ(OpenFile("C:\\SHARED.DBF", 0, &second, kKrutilFileBuild), kMsgFileAccessDenied);
    EXPECT_EQ(OpenFile("C:\\SHARED.DBF", 0, &second, kKrdbfFileBuild), kMsgCannotOpenFile);
    EXPECT_EQ(CloseFile(first), 0);
    EXPECT_EQ(OpenFile("C:\\SHARED.DBF", 0, &second, kKrutilFileBuild), 0);
    EXPECT_EQ(CloseFile(second), 0);
}

// Options 0 give read-only access. The test asks only for some error, not a particular number, and
// then checks that the host file kept its contents.
TEST_F(DosFileFileTest, ReadOnlyOpenRefusesWrites) {
    WriteHostFile("RO.DAT", "abc");
    Handle handle = 0;
    ASSERT_EQ(OpenFile("C:\\RO.DAT", 0, &handle, kKrutilFileBuild), 0);
    EXPECT_NE(WriteAt(handle, 0, "x", 1), 0);
    EXPECT_EQ(CloseFile(handle), 0);
    EXPECT_EQ(ReadHostFile("RO.DAT"), "abc");
}

TEST_F(DosFileFileTest, PathSearchFindsTheFileInAPathFolder) {
    WriteHostFile("BIN/TOOL.INI", "found");
    // The value is copied because setenv may invalidate the pointer that getenv returned. The
    // optional keeps an unset PATH apart from an empty one, so that the right state can be
    // restored.
    const char* saved = std::getenv("PATH");
    const std::optional<std::string> previous =
        saved ? std::optional<std::string>(saved) : std::nullopt;
    // The search has to get past a folder that does not exist and an empty entry before it reaches
    // BIN.
    setenv("PATH", ("/nonexistent::" + Host("BIN")).c_str(), 1);
    Handle handle = 0;
    std::string opened;
    const uint16_t withSearch =
        OpenFile("tool.ini", kOpenSearchPath, &handle, kKrutilFileBuild, &opened);
    Handle other = 0;
    const uint16_t withoutSearch = OpenFile("tool.ini", 0, &other, kKrutilFileBuild);
    const uint16_t missing = OpenFile("none.ini", kOpenSearchPath, &other, kKrutilFileBuild);
    // PATH is restored before the first assertion: a failing ASSERT_EQ returns from the test at
    // once and would leave the changed PATH to later tests.
    if (previous) {
        setenv("PATH", previous->c_str(), 1);
    } else {
        unsetenv("PATH");
    }
    ASSERT_EQ(withSearch, 0);
    // After a PATH search the opened name is the host folder from PATH followed by the upper-cased
    // file name, not a DOS path.
    EXPECT_EQ(opened, Host("BIN") + "/TOOL.INI");
    char buffer[8] = {};
    uint32_t done = 0;
    EXPECT_EQ(ReadAt(handle, 0, buffer, 5, &done), 0);
    EXPECT_EQ(std::string(buffer, done), "found");
    EXPECT_EQ(CloseFile(handle), 0);
    EXPECT_EQ(withoutSearch, kMsgFileNotFound);
    EXPECT_EQ(missing, kMsgFileNotFound);  // the mapped error of the last attempt
}

TEST_F(DosFileFileTest, TemporaryNameHasThePrefix) {
    Handle handle = 0;
    std::string name;
    // With kOpenTempName the first argument is the folder for the new file, not its name; the name
    // made there comes back in name.
    ASSERT_EQ(OpenFile("C:\\", kOpenTempName | kOpenCreate, &handle, kKrutilFileBuild, &name), 0);
    // "C:\KR" is 5 characters long, so a longer name proves that a unique part follows the prefix.
    ASSERT_GT(name.size(), 5u);
    EXPECT_EQ(name.rfind("C:\\KR", 0), 0u) << name;
    EXPECT_EQ(WriteAt(handle, kCurrentPosition, "t", 1), 0);
    EXPECT_EQ(CloseFile(handle), 0);
    EXPECT_EQ(DeleteFile(name.c_str()), 0);
    // DeleteFile also answers 0 for a missing file, so its result alone does not prove the
    // deletion; the attributes query does.
    uint16_t attributes = 0;
    EXPECT_EQ(dos::GetAttributes(name.c_str(), &attributes), dos::kErrFileNotFound);
}

TEST_F(DosFileFileTest, FailedTemporaryOpenLeavesNoFile) {
    // The unique name is made by creating the file; the create that opens it fails.
    dos::InjectFault(dos::FaultOp::Create, 2, dos::kErrAccessDenied);
    Handle handle = 0;
    std::string name = "unchanged";
    EXPECT_EQ(OpenFile("C:\\", kOpenTempName | kOpenCreate, &handle, kKrutilFileBuild, &name),
              kMsgCannotCreateFile);
    EXPECT_EQ(handle, 0);
    // The caller's string is cleared on failure, so it never names a file that is no longer there.
    EXPECT_TRUE(name.empty());
    // An empty drive folder shows that the file made by the first, successful create was removed
    // again when the second one failed.
    EXPECT_TRUE(std::filesystem::is_empty(root_));
}

TEST_F(DosFileFileTest, DeleteAndRename) {
    WriteHostFile("OLD.DAT", "x");
    EXPECT_EQ(RenameFile("c:\\old.dat", "c:\\new.dat"), 0);
    EXPECT_TRUE(HostExists("NEW.DAT"));
    EXPECT_FALSE(HostExists("OLD.DAT"));
    WriteHostFile("OTHER.DAT", "y");
    EXPECT_EQ(RenameFile("C:\\OTHER.DAT", "C:\\NEW.DAT"), kMsgCannotRenameFile);  // never replaces
    EXPECT_EQ(RenameFile("C:\\GONE.DAT", "C:\\X.DAT"), kMsgCannotRenameFile);
    EXPECT_EQ(DeleteFile("c:\\new.dat"), 0);
    EXPECT_FALSE(HostExists("NEW.DAT"));
    EXPECT_EQ(DeleteFile("C:\\NEW.DAT"), 0);  // a missing file is no error
    EXPECT_EQ(DeleteFile("C:\\NODIR\\NEW.DAT"), 0);
    // A missing file or folder is forgiven, but another DOS error answers 1502, not the 1508 to
    // which error 5 would map.
    dos::InjectFault(dos::FaultOp::Delete, 1, dos::kErrAccessDenied);
    EXPECT_EQ(DeleteFile("C:\\OTHER.DAT"), kMsgCannotDeleteFile);
}

// The thin services answer raw DOS error numbers, so the results here are compared with the dos
// constants and not with message numbers.
TEST_F(DosFileFileTest, DosServices) {
    Handle handle = 0;
    ASSERT_EQ(DosOpen("C:\\RAW.DAT", kModeCreate, 0, &handle), dos::kOk);
    uint32_t done = 0;
    EXPECT_EQ(DosWrite(handle, "0123456789", 10, &done), dos::kOk);
    EXPECT_EQ(done, 10u);
    uint32_t position = 0;
    // Three back from the end of 10 bytes is position 7, counted from the start, so the read below
    // gets "789".
    EXPECT_EQ(DosSeek(handle, -3, dos::kSeekEnd, &position), dos::kOk);
    EXPECT_EQ(position, 7u);
    char buffer[4] = {};
    EXPECT_EQ(DosRead(handle, buffer, 3, &done), dos::kOk);
    EXPECT_EQ(std::string(buffer, done), "789");
    EXPECT_EQ(DosCommit(handle), dos::kOk);
    // Locks bytes 2 to 4. The other handle asks for byte 4, the last of them, and is refused until
    // the range is unlocked with the same offset and length.
    EXPECT_EQ(DosLock(handle, 2, 3), dos::kOk);
    Handle other = 0;
    ASSERT_EQ(DosOpen("C:\\RAW.DAT", dos::kAccessReadWrite, dos::kShareDenyNone, &other), dos::kOk);
    EXPECT_EQ(DosLock(other, 4, 1), dos::kErrLockViolation);
    EXPECT_EQ(DosUnlock(handle, 2, 3), dos::kOk);
    EXPECT_EQ(DosLock(other, 4, 1), dos::kOk);
    EXPECT_EQ(DosClose(other), dos::kOk);
    EXPECT_EQ(DosClose(handle), dos::kOk);
    int16_t attributes = 0;
    EXPECT_EQ(DosGetAttributes("C:\\RAW.DAT", &attributes), dos::kOk);
    EXPECT_EQ(attributes & dos::kAttrDirectory, 0);
    EXPECT_EQ(DosGetAttributes("C:\\NONE.DAT", &attributes), dos::kErrFileNotFound);
    // On an error the attributes are set to -1, so the value left by the successful call before
    // does not survive.
    EXPECT_EQ(attributes, -1);
    std::string directory = "x";
    EXPECT_EQ(DosCurrentDirectory(0, &directory), dos::kOk);
    EXPECT_EQ(directory, "");
}

}  // namespace
}  // namespace common
