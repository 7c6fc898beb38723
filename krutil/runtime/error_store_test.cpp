// Tests of the error store: the cut rule of reading, entry takeover between tasks, the
// registration count, a full table and a failing text allocation. Each test works on a
// store of its own with explicit task ids; the functions on KRUTIL's store are tested
// through ScopedTask.
#include "krutil/runtime/error_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "krutil/messages.h"
#include "platform/codepage.h"

namespace krutil {
namespace {

constexpr platform::TaskId kTaskA = 101;
constexpr platform::TaskId kTaskB = 102;
constexpr platform::TaskId kTaskC = 103;

// Holds the outputs of one Get call. The text is copied into a string so that it outlives the
// buffer local to ReadError.
struct Read {
    int16_t result;
    int16_t code;
    std::string text;
};

// Reads through Get into a buffer filled with 'X' and a code preset to 12345, so an output that
// Get leaves unwritten shows up as a mismatch. size must be from 1 to 600: with 0 no terminator is
// written, and building the string would run past the buffer.
Read ReadError(const ErrorStore& store, platform::TaskId task, uint16_t size = 512) {
    char buffer[600];
    std::memset(buffer, 'X', sizeof buffer);
    int16_t code = 12345;
    const int16_t result = store.Get(task, &code, buffer, size);
    return Read{result, code, std::string(buffer)};
}

TEST(ErrorStoreTest, ReadingCutsToTheBufferSize) {
    ErrorStore store;
    ASSERT_EQ(store.Record(kTaskA, 3511, "abcdef"), 0);

    struct Case {
        uint16_t size;
        int16_t result;
        const char* text;
    };

    // "abcdef" needs 7 bytes with its terminator, so size 7 is the smallest that returns 0. Size 6
    // keeps five characters and returns -1, and size 1 has room for the terminator alone.
    const Case cases[] = {
        {8, 0, "abcdef"}, {7, 0, "abcdef"}, {6, -1, "abcde"}, {2, -1, "a"}, {1, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Must stay larger than the largest size in the table, since buffer[c.size] is read below.
        char buffer[16];
        std::memset(buffer, 'X', sizeof buffer);
        int16_t code = 0;
        EXPECT_EQ(store.Get(kTaskA, &code, buffer, c.size), c.result);
        // The code arrives in full even when the text is cut and the result is -1.
        EXPECT_EQ(code, 3511);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(buffer[c.size], 'X');  // nothing beyond the buffer
    }
}

TEST(ErrorStoreTest, SizeZeroWritesNothing) {
    ErrorStore store;
    ASSERT_EQ(store.Record(kTaskA, 7, "x"), 0);
    char untouched = 'X';
    int16_t code = 0;
    EXPECT_EQ(store.Get(kTaskA, &code, &untouched, 0), -1);
    EXPECT_EQ(untouched, 'X');
    EXPECT_EQ(code, 7);
    // A null buffer gives the same -1 as size 0, even though the size passed is 20.
    EXPECT_EQ(store.Get(kTaskA, &code, nullptr, 20), -1);
}

TEST(ErrorStoreTest, ReadingDoesNotClear) {
    ErrorStore store;
    ASSERT_EQ(store.Record(kTaskA, 3514, "first"), 0);
    // The second round would fail if the first Get had emptied the entry.
    for (int round = 0; round < 2; ++round) {
        const Read read = ReadError(store, kTaskA);
        EXPECT_EQ(read.result, 0);
        EXPECT_EQ(read.code, 3514);
        EXPECT_EQ(read.text, "first");
    }
    ASSERT_EQ(store.Record(kTaskA, 3510, "second"), 0);  // the next error replaces it
    EXPECT_EQ(ReadError(store, kTaskA).text, "second");
    // The count of a new store is 1 before any task has an entry, so A's single entry makes it 2.
    // Recording again for the same task reuses that entry.
    EXPECT_EQ(store.CountInUse(), 2);
}

TEST(ErrorStoreTest, TaskWithoutEntryReadsCodeZero) {
    ErrorStore store;
    const Read read = ReadError(store, kTaskA);
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.code, 0);
    EXPECT_EQ(read.text, "");
    EXPECT_EQ(store.CountInUse(), 1);  // reading never creates an entry
}

TEST(ErrorStoreTest, NullTextLoadsTheMessageOfTheCode) {
    ErrorStore store;
    ASSERT_EQ(store.Record(kTaskA, static_cast<int16_t>(kMsgOutOfMemory), nullptr), 0);
    Read read = ReadError(store, kTaskA);
    EXPECT_EQ(read.code, static_cast<int16_t>(kMsgOutOfMemory));
    // The stored message is in the ANSI code page while this literal is UTF-8, so the expected
    // text has to be converted before comparing.
    EXPECT_EQ(read.text, platform::Utf8ToAnsi("Nicht genügend freier Speicher für diesen Befehl"));
    ASSERT_EQ(store.Record(kTaskA, 4, nullptr), 0);  // a number without a text
    read = ReadError(store, kTaskA);
    EXPECT_EQ(read.code, 4);
    // Empty, and not the out-of-memory text left from the previous Record.
    EXPECT_EQ(read.text, "");
}

TEST(ErrorStoreTest, LongTextIsCutToTheBuffer) {
    ErrorStore store;
    const std::string text(700, 't');
    ASSERT_EQ(store.Record(kTaskA, 1, text.c_str()), 0);
    // Reads with 600 bytes because the default 512 would itself cut the text to 511 characters.
    // The result 0 shows that the shortening is not reported to the reader, unlike a cut by Get.
    const Read read = ReadError(store, kTaskA, 600);
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.text, std::string(511, 't'));
}

TEST(ErrorStoreTest, NewTaskTakesOverAnUnregisteredEntry) {
    ErrorStore store;
    ASSERT_EQ(store.Record(kTaskA, 10, "from A"), 0);
    ASSERT_EQ(store.Record(kTaskB, 20, "from B"), 0);
    EXPECT_EQ(store.CountInUse(), 2);  // B got A's entry
    // With false the call just looks the task up; 0 means that it has no entry.
    EXPECT_EQ(store.FindEntry(kTaskA, false), 0);
    Read read = ReadError(store, kTaskA);
    EXPECT_EQ(read.code, 0);
    EXPECT_EQ(read.text, "");
    read = ReadError(store, kTaskB);
    EXPECT_EQ(read.code, 20);
    EXPECT_EQ(read.text, "from B");
}

TEST(ErrorStoreTest, TakenOverEntryStartsEmpty) {
    ErrorStore store;
    ASSERT_EQ(store.Record(kTaskA, 10, "from A"), 0);
    EXPECT_EQ(store.Register(kTaskB, 1), 0);  // B takes the entry without an error
    const Read read = ReadError(store, kTaskB);
    EXPECT_EQ(read.code, 0);
    EXPECT_EQ(read.text, "");  // A's text is not handed to B
}

TEST(ErrorStoreTest, RegisteredTaskKeepsItsEntry) {
    ErrorStore store;
    EXPECT_EQ(store.Register(kTaskA, 1), 0);
    ASSERT_EQ(store.Record(kTaskA, 10, "from A"), 0);
    ASSERT_EQ(store.Record(kTaskB, 20, "from B"), 0);
    ASSERT_EQ(store.Record(kTaskC, 30, "from C"), 0);  // takes B's entry, not A's
    // The starting 1 plus the entries of A and B; C adds none because it reuses B's.
    EXPECT_EQ(store.CountInUse(), 3);
    EXPECT_EQ(ReadError(store, kTaskA).text, "from A");
    EXPECT_EQ(ReadError(store, kTaskB).code, 0);
    EXPECT_EQ(store.Register(kTaskA, 0), 0);            // after one registration
    // C's entry is unregistered too, so A reading code 0 below also pins down which of the two is
    // taken: A's.
    ASSERT_EQ(store.Record(kTaskB, 21, "B again"), 0);  // A's entry is free again
    EXPECT_EQ(store.CountInUse(), 3);
    EXPECT_EQ(ReadError(store, kTaskA).code, 0);
}

TEST(ErrorStoreTest, RegistrationCountsBeforeAndAfter) {
    ErrorStore store;

    struct Case {
        int16_t flag;
        int16_t result;
    };

    // The rows build on each other, so their order matters. Registering returns the count before
    // the call (0, 1, 2), and the flag 5 adds one just like 1. Deregistering returns what is left:
    // 2, 1, 0.
    const Case cases[] = {{1, 0}, {1, 1}, {5, 2}, {0, 2}, {0, 1}, {0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(store.Register(kTaskA, c.flag), c.result);
    }
}

TEST(ErrorStoreTest, DeregisteringWithoutRegistrationKeepsTheEntryFree) {
    ErrorStore store;
    EXPECT_EQ(store.Register(kTaskA, 0), 0);
    // The count stops at 0 instead of going negative; a nonzero count could keep B from taking the
    // entry below.
    EXPECT_EQ(store.Register(kTaskA, 0), 0);
    ASSERT_EQ(store.Record(kTaskA, 10, "from A"), 0);
    // A's entry can still be taken over by a new task, and a later registration of A
    // starts from 0.
    ASSERT_EQ(store.Record(kTaskB, 20, "from B"), 0);
    EXPECT_EQ(store.CountInUse(), 2);
    EXPECT_EQ(ReadError(store, kTaskA).code, 0);
    EXPECT_EQ(store.Register(kTaskA, 1), 0);
    EXPECT_EQ(store.Register(kTaskA, 0), 0);
}

TEST(ErrorStoreTest, FiftiethRegisteredTaskGetsNoEntry) {
    ErrorStore store;
    for (platform::TaskId task = 1; task <= 49; ++task) {
        ASSERT_EQ(store.Register(task, 1), 0) << task;
        // Register's result cannot prove that an entry was obtained, since it is 0 for the
        // fiftieth task as well. The lookup settles it.
        ASSERT_NE(store.FindEntry(task, false), 0) << task;
    }
    // The starting 1 plus 49 tasks.
    EXPECT_EQ(store.CountInUse(), ErrorStore::kEntryCount);
    constexpr platform::TaskId kFiftieth = 50;
    EXPECT_EQ(store.Register(kFiftieth, 1), 0);
    EXPECT_EQ(store.Record(kFiftieth, 99, "lost"), -3);
    EXPECT_EQ(ReadError(store, kFiftieth).code, 0);
    // Even with true, which asks for an entry to be made, a table full of registered tasks yields
    // 0.
    EXPECT_EQ(store.FindEntry(kFiftieth, true), 0);
    // One task leaving makes room; the count in use stays where it was.
    EXPECT_EQ(store.Register(17, 0), 0);
    EXPECT_EQ(store.Record(kFiftieth, 99, "kept"), 0);
    EXPECT_EQ(ReadError(store, kFiftieth).text, "kept");
    EXPECT_EQ(ReadError(store, 17).code, 0);
    EXPECT_EQ(store.CountInUse(), ErrorStore::kEntryCount);
}

TEST(ErrorStoreTest, FailedTextAllocationKeepsTheCode) {
    ErrorStore store;
    // An empty pointer stands for a failed allocation. Record then returns -3 as for a full table,
    // but here the entry exists and keeps the code, whereas with a full table the code is lost
    // too.
    store.SetTextAllocator([] { return std::unique_ptr<char[]>(); });
    EXPECT_EQ(store.Record(kTaskA, 3512, "text"), -3);
    const Read read = ReadError(store, kTaskA);
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.code, 3512);
    EXPECT_EQ(read.text, "");
}

TEST(ErrorStoreTest, KrutilStoreFollowsTheCurrentTask) {
    constexpr platform::TaskId kFirst = 40001;
    constexpr platform::TaskId kSecond = 40002;
    {
        platform::ScopedTask task(kFirst);
        // The registration protects this entry: without it the second task's RecordError could
        // take it over, and the last block would no longer read "first task".
        EXPECT_EQ(RegisterLibrary(1), 0);
        EXPECT_EQ(RecordError(3511, "first task"), 0);
    }
    {
        platform::ScopedTask task(kSecond);
        EXPECT_EQ(RecordError(3514), 0);
        char buffer[512];
        int16_t code = 0;
        EXPECT_EQ(GetLastError(&code, buffer, sizeof buffer), 0);
        EXPECT_EQ(code, 3514);
        EXPECT_EQ(std::string(buffer),
                  platform::Utf8ToAnsi("Überlauf bei Konvertierung eines Werts in eine hohe "
                                       "Ganzzahl."));
    }
    {
        platform::ScopedTask task(kFirst);
        char buffer[512];
        int16_t code = 0;
        EXPECT_EQ(GetLastError(&code, buffer, sizeof buffer), 0);
        EXPECT_EQ(code, 3511);
        EXPECT_STREQ(buffer, "first task");
        // Brings the count back to 0, so the entry in the shared store does not stay reserved
        // after this test.
        EXPECT_EQ(RegisterLibrary(0), 0);
    }
}

}  // namespace
}  // namespace krutil
