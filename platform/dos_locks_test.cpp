// Tests of the byte-range locks: handles of one process and of a child process exclude each
// other, every region is a record of its own (an unlock never frees bytes another region
// of the handle still covers), and closing another handle of the file keeps the locks.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/dos.h"
#include "platform/dos_test_fixture.h"

namespace platform::dos {
namespace {

// Sets two handles of one empty file against each other: one takes a region, the other asks for
// bytes in or around it, and RangeLockedByOther is asked from either side. Both are opened
// read-write and deny-none, so the opens coexist and conflicts arise only between locked ranges. A
// lock lives in two places, as a host lock on the open file and as a record in the handle's list,
// and the tests check that the two stay in step. Tests that close a member handle must reopen it
// or set it to 0 before teardown.
constexpr uint16_t kShared = kAccessReadWrite | kShareDenyNone;

// Opens the file under two spellings, so the locks can conflict only if both names lead to the
// same host file.
class DosLockTest : public DosTest {
protected:
    void SetUp() override {
        DosTest::SetUp();
        WriteHostFile("table.dbf", "");  // empty: every region lies beyond the end
        first_ = OpenOrFail("TABLE.DBF", kShared);
        second_ = OpenOrFail("table.dbf", kShared);
    }

    // Runs after a failed assertion too, so locks left by a test go with their handles. A member
    // set to 0 is refused as invalid and closes nothing.
    void TearDown() override {
        Close(first_);
        Close(second_);
        DosTest::TearDown();
    }

    Handle first_ = 0;
    Handle second_ = 0;
};

// For each pair of regions, the answer of Lock and the answer of the query must agree.
TEST_F(DosLockTest, HandlesOfOneProcessExcludeEachOther) {
    struct Case {
        const char* name;
        uint32_t heldOffset, heldLength;
        uint32_t askedOffset, askedLength;
        uint16_t expected;
    };

    // Ranges are half-open: [0, 12) collides with [11, 16) but not with [12, 16). In the "last
    // byte" row 0xFFFFFFF0 + 0x10 is 2^32, an end that would wrap to 0 in 32 bits and miss the
    // conflict.
    const Case cases[] = {
        {"same region", 0, 12, 0, 12, kErrLockViolation},
        {"inside", 0, 12, 5, 1, kErrLockViolation},
        {"covering", 5, 1, 0, 12, kErrLockViolation},
        {"overlapping the end", 0, 12, 11, 5, kErrLockViolation},
        {"adjacent after", 0, 12, 12, 4, kOk},
        {"adjacent before", 12, 4, 0, 12, kOk},
        {"record flag byte", 0x7FFFFFFE, 2, 0x7FFFFFFF, 1, kErrLockViolation},
        {"high region", 0xEFFFFFFF, 1, 0xEFFFFFFF, 1, kErrLockViolation},
        {"next to high region", 0xEFFFFFFF, 1, 0xEFFFFFFE, 1, kOk},
        {"last byte of 32 bits", 0xFFFFFFFF, 1, 0xFFFFFFF0, 0x10, kErrLockViolation},
        {"whole range", 0, 0xFFFFFFFF, 1000000000, 1, kErrLockViolation},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_EQ(Lock(first_, test.heldOffset, test.heldLength), kOk);
        EXPECT_EQ(Lock(second_, test.askedOffset, test.askedLength), test.expected);
        EXPECT_EQ(RangeLockedByOther(second_, test.askedOffset, test.askedLength),
                  test.expected != kOk);
        EXPECT_FALSE(RangeLockedByOther(first_, test.heldOffset, test.heldLength));  // own
        if (test.expected == kOk) {
            // The second handle now holds its region as well, so the first one must see it; it is
            // given back so that the next row starts with no locks.
            EXPECT_TRUE(RangeLockedByOther(first_, test.askedOffset, test.askedLength));
            EXPECT_EQ(Unlock(second_, test.askedOffset, test.askedLength), kOk);
        }
        EXPECT_EQ(Unlock(first_, test.heldOffset, test.heldLength), kOk);
        EXPECT_FALSE(RangeLockedByOther(second_, test.heldOffset, test.heldLength));
    }
    int64_t size = -1;
    EXPECT_EQ(FileSize(first_, &size), kOk);
    EXPECT_EQ(size, 0);  // locks far beyond the end do not grow the file
}

// Locks two regions on one handle, unlocks the first and checks that the second lost no byte,
// which a plain host unlock of the first range would cause.
TEST_F(DosLockTest, UnlockKeepsBytesOfTheHandlesOtherRegions) {
    struct Case {
        const char* name;
        uint32_t outerOffset, outerLength;  // unlocked first
        uint32_t innerOffset, innerLength;  // must stay locked
    };

    // Unlocking [0, 12) around [0, 1) may free only [1, 12). In the third row the kept byte 400
    // lies in the middle, so [384, 400) and [401, 448) are freed separately. In the last row the
    // regions only touch, and the first is freed whole.
    const Case cases[] = {
        {"exclusive byte in the table header", 0, 12, 0, 1},
        {"header write byte in the reader area", 448, 64, 511, 1},
        {"reader byte in the writer's area", 384, 64, 400, 1},
        {"adjacent record flag and data", 1000, 1, 1001, 99},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_EQ(Lock(first_, test.outerOffset, test.outerLength), kOk);
        ASSERT_EQ(Lock(first_, test.innerOffset, test.innerLength), kOk);  // own overlap
        ASSERT_EQ(Unlock(first_, test.outerOffset, test.outerLength), kOk);
        // Tried from the other handle, because a handle's own locks never conflict with each
        // other.
        EXPECT_EQ(Lock(second_, test.innerOffset, test.innerLength), kErrLockViolation);
        EXPECT_TRUE(RangeLockedByOther(second_, test.innerOffset, test.innerLength));
        // The bytes only the unlocked region covered are free.
        for (uint32_t offset = test.outerOffset; offset < test.outerOffset + test.outerLength;
             ++offset) {
            bool inner = offset >= test.innerOffset && offset < test.innerOffset + test.innerLength;
            EXPECT_EQ(RangeLockedByOther(second_, offset, 1), inner) << offset;
        }
        ASSERT_EQ(Unlock(first_, test.innerOffset, test.innerLength), kOk);
        EXPECT_FALSE(RangeLockedByOther(second_, test.innerOffset, test.innerLength));
    }
}

// Each grant adds a record, even for an identical region. The first unlock removes one record and
// frees nothing, as the other still covers bytes 10 to 14; the third finds no record left.
TEST_F(DosLockTest, TheSameRegionTwiceNeedsTwoUnlocks) {
    ASSERT_EQ(Lock(first_, 10, 5), kOk);
    ASSERT_EQ(Lock(first_, 10, 5), kOk);
    ASSERT_EQ(Unlock(first_, 10, 5), kOk);
    EXPECT_EQ(Lock(second_, 12, 1), kErrLockViolation);
    ASSERT_EQ(Unlock(first_, 10, 5), kOk);
    EXPECT_EQ(Lock(second_, 12, 1), kOk);
    EXPECT_EQ(Unlock(first_, 10, 5), kErrLockViolation);
}

// The host would unlock any range, so exactness comes from the handle's records: offset and length
// must both match one of them.
TEST_F(DosLockTest, UnlockNeedsAnExactRegionOfThisHandle) {
    ASSERT_EQ(Lock(first_, 100, 10), kOk);

    struct Case {
        const char* name;
        bool own;
        uint32_t offset, length;
    };

    const Case cases[] = {
        {"never locked", true, 500, 1}, {"shorter", true, 100, 9},        {"longer", true, 100, 11},
        {"inside", true, 101, 1},       {"other handle", false, 100, 10},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(Unlock(test.own ? first_ : second_, test.offset, test.length), kErrLockViolation);
        // Byte 105 lies inside the held [100, 110), so this shows that the refused unlock released
        // nothing.
        EXPECT_EQ(Lock(second_, 105, 1), kErrLockViolation);  // still held
    }
    EXPECT_EQ(Unlock(first_, 100, 10), kOk);
}

TEST_F(DosLockTest, ClosingAnotherHandleKeepsTheLocks) {
    ASSERT_EQ(Lock(first_, 0, 12), kOk);
    Handle third = OpenOrFail("TABLE.DBF", kShared);
    ASSERT_EQ(Close(third), kOk);  // a process-owned lock would vanish here
    // The second handle is older than the lock, unlike the third; closing either must leave the
    // first handle's lock in place.
    ASSERT_EQ(Close(second_), kOk);
    second_ = OpenOrFail("TABLE.DBF", kShared);
    EXPECT_EQ(Lock(second_, 0, 1), kErrLockViolation);

    ASSERT_EQ(Close(first_), kOk);  // the owner's close releases
    // The handle is closed already, so teardown must not close its number a second time.
    first_ = 0;
    EXPECT_EQ(Lock(second_, 0, 1), kOk);
}

TEST_F(DosLockTest, UnlockAllReleasesEveryRegion) {
    ASSERT_EQ(Lock(first_, 0, 12), kOk);
    ASSERT_EQ(Lock(first_, 0, 1), kOk);
    ASSERT_EQ(Lock(first_, 0xEFFFFFFF, 1), kOk);
    ASSERT_EQ(UnlockAll(first_), kOk);
    // One query over nearly the whole 32-bit range covers both the low regions and the one at
    // 0xEFFFFFFF.
    EXPECT_FALSE(RangeLockedByOther(second_, 0, 0xFFFFFFFF));
    EXPECT_EQ(Unlock(first_, 0, 12), kErrLockViolation);  // the records are gone too
    EXPECT_EQ(UnlockAll(Handle{0}), kErrInvalidHandle);
}

// A read-only descriptor can hold only a shared host lock, yet under DOS rules two readers must
// still exclude each other.
TEST_F(DosLockTest, ReadOnlyHandlesLockAgainstEveryone) {
    Handle reader = OpenOrFail("TABLE.DBF", kAccessRead | kShareDenyNone);
    Handle otherReader = OpenOrFail("TABLE.DBF", kAccessRead | kShareDenyNone);
    ASSERT_EQ(Lock(reader, 448, 1), kOk);
    EXPECT_EQ(Lock(first_, 448, 64), kErrLockViolation);  // a writer waits for readers
    // The host would grant both shared locks; the refusal comes from the probe that Lock makes
    // first for read-only handles.
    EXPECT_EQ(Lock(otherReader, 448, 1), kErrLockViolation);
    EXPECT_EQ(Lock(otherReader, 449, 1), kOk);  // the next reader slot
    EXPECT_TRUE(RangeLockedByOther(first_, 448, 2));
    ASSERT_EQ(Unlock(reader, 448, 1), kOk);
    ASSERT_EQ(Unlock(otherReader, 449, 1), kOk);
    ASSERT_EQ(Lock(first_, 448, 64), kOk);
    EXPECT_EQ(Lock(reader, 450, 1), kErrLockViolation);
    EXPECT_EQ(Close(reader), kOk);
    EXPECT_EQ(Close(otherReader), kOk);
}

// Two pipes fix the order: the child reports once it has tried its lock, then keeps it until the
// parent has finished checking.
TEST_F(DosLockTest, LockOfAChildProcessBlocks) {
    int ready[2];
    int done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child opens the file itself: its handle is a description of its own.
        Handle own = 0;
        // The child's result travels as a byte, because a failed expectation in the child would
        // not reach the parent's test result.
        char status = 'x';
        if (Open("TABLE.DBF", kShared, &own) == kOk && Lock(own, 100, 10) == kOk) {
            status = 'y';
        }
        (void)!write(ready[1], &status, 1);
        char ignored = 0;
        (void)!read(done[0], &ignored, 1);
        // Ends the child at once, without running the rest of the test program or its exit
        // handlers in a second process.
        _exit(0);
    }
    char status = 0;
    // Blocks until the child has reported; without the wait the parent could ask before the lock
    // exists.
    ASSERT_EQ(read(ready[0], &status, 1), 1);
    EXPECT_EQ(status, 'y');
    EXPECT_EQ(Lock(first_, 105, 1), kErrLockViolation);
    EXPECT_TRUE(RangeLockedByOther(first_, 100, 10));
    // The child holds [100, 110), so byte 110 is the first free one after it.
    EXPECT_EQ(Lock(first_, 110, 1), kOk);
    ASSERT_EQ(write(done[1], "z", 1), 1);
    int exitStatus = 0;
    // Waits for the exit, since the lock is certain to be gone only when the child has ended.
    ASSERT_EQ(waitpid(child, &exitStatus, 0), child);
    EXPECT_EQ(Lock(first_, 105, 1), kOk);  // the child's exit released its lock
    for (int fd : {ready[0], ready[1], done[0], done[1]}) {
        close(fd);
    }
}

TEST_F(DosLockTest, InjectedLockFaultAndEmptyRegions) {
    // An injected error is returned before the host is asked, so it leaves neither a lock nor a
    // record, and the next call succeeds.
    InjectFault(FaultOp::Lock, 1, kErrSharingBufferExceeded);
    EXPECT_EQ(Lock(first_, 0, 1), kErrSharingBufferExceeded);
    EXPECT_FALSE(RangeLockedByOther(second_, 0, 1));  // the failed lock took nothing
    EXPECT_EQ(Lock(first_, 0, 1), kOk);
    EXPECT_EQ(Unlock(first_, 0, 1), kOk);
    // A length of 0 locks nothing (the host would read it as "to the end").
    EXPECT_EQ(Lock(first_, 5, 0), kOk);
    // This would be refused if the empty lock at offset 5 had reached to the end of the file.
    EXPECT_EQ(Lock(second_, 5, 100), kOk);
}

}  // namespace
}  // namespace platform::dos
