// The handle table: allocation, validation by kind and owner, freeing.
#include "krlib/handle_table.h"

#include <gtest/gtest.h>

#include "krlib/application_table.h"
#include "krlib/connection.h"
#include "krlib/guard.h"
#include "krlib/messages.h"
#include "platform/task.h"

namespace krlib {
namespace {

// Checks how handle records are given out, validated and released, with ScopedTask setting the
// calling task for its scope. Apart from the test of a task without an entry, a test gets its
// entry from FindApplication(true) and allocates under it, so that the record's owner can be
// matched against the caller. CheckHandle and CheckColumn answer twice, by the returned entry and
// by lastError in the application table, and the tests read both. The tables and the two installed
// hooks outlive a single test, hence the resets before and after.
constexpr platform::TaskId kTask = 41000;

class HandleTableTest : public ::testing::Test {
protected:
    void SetUp() override { ResetStateForTesting(); }

    void TearDown() override {
        // A closer left installed would act on the records of later tests; the one that raises
        // would keep their handles from being freed.
        SetFetchLogCloser(nullptr);
        // The builder of the column test captures locals of the test body by reference. They are
        // gone by now, so a later call through the hook would use dangling references.
        SetColumnTableBuilder(nullptr);
        ResetStateForTesting();
    }
};

TEST_F(HandleTableTest, AllocatesSeventyNineHandles) {
    platform::ScopedTask task(kTask);
    const int entry = FindApplication(true);
    for (KRHANDLE expected = 1; expected <= kHandleCount; ++expected) {
        ASSERT_EQ(AllocHandle(entry, kKindConnection), expected);
    }
    // Connections and statements draw on the same 79 records, so 79 connections leave no room for
    // a statement either.
    EXPECT_EQ(AllocHandle(entry, kKindStatement), 0);
    // Number 40 is now the one free record, which forces the next allocation to reuse it under the
    // other kind.
    ASSERT_TRUE(FreeHandle(40));
    const KRHANDLE again = AllocHandle(entry, kKindStatement);
    EXPECT_EQ(again, 40);
    // Equality, not a bit test: 0x08 | 0x01 gives 0x09, so a connection bit (0x10) left from the
    // former use would fail here.
    EXPECT_EQ(Handle(again).kind, kKindStatement | kKindInUse);
    // A cleared record is not all zeros: lastLength starts at -1.
    EXPECT_EQ(Handle(again).lastLength, -1);
    EXPECT_EQ(Handle(again).owner, entry);
}

TEST_F(HandleTableTest, CheckHandleRefusesBadHandles) {
    platform::TaskId other = kTask + 1;
    int otherEntry = 0;
    KRHANDLE foreign = 0;
    {
        // The inner block ends this task's scope before the calling task is set up below; the
        // foreign handle stays allocated.
        platform::ScopedTask task(other);
        otherEntry = FindApplication(true);
        HoldApplication(otherEntry);  // keeps its entry from being taken over
        foreign = AllocHandle(otherEntry, kKindConnection);
    }
    platform::ScopedTask task(kTask);
    const int entry = FindApplication(true);
    const KRHANDLE connection = AllocHandle(entry, kKindConnection);
    const KRHANDLE statement = AllocHandle(entry, kKindStatement);
    // Allocated and released again, so that its number lies in range while its record is free.
    const KRHANDLE freed = AllocHandle(entry, kKindConnection);
    ASSERT_TRUE(FreeHandle(freed));

    struct Case {
        const char* what;
        KRHANDLE handle;
        uint8_t kind;
        int expectedEntry;
    };

    // An expected entry of 0 means refusal. The numbers 0 and 80 lie just outside 1 to 79, and the
    // foreign handle has the right kind but the wrong owner.
    const Case cases[] = {
        {"connection", connection, kKindConnection, entry},
        {"statement", statement, kKindStatement, entry},
        {"statement as connection", statement, kKindConnection, 0},
        {"another task's", foreign, kKindConnection, 0},
        {"freed", freed, kKindConnection, 0},
        {"zero", 0, kKindConnection, 0},
        {"eighty", 80, kKindConnection, 0},
        {"negative", -1, kKindStatement, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 77 is neither 0 nor 4101, so the check after the call shows that success clears the
        // error and that refusal overwrites it.
        Application(entry).lastError = 77;
        EXPECT_EQ(CheckHandle(c.handle, c.kind), c.expectedEntry);
        EXPECT_EQ(Application(entry).lastError, c.expectedEntry != 0 ? 0 : kMsgInvalidHandle);
    }
    // Refusing the foreign handle is recorded with the caller; the owner's entry stays untouched.
    EXPECT_EQ(Application(otherEntry).lastError, 0);
}

TEST_F(HandleTableTest, ATaskWithoutEntryGets4105InEntryZero) {
    platform::ScopedTask task(kTask + 5);
    // No handle is allocated, so 1 is invalid as well; getting 4105 and not 4101 shows that the
    // caller's entry is looked up first.
    EXPECT_EQ(CheckHandle(1, kKindConnection), 0);
    EXPECT_EQ(Application(0).lastError, kMsgTooManyApplications);
}

TEST_F(HandleTableTest, CheckColumnKeepsToTheColumnCount) {
    platform::ScopedTask task(kTask);
    const int entry = FindApplication(true);
    const KRHANDLE statement = AllocHandle(entry, kKindStatement);
    Handle(statement).columnCount = 3;
    int built = 0;
    SetColumnTableBuilder([&](int, KRHANDLE) {
        ++built;
        // One entry is enough to make the table count as built. Column 2 is still accepted below,
        // because the limit is columnCount (3) and not the size of the table.
        Handle(statement).columnTable.resize(1);
        return true;
    });

    struct Case {
        int16_t column;
        bool noDescribe;
        int expectedEntry;
        int expectedBuilt;
    };

    // The order of the rows matters, as built carries over from one to the next: 0 and 4 are
    // refused before the builder runs, 3 passes without a table because of noDescribe, 1 builds it
    // and 2 finds it there.
    const Case cases[] = {
        {0, false, 0, 0},     {4, false, 0, 0},     {3, true, entry, 0},
        {1, false, entry, 1}, {2, false, entry, 1},  // built once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(CheckColumn(statement, c.noDescribe, c.column), c.expectedEntry);
        EXPECT_EQ(built, c.expectedBuilt);
        if (c.expectedEntry == 0) {
            EXPECT_EQ(Application(entry).lastError, kMsgBadColumn);
        }
    }
}

TEST_F(HandleTableTest, AFailedLogCloseLeavesTheHandleInUse) {
    platform::ScopedTask task(kTask);
    const int entry = FindApplication(true);
    const KRHANDLE statement = AllocHandle(entry, kKindStatement);
    Handle(statement).state = kStateFetchLog;
    // FreeHandle has to catch this raise itself; its second argument is left at false, so the
    // record must survive the failure.
    SetFetchLogCloser([](HandleRecord&) { RaiseError(kMsgCannotDeleteFile, "X.TMP"); });
    EXPECT_FALSE(FreeHandle(statement));
    EXPECT_NE(Handle(statement).kind & kKindInUse, 0);
    EXPECT_EQ(Application(entry).lastError, 0);  // the clean-up records nothing
    // The same handle is released again with a closer that succeeds: a failed release can be
    // repeated.
    SetFetchLogCloser([](HandleRecord& record) { record.state = 0; });
    EXPECT_TRUE(FreeHandle(statement));
    EXPECT_EQ(Handle(statement).kind & kKindInUse, 0);
}

}  // namespace
}  // namespace krlib
