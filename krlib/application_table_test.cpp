// The application table: finding and taking over entries, ageing, error recording, the
// return area.
#include "krlib/application_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "krlib/connection.h"
#include "krlib/fault_injection.h"
#include "krlib/messages.h"
#include "krutil.h"
#include "platform/task.h"

namespace krlib {
namespace {

class ApplicationTableTest : public ::testing::Test {
protected:
    void SetUp() override { ResetStateForTesting(); }

    void TearDown() override { ResetStateForTesting(); }
};

// Task ids far from those the test threads get by themselves.
constexpr platform::TaskId kTaskBase = 40000;

TEST_F(ApplicationTableTest, WithoutCreateATaskHasNoEntry) {
    platform::ScopedTask task(kTaskBase);
    EXPECT_EQ(FindApplication(false), 0);
    const int entry = FindApplication(true);
    EXPECT_EQ(entry, 1);
    EXPECT_EQ(FindApplication(false), entry);
    EXPECT_EQ(Application(entry).task, kTaskBase);
}

TEST_F(ApplicationTableTest, TheTwentiethBusyTaskGets4105InEntryZero) {
    for (int number = 1; number <= 19; ++number) {
        platform::ScopedTask task(static_cast<platform::TaskId>(kTaskBase + number));
        const int entry = FindApplication(true);
        ASSERT_EQ(entry, number);
        HoldApplication(entry);
    }
    EXPECT_EQ(ApplicationsInUse(), 20);
    platform::ScopedTask task(kTaskBase + 20);
    EXPECT_EQ(FindApplication(true), 0);
    EXPECT_EQ(Application(0).lastError, kMsgTooManyApplications);
    char expected[512];
    LoadMessage(kMsgTooManyApplications, expected, sizeof expected);
    EXPECT_STREQ(Application(0).messageText.get(), expected);
}

TEST_F(ApplicationTableTest, ReleasedEntriesAreReusedBeforeAgedOnes) {
    // Tasks 1 and 2 hold connections; task 3 only has an entry, which ages.
    for (int number = 1; number <= 3; ++number) {
        platform::ScopedTask task(static_cast<platform::TaskId>(kTaskBase + number));
        const int entry = FindApplication(true);
        ASSERT_EQ(entry, number);
        if (number <= 2) {
            HoldApplication(entry);
        }
    }
    for (int error = 0; error < 50; ++error) {
        RecordError(1, kMsgInvalidHandle);
    }
    ReleaseApplication(2);
    EXPECT_EQ(Application(2).useAge, kReleasedAge);
    EXPECT_EQ(Application(3).useAge, 50);
    {
        platform::ScopedTask task(kTaskBase + 8);
        EXPECT_EQ(FindApplication(true), 2);
    }
    // Among entries that only aged (3 and 4, equal ages) the lowest number wins.
    platform::ScopedTask task(kTaskBase + 9);
    EXPECT_EQ(FindApplication(true), 3);
}

TEST_F(ApplicationTableTest, EqualAgesChooseTheLowestNumber) {
    platform::ScopedTask task(kTaskBase);
    EXPECT_EQ(FindApplication(true), 1);
    platform::ScopedTask other(kTaskBase + 1);
    // Entry 1 is idle: without open connections it is taken over by the next task.
    EXPECT_EQ(FindApplication(true), 1);
}

// A task whose entry was taken over may still read the text pointer krErrMsg gave it: the
// buffer is kept, and the new owner starts without one (krErrMsg null) until its first error.
TEST_F(ApplicationTableTest, ATakenOverEntryKeepsTheOldTextReadable) {
    const char* held = nullptr;
    int entry = 0;
    {
        platform::ScopedTask task(kTaskBase);
        entry = FindApplication(true);
        RecordError(entry, kMsgInvalidHandle, "alter Text");
        held = Application(entry).messageText.get();
        HoldApplication(entry);
        ReleaseApplication(entry);  // idle now, first in line for reuse
    }
    platform::ScopedTask other(kTaskBase + 1);
    ASSERT_EQ(FindApplication(true), entry);
    EXPECT_EQ(Application(entry).messageText, nullptr);
    EXPECT_STREQ(held, "alter Text");
    // The kept buffer serves the next entry that needs one, so buffers never pile up.
    RecordError(entry, kMsgBadColumn, "neuer Text");
    EXPECT_EQ(Application(entry).messageText.get(), held);
    EXPECT_STREQ(held, "neuer Text");
}

// The same for a text result: the old owner's pointer stays valid until the new owner's
// first text result.
TEST_F(ApplicationTableTest, ATakenOverEntryKeepsTheOldResultReadable) {
    const char* held = nullptr;
    int entry = 0;
    {
        platform::ScopedTask task(kTaskBase);
        entry = FindApplication(true);
        held = SetReturnText(entry, "SPALTE", 6);
        ASSERT_NE(held, nullptr);
    }
    platform::ScopedTask other(kTaskBase + 1);
    ASSERT_EQ(FindApplication(true), entry);
    EXPECT_STREQ(held, "SPALTE");
    EXPECT_STREQ(SetReturnText(entry, "NEU", 3), "NEU");
}

TEST_F(ApplicationTableTest, RecordErrorSetsTheText) {
    struct Case {
        int16_t code;
        const char* text;
        const char* expected;  // nullptr: KRLIB's message of code
    };

    const std::string longText(600, 'x');
    const Case cases[] = {
        {kMsgInvalidHandle, nullptr, nullptr},
        {kMsgInvalidHandle, "own text", "own text"},
        {-5, nullptr, ""},
        {4, "driver", "driver"},
        {9999, nullptr, ""},
    };
    platform::ScopedTask task(kTaskBase);
    const int entry = FindApplication(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        RecordError(entry, c.code, c.text);
        EXPECT_EQ(Application(entry).lastError, c.code);
        std::string expected;
        if (c.expected != nullptr) {
            expected = c.expected;
        } else {
            char message[512];
            LoadMessage(static_cast<uint16_t>(c.code), message, sizeof message);
            expected = message;
        }
        EXPECT_EQ(std::string(Application(entry).messageText.get()), expected);
    }
    RecordError(entry, 4, longText.c_str());
    EXPECT_EQ(std::strlen(Application(entry).messageText.get()), 511u);
}

TEST_F(ApplicationTableTest, SuccessLeavesTheTextOfThePreviousError) {
    platform::ScopedTask task(kTaskBase);
    const int entry = FindApplication(true);
    RecordError(entry, kMsgInvalidHandle);
    RecordError(entry, 0);
    EXPECT_EQ(Application(entry).lastError, 0);
    EXPECT_NE(std::string(Application(entry).messageText.get()), "");
}

TEST_F(ApplicationTableTest, NoMemoryForTheMessageGivesMinusThree) {
    platform::ScopedTask task(kTaskBase);
    const int entry = FindApplication(true);
    FailAllocations(AllocationSite::MessageText, 1);
    RecordError(entry, kMsgInvalidHandle);
    EXPECT_EQ(Application(entry).lastError, kOutOfMemory);
    EXPECT_EQ(Application(entry).messageText, nullptr);
}

TEST_F(ApplicationTableTest, ErrorsAgeEveryOtherEntry) {
    for (int number = 1; number <= 4; ++number) {
        platform::ScopedTask task(static_cast<platform::TaskId>(kTaskBase + number));
        FindApplication(true);
    }
    RecordError(1, kMsgInvalidHandle);
    RecordError(1, kMsgInvalidHandle);
    RecordError(3, kMsgInvalidHandle);
    EXPECT_EQ(Application(1).useAge, 1);
    EXPECT_EQ(Application(2).useAge, 3);
    EXPECT_EQ(Application(3).useAge, 0);
    RecordError(3, 0);  // a success does not age
    EXPECT_EQ(Application(2).useAge, 3);
}

TEST_F(ApplicationTableTest, KrutilsLastErrorIsTakenOver) {
    platform::ScopedTask task(kTaskBase);
    const int entry = FindApplication(true);
    const int32_t big = 70000;
    int16_t out = 0;
    ASSERT_EQ(BCVTOS16(&out, &big, 0, BCV_INT32, 0), 3511);
    RecordUtilError(entry);
    EXPECT_EQ(Application(entry).lastError, 3511);
    int16_t code = 0;
    char expected[512];
    BEUERGET(&code, expected, sizeof expected);
    EXPECT_STREQ(Application(entry).messageText.get(), expected);
    EXPECT_NE(expected[0], '\0');
}

// A KRUTIL failure whose error KRUTIL could not keep still reads as a failure.
TEST_F(ApplicationTableTest, AnErrorKrutilLostBecomesMinusThree) {
    platform::ScopedTask task(kTaskBase + 77);  // a task KRUTIL has never seen
    const int entry = FindApplication(true);
    RecordError(entry, kMsgInvalidHandle);
    RecordUtilError(entry);
    EXPECT_EQ(Application(entry).lastError, kOutOfMemory);
    EXPECT_STREQ(Application(entry).messageText.get(), "");
}

TEST_F(ApplicationTableTest, AFirstReservedReturnTextTakesItsTerminator) {
    platform::ScopedTask task(kTaskBase);
    const int entry = FindApplication(true);
    char* area = ReserveReturnText(entry, 40);
    ASSERT_NE(area, nullptr);
    // 40 characters and the terminator: out of bounds before the mend, caught by ASan.
    std::memset(area, 'x', 40);
    area[40] = '\0';
    EXPECT_GE(Application(entry).returnText->capacity(), 41u);
}

TEST_F(ApplicationTableTest, ReturnTextOutOfMemoryRecordsMinusThree) {
    platform::ScopedTask task(kTaskBase);
    const int entry = FindApplication(true);
    FailAllocations(AllocationSite::ReturnText, 1);
    EXPECT_EQ(SetReturnText(entry, "abc", 3), nullptr);
    EXPECT_EQ(Application(entry).lastError, kOutOfMemory);
    const char* text = SetReturnText(entry, "abc", 3);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "abc");
}

}  // namespace
}  // namespace krlib
