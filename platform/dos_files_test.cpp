// Tests of the DOS file services: share modes, create and open, reads and writes with the
// DOS end-of-file and truncation rules, names (delete, rename, replace, attributes,
// folders), temporary names and fault injection.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_test_fixture.h"

namespace platform::dos {
namespace {

// Drives the file services through DOS paths and checks both the returned error and, where the
// disk matters, the host file underneath. Host files are mostly written in lower case and asked
// for in upper case, so name matching without regard to case is exercised along the way. Many
// tests walk a table, and SCOPED_TRACE names the failing row; in some tables a row relies on what
// the rows before it left behind. Handles are closed before the next step that needs the file
// free, because an open handle makes Rename, ReplaceFile and Delete refuse it. Output variables
// start at values no correct call would produce, which shows whether a call set them or left them
// alone.
class DosFileTest : public DosTest {};

// Opens the same file twice per row, the first open setting the terms and the second asking under
// its own mode. A refusal has to work both ways: a newcomer fails when the holder denies it, and
// also when it would itself deny the holder.
TEST_F(DosFileTest, ShareModesExcludeOtherOpens) {
    WriteHostFile("orders.dbf", "data");

    struct Case {
        const char* name;
        uint16_t first;
        uint16_t second;
        uint16_t expected;
    };

    // The first two rows swap one pair of modes, so the answer must not depend on who came first.
    // The last two rows are the allowed pairs; without them a layer that refused every second open
    // would pass.
    const Case cases[] = {
        {"deny-all excludes deny-none", kAccessReadWrite | kShareDenyAll,
         kAccessRead | kShareDenyNone, kErrSharingViolation},
        {"deny-none excludes deny-all", kAccessRead | kShareDenyNone,
         kAccessReadWrite | kShareDenyAll, kErrSharingViolation},
        {"deny-all excludes deny-all", kAccessRead | kShareDenyAll, kAccessRead | kShareDenyAll,
         kErrSharingViolation},
        {"deny-write excludes compat", kAccessRead | kShareDenyWrite,
         kAccessReadWrite | kShareCompat, kErrSharingViolation},
        {"compat excludes deny-read", kAccessRead | kShareCompat, kAccessRead | kShareDenyRead,
         kErrSharingViolation},
        {"deny-none shares", kAccessReadWrite | kShareDenyNone, kAccessReadWrite | kShareDenyNone,
         kOk},
        {"compat shares", kAccessRead | kShareCompat, kAccessReadWrite | kShareCompat, kOk},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Handle first = OpenOrFail("ORDERS.DBF", test.first);
        // Starts at 0 so that a refused open can be seen to hand out no handle.
        Handle second = 0;
        EXPECT_EQ(Open("orders.dbf", test.second, &second), test.expected);
        EXPECT_EQ(second != 0, test.expected == kOk);
        if (second != 0) {
            EXPECT_NE(second, first);
            // A handle left open here would carry its share mode into the reopening below and into
            // the next row.
            EXPECT_EQ(Close(second), kOk);
        }
        EXPECT_EQ(Close(first), kOk);
        // Once the first handle is closed the second open succeeds.
        Handle again = OpenOrFail("ORDERS.DBF", test.second);
        EXPECT_EQ(Close(again), kOk);
    }
}

// Each refusal must give its own DOS error and leave the caller's handle at 0.
TEST_F(DosFileTest, OpenRefusesBadModesAndNames) {
    WriteHostFile("orders.dbf", "data");
    std::filesystem::create_directories(Host("folder"));

    struct Case {
        const char* dosPath;
        uint16_t mode;
        uint16_t expected;
    };

    // The two bad modes name a file that exists, so only the mode can be the reason for the
    // refusal. A missing last component is "file not found", while a missing folder before it, an
    // unmapped drive or a null path is "path not found". An existing folder is found but cannot be
    // opened as a file.
    const Case cases[] = {
        {"ORDERS.DBF", 0x03, kErrInvalidAccess},
        {"ORDERS.DBF", 0x50, kErrInvalidAccess},
        {"MISSING.DBF", kAccessRead, kErrFileNotFound},
        {"NOFOLDER\\ORDERS.DBF", kAccessRead, kErrPathNotFound},
        {"FOLDER", kAccessRead, kErrAccessDenied},
        {"Q:\\ORDERS.DBF", kAccessRead, kErrPathNotFound},
        {nullptr, kAccessRead, kErrPathNotFound},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.dosPath ? test.dosPath : "(null)");
        Handle handle = 0;
        EXPECT_EQ(Open(test.dosPath, test.mode, &handle), test.expected);
        EXPECT_EQ(handle, 0);
    }
}

// A handle is looked up afresh by every service, so a closed or invented number gives the
// invalid-handle error instead of reaching another file.
TEST_F(DosFileTest, HandlesAreSmallPositiveAndCheckedAtEveryCall) {
    WriteHostFile("orders.dbf", "data");
    Handle first = OpenOrFail("ORDERS.DBF", kAccessRead | kShareDenyNone);
    Handle second = OpenOrFail("ORDERS.DBF", kAccessRead | kShareDenyNone);
    EXPECT_GT(first, 0);
    EXPECT_GT(second, 0);
    EXPECT_NE(first, second);
    // The second handle stays open on the same file, so the closed number is tested while the
    // handle table still holds a live entry.
    EXPECT_EQ(Close(first), kOk);
    char byte = 0;
    // Set to a non-zero value so that the 0 expected after the failing Read shows the call reset
    // the count.
    uint32_t done = 7;
    int64_t position = 0;
    // Four kinds of bad value: one that was valid until just now, zero, a negative number and one
    // far above the two handles opened here.
    for (Handle bad : {first, Handle{0}, Handle{-1}, Handle{30000}}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Read(bad, &byte, 1, &done), kErrInvalidHandle);
        EXPECT_EQ(done, 0U);
        EXPECT_EQ(Write(bad, &byte, 1, &done), kErrInvalidHandle);
        EXPECT_EQ(Seek(bad, 0, kSeekSet, &position), kErrInvalidHandle);
        EXPECT_EQ(FileSize(bad, &position), kErrInvalidHandle);
        EXPECT_EQ(Commit(bad), kErrInvalidHandle);
        EXPECT_EQ(Lock(bad, 0, 1), kErrInvalidHandle);
        EXPECT_EQ(Close(bad), kErrInvalidHandle);
    }
    EXPECT_EQ(Close(second), kOk);
}

// Four threads open the file 25 times each and close nothing, so 100 handles are alive together.
// With no number free for reuse, any duplicate means two threads were given the same table entry.
TEST_F(DosFileTest, ThreadsOpeningAtOnceGetDistinctHandles) {
    WriteHostFile("orders.dbf", "data");
    constexpr int kThreads = 4;
    constexpr int kOpensPerThread = 25;
    // One list per thread, sized before the threads start: each thread appends only to its own
    // list, so the test needs no mutex.
    std::vector<std::vector<Handle>> opened(kThreads);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        // The index is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&opened, thread] {
            for (int count = 0; count < kOpensPerThread; ++count) {
                Handle handle = 0;
                // A failed open is simply not recorded; it shows after the join as a list shorter
                // than 25.
                if (Open("ORDERS.DBF", kAccessRead | kShareDenyNone, &handle) == kOk) {
                    opened[thread].push_back(handle);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // The set drops duplicates, so its size reaches 4 * 25 = 100 only when all the handles differ.
    // Closing from the set also closes each number once.
    std::set<Handle> distinct;
    for (const auto& handles : opened) {
        EXPECT_EQ(handles.size(), static_cast<size_t>(kOpensPerThread));
        distinct.insert(handles.begin(), handles.end());
    }
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kOpensPerThread));
    for (Handle handle : distinct) {
        EXPECT_EQ(Close(handle), kOk);
    }
}

// Contrasts the two ways to create: CreateNew fails on an existing name in any case, while Create
// empties the existing file and keeps the name it has on the host.
TEST_F(DosFileTest, CreateTruncatesCreateNewRefusesExisting) {
    WriteHostFile("orders.dbf", "old contents");
    Handle handle = 0;
    EXPECT_EQ(CreateNew("ORDERS.DBF", 0, &handle), kErrFileExists);  // found in lower case
    EXPECT_EQ(ReadHostFile("orders.dbf"), "old contents");

    // With a deny-all handle held, Create has to settle the share mode before it truncates; in the
    // other order the refused call would already have destroyed the contents.
    Handle exclusive = OpenOrFail("ORDERS.DBF", kAccessReadWrite | kShareDenyAll);
    EXPECT_EQ(Create("ORDERS.DBF", 0, &handle), kErrSharingViolation);
    EXPECT_EQ(ReadHostFile("orders.dbf"), "old contents");  // not truncated by the refusal
    EXPECT_EQ(Close(exclusive), kOk);

    ASSERT_EQ(Create("ORDERS.DBF", 0, &handle), kOk);
    int64_t size = -1;
    EXPECT_EQ(FileSize(handle, &size), kOk);
    // The size is read before anything is written, so 0 shows that Create itself emptied the 12
    // bytes.
    EXPECT_EQ(size, 0);
    uint32_t done = 0;
    EXPECT_EQ(Write(handle, "new", 3, &done), kOk);
    EXPECT_EQ(Close(handle), kOk);
    EXPECT_EQ(ReadHostFile("orders.dbf"), "new");
    EXPECT_FALSE(HostExists("ORDERS.DBF"));  // the existing spelling was kept

    // No entry matches this name in any case, so the file gets the upper-case DOS spelling, and
    // the lower-case request below then collides with it.
    ASSERT_EQ(CreateNew("FRESH.DBF", 0, &handle), kOk);
    EXPECT_EQ(Close(handle), kOk);
    EXPECT_TRUE(HostExists("FRESH.DBF"));
    EXPECT_EQ(CreateNew("fresh.dbf", 0, &handle), kErrFileExists);
}

// A read past the data is a short count and not an error, and a write of zero bytes sets the file
// size to the current position.
TEST_F(DosFileTest, ReadsStopShortAtTheEndAndEmptyWritesTruncate) {
    WriteHostFile("data.bin", "abcdef");
    Handle handle = OpenOrFail("DATA.BIN", kAccessReadWrite | kShareDenyNone);

    struct Case {
        int64_t position;
        uint32_t count;
        std::string expected;
    };

    // Each row seeks first, so the rows are independent. From position 4 of 6 bytes a request for
    // 10 returns the 2 bytes left, and from 6 or 100 it returns none; all of them answer kOk.
    const Case cases[] = {
        {0, 6, "abcdef"}, {4, 10, "ef"},  // short, no error
        {6, 10, ""},                      // at the end
        {100, 4, ""},                     // beyond the end
        {0, 0, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.position);
        int64_t position = -1;
        ASSERT_EQ(Seek(handle, test.position, kSeekSet, &position), kOk);
        EXPECT_EQ(position, test.position);
        char buffer[16] = {};
        uint32_t done = 99;
        EXPECT_EQ(Read(handle, buffer, test.count, &done), kOk);
        EXPECT_EQ(std::string(buffer, done), test.expected);
    }

    int64_t position = 0;
    // Position 2 makes the empty write cut "abcdef" down to "ab". The buffer may be null because
    // the count is 0.
    ASSERT_EQ(Seek(handle, 2, kSeekSet, &position), kOk);
    uint32_t done = 99;
    EXPECT_EQ(Write(handle, nullptr, 0, &done), kOk);
    EXPECT_EQ(done, 0U);
    int64_t size = 0;
    EXPECT_EQ(FileSize(handle, &size), kOk);
    EXPECT_EQ(size, 2);
    // An empty write beyond the end extends the file to the position, as DOS did.
    ASSERT_EQ(Seek(handle, 10, kSeekSet, &position), kOk);
    EXPECT_EQ(Write(handle, nullptr, 0, &done), kOk);
    EXPECT_EQ(FileSize(handle, &size), kOk);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(Commit(handle), kOk);
    EXPECT_EQ(Close(handle), kOk);
    // Both empty writes show here: the first left "ab", the second grew the file from 2 to 10
    // bytes with 8 zeros. The cut-off "cdef" must not come back when the file grows.
    EXPECT_EQ(ReadHostFile("data.bin"), std::string("ab") + std::string(8, '\0'));
}

// A write that fits only in part must report both the error and the number of bytes that did reach
// the file.
TEST_F(DosFileTest, FullDiskGivesDiskFullWithTheBytesWritten) {
    WriteHostFile("data.bin", "");
    Handle handle = OpenOrFail("DATA.BIN", kAccessReadWrite | kShareDenyNone);

    // A file size limit stands in for a full disk: the host writes what fits, then fails.
    struct rlimit saved {};

    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing at the limit raises SIGXFSZ, whose default action ends the process. Ignored, it lets
    // the host call fail with an errno that the layer can translate.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered; with the hard limit as it was, the process may raise the
    // soft one again afterwards.
    small.rlim_cur = 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    uint32_t done = 99;
    // The result is kept and checked later: the limit holds for the whole process, so a failure
    // report written to a file could run into it too.
    uint16_t error = Write(handle, "abcdefghij", 10, &done);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(error, kErrDiskFull);
    // Of the 10 bytes asked for, 4 fit under the limit, and the count says so although the call
    // failed.
    EXPECT_EQ(done, 4U);
    EXPECT_EQ(Close(handle), kOk);
    EXPECT_EQ(ReadHostFile("data.bin"), "abcd");
}

// Covers the three seek origins, the refused seeks, and a handle's access mode being checked on
// each read and write.
TEST_F(DosFileTest, SeekMethodsAndAccessDirections) {
    WriteHostFile("data.bin", "0123456789");
    Handle handle = OpenOrFail("DATA.BIN", kAccessRead | kShareDenyNone);

    struct Case {
        int64_t offset;
        uint16_t method;
        uint16_t error;
        int64_t position;
    };

    // The rows run in order on one handle: 3 from the start, then 3 + 2 = 5, then 5 - 1 = 4. From
    // the end of the 10 bytes, -2 gives 8 and 0 gives 10. The last two rows fail, one for an
    // unknown method and one because 10 - 11 lies before the start.
    const Case cases[] = {
        {3, kSeekSet, kOk, 3},
        {2, kSeekCurrent, kOk, 5},
        {-1, kSeekCurrent, kOk, 4},
        {-2, kSeekEnd, kOk, 8},
        {0, kSeekEnd, kOk, 10},
        {0, 3, kErrInvalidFunction, -1},
        {-11, kSeekEnd, kErrInvalidFunction, -1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.offset);
        // A refused seek must leave the caller's variable alone, so it keeps the -1 set here.
        int64_t position = -1;
        EXPECT_EQ(Seek(handle, test.offset, test.method, &position), test.error);
        EXPECT_EQ(position, test.position);
    }
    uint32_t done = 9;
    EXPECT_EQ(Write(handle, "x", 1, &done), kErrAccessDenied);  // read-only handle
    EXPECT_EQ(done, 0U);
    EXPECT_EQ(Close(handle), kOk);

    handle = OpenOrFail("DATA.BIN", kAccessWrite | kShareDenyNone);
    char byte = 0;
    EXPECT_EQ(Read(handle, &byte, 1, &done), kErrAccessDenied);  // write-only handle
    // The refused read moved nothing, so these 2 bytes land at position 0. The other 8 survive
    // because opening for writing does not truncate.
    EXPECT_EQ(Write(handle, "AB", 2, &done), kOk);
    EXPECT_EQ(done, 2U);
    EXPECT_EQ(Close(handle), kOk);
    EXPECT_EQ(ReadHostFile("data.bin"), "AB23456789");
}

// Rename refuses an existing target, whereas ReplaceFile overwrites it; both refuse while a file
// they would disturb is open.
TEST_F(DosFileTest, RenameNeverReplacesReplaceFileDoes) {
    WriteHostFile("old.dbf", "old");
    WriteHostFile("target.dbf", "target");
    std::filesystem::create_directories(Host("d"));
    // Drive D: is mapped to a folder next to the test's own files, so the refusal to rename across
    // drives has to come from the drive letters and not from the host.
    ASSERT_EQ(SetDrive('D', Host("d")), kOk);

    struct Case {
        const char* from;
        const char* to;
        uint16_t expected;
    };

    const Case cases[] = {
        {"OLD.DBF", "TARGET.DBF", kErrAccessDenied},
        {"OLD.DBF", "target.DBF", kErrAccessDenied},  // the target exists in another case
        {"OLD.DBF", "D:\\OLD.DBF", kErrNotSameDevice},
        {"MISSING.DBF", "OTHER.DBF", kErrFileNotFound},
        {"OLD.DBF", "NOFOLDER\\OLD.DBF", kErrPathNotFound},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.from) + " -> " + test.to);
        EXPECT_EQ(Rename(test.from, test.to), test.expected);
    }
    // Every row above was refused, so neither file may have moved or changed.
    EXPECT_EQ(ReadHostFile("old.dbf"), "old");
    EXPECT_EQ(ReadHostFile("target.dbf"), "target");

    // Even a read-only, deny-none handle blocks the rename: what counts is that the file is open,
    // not which share mode it has.
    Handle open = OpenOrFail("OLD.DBF", kAccessRead | kShareDenyNone);
    EXPECT_EQ(Rename("OLD.DBF", "NEW.DBF"), kErrAccessDenied);  // open somewhere
    EXPECT_EQ(Close(open), kOk);
    // The new name is given in lower case but created in upper case, as the host file checked
    // below shows.
    ASSERT_EQ(Rename("old.dbf", "new.dbf"), kOk);
    EXPECT_FALSE(HostExists("old.dbf"));
    EXPECT_EQ(ReadHostFile("NEW.DBF"), "old");

    open = OpenOrFail("TARGET.DBF", kAccessRead | kShareDenyNone);
    EXPECT_EQ(ReplaceFile("NEW.DBF", "TARGET.DBF"), kErrAccessDenied);  // target in use
    EXPECT_EQ(Close(open), kOk);
    // The source takes over the target's place: its old name disappears and its contents are found
    // under the target's name.
    ASSERT_EQ(ReplaceFile("NEW.DBF", "TARGET.DBF"), kOk);
    EXPECT_FALSE(HostExists("NEW.DBF"));
    EXPECT_EQ(ReadHostFile("target.dbf"), "old");            // the existing name kept its spelling
    ASSERT_EQ(ReplaceFile("TARGET.DBF", "FRESH.DBF"), kOk);  // no target: a plain rename
    EXPECT_EQ(ReadHostFile("FRESH.DBF"), "old");
}

// Walks the reasons for refusing a delete and checks on the host whether each entry is really
// still there.
TEST_F(DosFileTest, DeleteRefusesMissingOpenReadOnlyAndFolders) {
    WriteHostFile("gone.dbf", "x");
    WriteHostFile("open.dbf", "x");
    WriteHostFile("locked.dbf", "x");
    std::filesystem::create_directories(Host("folder"));
    // A POSIX unlink looks at the folder's permissions and not at the file's, so the layer has to
    // refuse read-only files itself.
    ASSERT_EQ(SetAttributes("LOCKED.DBF", kAttrReadOnly), kOk);
    Handle open = OpenOrFail("OPEN.DBF", kAccessRead | kShareDenyNone);

    struct Case {
        const char* dosPath;
        uint16_t expected;
        bool stays;
    };

    // The order matters: the first row deletes GONE.DBF, which is what makes the second row find
    // it missing.
    const Case cases[] = {
        {"GONE.DBF", kOk, false},
        {"GONE.DBF", kErrFileNotFound, false},
        {"NOFOLDER\\GONE.DBF", kErrPathNotFound, false},
        {"OPEN.DBF", kErrAccessDenied, true},
        {"LOCKED.DBF", kErrAccessDenied, true},
        {"FOLDER", kErrAccessDenied, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.dosPath);
        EXPECT_EQ(Delete(test.dosPath), test.expected);
        std::string host;
        // A name that no longer exists still has a host path, so this succeeds after a delete;
        // only a missing folder leaves nothing to resolve.
        ASSERT_EQ(HostPath(test.dosPath, &host),
                  test.expected == kErrPathNotFound ? kErrPathNotFound : kOk);
        if (test.expected != kErrPathNotFound) {
            struct stat info {};

            // Asks the host directly, so a Delete that reports one thing and does another is
            // caught.
            EXPECT_EQ(lstat(host.c_str(), &info) == 0, test.stays);
        }
    }
    EXPECT_EQ(Close(open), kOk);
    // The same name goes once its handle is closed, so the earlier refusal came from the open
    // handle alone.
    EXPECT_EQ(Delete("OPEN.DBF"), kOk);
}

// Follows the read-only attribute and folders through their life, including the errors for names
// of the wrong kind.
TEST_F(DosFileTest, AttributesAndFolders) {
    WriteHostFile("file.dbf", "x");

    struct Case {
        const char* dosPath;
        uint16_t error;
        uint16_t attributes;
    };

    ASSERT_EQ(MakeDirectory("sub"), kOk);
    EXPECT_TRUE(HostExists("SUB"));
    // The root counts as a folder although it has no name of its own. In the two failing rows
    // 0xFFFF is the preset value, which a failed query must not overwrite.
    const Case cases[] = {
        {"FILE.DBF", kOk, 0},
        {"SUB", kOk, kAttrDirectory},
        {"C:\\", kOk, kAttrDirectory},
        {"MISSING", kErrFileNotFound, 0xFFFF},
        {"NOFOLDER\\X", kErrPathNotFound, 0xFFFF},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.dosPath);
        uint16_t attributes = 0xFFFF;
        EXPECT_EQ(GetAttributes(test.dosPath, &attributes), test.error);
        EXPECT_EQ(attributes, test.attributes);
    }

    uint16_t attributes = 0;
    // The archive bit is accepted without an error but not kept: the query below returns the
    // read-only bit alone.
    ASSERT_EQ(SetAttributes("FILE.DBF", kAttrReadOnly | kAttrArchive), kOk);
    EXPECT_EQ(GetAttributes("FILE.DBF", &attributes), kOk);
    EXPECT_EQ(attributes, kAttrReadOnly);
    Handle handle = 0;
    EXPECT_EQ(Create("FILE.DBF", 0, &handle), kErrAccessDenied);  // DOS keeps read-only files
    EXPECT_EQ(ReadHostFile("file.dbf"), "x");
    ASSERT_EQ(SetAttributes("FILE.DBF", 0), kOk);
    EXPECT_EQ(GetAttributes("FILE.DBF", &attributes), kOk);
    EXPECT_EQ(attributes, 0);
    EXPECT_EQ(SetAttributes("FILE.DBF", kAttrDirectory), kErrAccessDenied);

    // The attribute binds later opens and not the handle that created the file, so a program can
    // still fill a file it creates as read-only.
    ASSERT_EQ(Create("ro.dbf", kAttrReadOnly, &handle), kOk);  // writable through this handle
    uint32_t done = 0;
    EXPECT_EQ(Write(handle, "abc", 3, &done), kOk);
    EXPECT_EQ(Close(handle), kOk);
    EXPECT_EQ(GetAttributes("RO.DBF", &attributes), kOk);
    EXPECT_EQ(attributes, kAttrReadOnly);

    EXPECT_EQ(MakeDirectory("SUB"), kErrAccessDenied);
    EXPECT_EQ(MakeDirectory("NOFOLDER\\SUB"), kErrPathNotFound);
    WriteHostFile("SUB/inner.txt", "x");
    EXPECT_EQ(RemoveDirectory("sub"), kErrAccessDenied);  // not empty
    // Removed through the host so that the refusal above and the success below differ only in the
    // folder being empty.
    std::filesystem::remove(Host("SUB/inner.txt"));
    EXPECT_EQ(RemoveDirectory("sub"), kOk);
    EXPECT_FALSE(HostExists("SUB"));
    // A folder already gone and a name that is a plain file give the same "path not found", since
    // neither names a folder.
    EXPECT_EQ(RemoveDirectory("sub"), kErrPathNotFound);
    EXPECT_EQ(RemoveDirectory("FILE.DBF"), kErrPathNotFound);
    EXPECT_EQ(RemoveDirectory("C:\\"), kErrAccessDenied);
}

// The service does not just invent a name: it creates the file, so a name handed out is already
// taken when the next one is chosen.
TEST_F(DosFileTest, TempFileNamesAreDistinctEmptyAndPrivate) {
    ASSERT_EQ(MakeDirectory("WORK"), kOk);

    struct Case {
        const char* folder;
        const char* prefix;
        std::string pattern;
    };

    // A null or empty folder falls back to T:, and a relative one is completed from the current
    // directory. The prefix is upper-cased and cut to three characters ("abcdef" gives ABC), may
    // be missing, and loses path characters, so "../x" leaves only X.
    const Case cases[] = {
        {nullptr, "kr", R"(T:\\KR[0-9A-F]{4}\.TMP)"},
        {"", "kr", R"(T:\\KR[0-9A-F]{4}\.TMP)"},
        {"C:\\WORK", "abcdef", R"(C:\\WORK\\ABC[0-9A-F]{4}\.TMP)"},
        {"work", nullptr, R"(C:\\WORK\\[0-9A-F]{4}\.TMP)"},
        {"C:\\WORK", "../x", R"(C:\\WORK\\X[0-9A-F]{4}\.TMP)"},  // no way out of the folder
    };
    // Shared by all the rows: 5 rows of 20 rounds must give 100 different names, even between the
    // first two rows, which use the same folder and prefix.
    std::set<std::string> seen;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.pattern);
        for (int round = 0; round < 20; ++round) {
            std::string name;
            ASSERT_EQ(TempFileName(test.folder, test.prefix, &name), kOk);
            EXPECT_TRUE(std::regex_match(name, std::regex(test.pattern))) << name;
            EXPECT_TRUE(seen.insert(name).second) << name;
            std::string host;
            ASSERT_EQ(HostPath(name.c_str(), &host), kOk);

            struct stat info {};

            // The file must exist as soon as the call returns, empty and with access for its owner
            // only.
            ASSERT_EQ(stat(host.c_str(), &info), 0) << host;
            EXPECT_EQ(info.st_size, 0);
            EXPECT_EQ(info.st_mode & 0777, 0600U);
        }
    }
    std::string name;
    EXPECT_EQ(TempFileName("C:\\MISSING", "kr", &name), kErrPathNotFound);
    EXPECT_EQ(TempFileName("Q:\\", "kr", &name), kErrPathNotFound);
}

// A fault armed for call n must fail that call alone, leave no side effect and then be spent.
TEST_F(DosFileTest, InjectedFaultFailsExactlyTheNthCall) {
    WriteHostFile("data.bin", "");
    Handle handle = OpenOrFail("DATA.BIN", kAccessReadWrite | kShareDenyNone);
    InjectFault(FaultOp::Write, 3, kErrDiskFull);
    const uint16_t expected[] = {kOk, kOk, kErrDiskFull, kOk, kOk};
    for (size_t call = 0; call < std::size(expected); ++call) {
        SCOPED_TRACE(call + 1);
        // Each call writes its own letter, a to e, so the file shows which one was dropped: the
        // third call's "c" is missing.
        char byte = static_cast<char>('a' + call);
        uint32_t done = 9;
        EXPECT_EQ(Write(handle, &byte, 1, &done), expected[call]);
        EXPECT_EQ(done, expected[call] == kOk ? 1U : 0U);
    }
    EXPECT_EQ(Close(handle), kOk);
    EXPECT_EQ(ReadHostFile("data.bin"), "abde");  // the failed write wrote nothing

    // Each operation counts its own calls, and a fault does only what the failure says.
    struct Case {
        // Answers kOk when the service behaves as it does without a fault, and anything else when
        // the fault came through.
        FaultOp op;
        std::function<uint16_t()> call;
    };

    const Case cases[] = {
        {FaultOp::Open,
         [] {
             Handle opened = 0;
             uint16_t error = Open("DATA.BIN", kAccessRead | kShareDenyNone, &opened);
             if (opened != 0) {
                 Close(opened);
             }
             return error;
         }},
        {FaultOp::Create,
         [] {
             // Create accepts a file that already exists, so the three calls per row can use the
             // same name.
             Handle created = 0;
             uint16_t error = Create("NEW.BIN", 0, &created);
             if (created != 0) {
                 Close(created);
             }
             return error;
         }},
        {FaultOp::Delete, [] { return Delete("MISSING.BIN") == kErrFileNotFound ? kOk : 1; }},
        {FaultOp::Rename,
         [] { return Rename("MISSING.BIN", "X.BIN") == kErrFileNotFound ? 0 : 1; }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(static_cast<int>(test.op));
        // Armed for the second call, so the three calls show the count before, at and after the
        // fault. Delete and Rename work on a missing file and map "file not found" to 0; the
        // injected error replaces that answer and gives 1, which shows the fault is taken before
        // the missing file is reported.
        InjectFault(test.op, 2, kErrAccessDenied);
        EXPECT_EQ(test.call(), kOk);
        EXPECT_EQ(test.call(),
                  test.op == FaultOp::Delete || test.op == FaultOp::Rename ? 1 : kErrAccessDenied);
        EXPECT_EQ(test.call(), kOk);
    }
    // Armed for the very next read and then cleared, so the read below fails if ClearFaults leaves
    // anything behind.
    InjectFault(FaultOp::Read, 1, kErrGeneralFailure);
    ClearFaults();
    handle = OpenOrFail("DATA.BIN", kAccessRead | kShareDenyNone);
    char buffer[8];
    uint32_t done = 0;
    EXPECT_EQ(Read(handle, buffer, sizeof buffer, &done), kOk);  // cleared: no failure
    // The 4 bytes are the "abde" written above; asking for 8 also shows that the read really
    // reached the file.
    EXPECT_EQ(done, 4U);
    EXPECT_EQ(Close(handle), kOk);
}

}  // namespace
}  // namespace platform::dos
