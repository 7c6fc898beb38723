// Driver slots and the collection of driver messages, with in-process stand-ins for a
// driver's DBERROR.
#include "krlib/driver_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

#include "krlib/application_table.h"
#include "krlib/connection.h"
#include "krutil.h"
#include "platform/task.h"

namespace krlib {
namespace {

// Checks how driver slots and driver entries are handed out and how a driver's messages end up in
// an application table entry. The fixture reserves a driver entry, puts QueueError in as its error
// procedure and binds one slot to it, so a test decides what the driver reports by filling
// messageQueue. CollectDriverErrors then drains that queue, and the tests read text, kind and
// native number from the entry. The queue and the call counter are globals shared by all tests, so
// SetUp clears them each time.
constexpr platform::TaskId kTask = 42000;

struct Queued {
    int16_t kind;
    int32_t native;
    std::string text;
};

std::deque<Queued> messageQueue;
// Starts at a value no test passes, so finding 0 later proves that the driver was really called
// with a null statement.
DBHANDLE lastStatement = 99;
int errorCalls = 0;

// Answers like a driver: -6 for a null connection, -5 once the queue is empty, otherwise 0 with
// one message taken off the front. The -5 is what ends the collecting loop.
int16_t QueueError(DBHANDLE connection,
                   DBHANDLE statement,
                   int16_t* kind,
                   int32_t* native,
                   char* buffer,
                   int16_t* length) {
    ++errorCalls;
    lastStatement = statement;
    if (connection == 0) {
        return -6;
    }
    if (messageQueue.empty()) {
        return -5;
    }
    const Queued message = messageQueue.front();
    messageQueue.pop_front();
    // length holds the buffer's room on entry and the bytes written on return. No terminator is
    // added, so the collector has to rely on the length.
    const size_t count = std::min(message.text.size(), static_cast<size_t>(*length));
    std::memcpy(buffer, message.text.data(), count);
    *length = static_cast<int16_t>(count);
    *kind = message.kind;
    *native = message.native;
    return 0;
}

class DriverTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetStateForTesting();
        messageQueue.clear();
        errorCalls = 0;
        entry_ = FindApplication(true);
        driver_ = ReserveDriver();
        Driver(driver_).procs.error = QueueError;
        slot_ = TakeSlot();
        Slot(slot_).driver = static_cast<int16_t>(driver_);
        // Any non-zero handle will do: QueueError only tells 0 from the rest, and 0 would mark the
        // slot as free.
        Slot(slot_).driverHandle = 1234;
    }

    void TearDown() override { ResetStateForTesting(); }

    const char* Text() const { return Application(entry_).messageText.get(); }

    platform::ScopedTask task_{kTask};
    int entry_ = 0;
    int driver_ = 0;
    int slot_ = 0;
};

TEST_F(DriverTableTest, MessagesAreJoinedWithoutTheirLineEnds) {
    struct Case {
        const char* what;
        std::deque<Queued> queue;
        const char* text;
        int16_t kind;
        int32_t native;
    };

    // Only the tail of each message is stripped: "x\t\x01" becomes "x", while the leading "\r\n"
    // of the next message stays, giving "x\r\ny". Kind and number come from the last message, or
    // are the passed code 3 and 0 when the queue is empty.
    const Case cases[] = {
        {"two lines", {{4, 11, "a\r\n"}, {5, 22, "b\r\n"}}, "ab", 5, 22},
        {"control characters", {{4, 1, "x\t\x01"}, {4, 2, "\r\ny"}}, "x\r\ny", 4, 2},
        {"only line ends", {{4, 3, "\r\n"}}, "", 4, 3},
        {"no message", {}, "", 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messageQueue = c.queue;
        EXPECT_EQ(CollectDriverErrors(entry_, 3, slot_, 0), 0);
        EXPECT_STREQ(Text(), c.text);
        EXPECT_EQ(Application(entry_).lastError, c.kind);
        EXPECT_EQ(Application(entry_).lastDbError, c.native);
    }
    EXPECT_EQ(lastStatement, 0u);  // slot 0: a null statement handle
}

TEST_F(DriverTableTest, TheCollectedTextStopsAt511Characters) {
    messageQueue = {{4, 1, std::string(300, 'a')}, {4, 2, std::string(300, 'b')}, {4, 3, "c"}};
    EXPECT_EQ(CollectDriverErrors(entry_, 3, slot_, 0), 0);
    const std::string text = Text();
    // All 300 of the first message fit, which leaves 511 - 300 = 211 characters for the second and
    // none for "c".
    EXPECT_EQ(text, std::string(300, 'a') + std::string(211, 'b'));
    EXPECT_EQ(Application(entry_).lastDbError, 3);  // the last message was still drained
    EXPECT_TRUE(messageQueue.empty());
}

TEST_F(DriverTableTest, ZeroCodeStopsBeforeTheDriver) {
    RecordError(entry_, 4101);
    EXPECT_EQ(CollectDriverErrors(entry_, 0, slot_, 0), 0);
    EXPECT_STREQ(Text(), "");
    EXPECT_EQ(errorCalls, 0);
}

// The entry that collected a driver's error was used last: an entry that recorded its
// error earlier is now older, and so nearer to being taken over.
TEST_F(DriverTableTest, CollectedErrorsAgeTheEntries) {
    HoldApplication(entry_);  // kept from the other task
    int other = 0;
    {
        // Another task gets an entry of its own; when the block ends, the fixture's task is
        // current again.
        platform::ScopedTask task(kTask + 1);
        other = FindApplication(true);
        ASSERT_NE(other, entry_);
        RecordError(other, 4101);
    }
    messageQueue = {{4, 1, "x"}};
    EXPECT_EQ(CollectDriverErrors(entry_, 3, slot_, 0), 0);
    EXPECT_EQ(Application(entry_).useAge, 0);
    EXPECT_EQ(Application(other).useAge, 1);
    ReleaseApplication(entry_);
}

TEST_F(DriverTableTest, AnUnexpectedDriverResultIsReturned) {
    Slot(slot_).driverHandle = 0;  // our stand-in answers -6 for a null connection
    EXPECT_EQ(CollectDriverErrors(entry_, 3, slot_, 0), -6);
    Slot(slot_).driverHandle = 1234;
}

TEST_F(DriverTableTest, AConnectingSlotReadsTheMailboxOnce) {
    const int connecting = TakeSlot();
    // TakeSlot leaves driver at -1, so there is no driver to ask and the mailbox is the only
    // source of the message.
    Slot(connecting).mailbox.reset(new KrMailbox{});
    KrMailbox& mailbox = *Slot(connecting).mailbox;
    mailbox.errorKind = 7;
    mailbox.nativeError = 4711;
    mailbox.message = MEMALLOCSTR(nullptr, "refused\r\n");
    EXPECT_EQ(CollectDriverErrors(entry_, 3, connecting, 0), 0);
    EXPECT_STREQ(Text(), "refused");
    EXPECT_EQ(Application(entry_).lastError, 7);
    EXPECT_EQ(Application(entry_).lastDbError, 4711);
    EXPECT_EQ(mailbox.errorKind, 0);
    EXPECT_EQ(errorCalls, 0);
    ClearSlot(connecting);  // frees the message block too (ASan would see a leak)
    EXPECT_EQ(Slot(connecting).driverHandle, 0u);
}

TEST_F(DriverTableTest, SlotsAreTakenLowestFirstUpTo79) {
    std::vector<int> taken;
    for (int slot = TakeSlot(); slot != 0; slot = TakeSlot()) {
        EXPECT_EQ(Slot(slot).driver, -1);
        EXPECT_EQ(Slot(slot).driverHandle, kReservedHandle);
        taken.push_back(slot);
    }
    EXPECT_EQ(taken.size() + 1, 79u);  // one slot is the fixture's
    // The fixture holds slot 1, so taken starts at 2 and taken[3] is slot 5. With every other slot
    // in use, the next call must find exactly this gap.
    ClearSlot(taken[3]);
    EXPECT_EQ(TakeSlot(), taken[3]);
}

TEST_F(DriverTableTest, TwentyFiveDriverEntries) {
    int reserved = 1;  // the fixture's
    while (ReserveDriver() >= 0) {
        ++reserved;
    }
    EXPECT_EQ(reserved, kDriverCount);
}

}  // namespace
}  // namespace krlib
