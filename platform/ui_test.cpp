// Tests of the headless host (default buttons, what it records and prints, the key queue)
// and of switching hosts.
#include "platform/ui.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"

namespace platform {
namespace {

// One host answers every row, so the table also checks that no answer depends on an earlier box. A
// default button that the set of buttons lacks falls back to the first: the two yes/no rows give
// kIdNo for the second button and kIdYes for the third.
TEST(UiTest, MessageBoxAnswersDefaultButton) {
    struct Case {
        uint16_t flags;
        int16_t expected;
    };

    const Case cases[] = {
        {kMbOk, kIdOk},
        {kMbOk | kMbIconExclamation, kIdOk},
        {kMbOk | kMbDefButton2, kIdOk},  // one button only
        {kMbOkCancel, kIdOk},
        {kMbOkCancel | kMbDefButton2, kIdCancel},
        {kMbYesNo, kIdYes},
        {kMbYesNo | kMbIconExclamation | kMbDefButton2, kIdNo},
        {0x0003, kIdYes},              // yes/no/cancel
        {0x0003 | 0x0200, kIdCancel},  // ... third button
        {0x0002 | 0x0100, 4},          // abort/retry/ignore: retry
        {0x0005, 4},                   // retry/cancel: retry
        {kMbYesNo | 0x0200, kIdYes},   // no third button: the first
    };
    HeadlessUiHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // The host writes each box to stderr. Capturing and dropping that text keeps the test log
        // clean, and the text itself is checked in the next test.
        testing::internal::CaptureStderr();
        EXPECT_EQ(host.MessageBox(0, "t", "c", c.flags), c.expected);
        testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(host.messageBoxCount, static_cast<int>(std::size(cases)));
}

// Two encodings are in play: the host must record the caller's ANSI bytes unchanged but print them
// as UTF-8, so the umlaut is compared once in each form.
TEST(UiTest, MessageBoxRecordsAndWritesUtf8) {
    HeadlessUiHost host;
    std::string text = Utf8ToAnsi("Ungültiger Wert");
    testing::internal::CaptureStderr();
    host.MessageBox(0, text.c_str(), "ASSERTION FAILURE", kMbOk | kMbIconExclamation);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ASSERTION FAILURE: Ungültiger Wert\n");
    EXPECT_EQ(host.lastMessageText, text);
    EXPECT_EQ(host.lastMessageCaption, "ASSERTION FAILURE");
    EXPECT_EQ(host.messageBoxCount, 1);

    // Null text and caption count as empty strings. The box is still printed, leaving only the
    // separator and the line end, and it is still counted.
    testing::internal::CaptureStderr();
    host.MessageBox(0, nullptr, nullptr, kMbOk);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), ": \n");
    EXPECT_EQ(host.lastMessageText, "");
    EXPECT_EQ(host.messageBoxCount, 2);
}

TEST(UiTest, BeepHelpAndActiveWindow) {
    HeadlessUiHost host;
    host.MessageBeep(0);
    host.MessageBeep(0x30);
    EXPECT_EQ(host.beepCount, 2);
    EXPECT_TRUE(host.WinHelp(0, "KR.HLP", 1, 10041));
    EXPECT_EQ(host.lastHelpFile, "KR.HLP");
    EXPECT_EQ(host.lastHelpCommand, 1);
    EXPECT_EQ(host.lastHelpData, 10041u);
    EXPECT_EQ(host.ActiveWindow(), 0);
}

// One PushKey queues two messages, a press and then a release, so two keys give four messages
// before the queue is empty again.
TEST(UiTest, KeyQueueGivesDownThenUpInOrder) {
    HeadlessUiHost host;
    KeyMessage message{};
    EXPECT_FALSE(host.TakeKeyMessage(&message));
    host.PushKey(kVkEscape);
    host.PushKey(kVkDown);

    struct Expected {
        uint16_t key;
        bool down;
    };

    const Expected expected[] = {
        {kVkEscape, true}, {kVkEscape, false}, {kVkDown, true}, {kVkDown, false}};
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.key);
        ASSERT_TRUE(host.TakeKeyMessage(&message));
        EXPECT_EQ(message.virtualKey, e.key);
        EXPECT_EQ(message.down, e.down);
    }
    EXPECT_FALSE(host.TakeKeyMessage(&message));
}

TEST(UiTest, SignalledEscapeComesFirstAndOnce) {
    // The default host is shared by the whole process, so keys left by earlier tests are drained
    // first; otherwise they would mix with the expected order.
    HeadlessUiHost& host = DefaultUiHost();
    KeyMessage message{};
    while (host.TakeKeyMessage(&message)) {
    }
    host.PushKey(kVkDown);
    // The signal is a flag rather than a count: two calls before a read give one press and
    // release. It also overtakes the kVkDown pushed before it.
    SignalEscapeKey();
    SignalEscapeKey();
    HeadlessUiHost other;  // only the default host takes the signal
    EXPECT_FALSE(other.TakeKeyMessage(&message));
    const KeyMessage expected[] = {
        {kVkEscape, true}, {kVkEscape, false}, {kVkDown, true}, {kVkDown, false}};
    for (const KeyMessage& e : expected) {
        SCOPED_TRACE(e.virtualKey);
        ASSERT_TRUE(host.TakeKeyMessage(&message));
        EXPECT_EQ(message.virtualKey, e.virtualKey);
        EXPECT_EQ(message.down, e.down);
    }
    EXPECT_FALSE(host.TakeKeyMessage(&message));
}

// Its answers differ from the headless host's on purpose: kIdNo where the default for kMbYesNo is
// kIdYes, and window 7 instead of 0. The test can thus tell which host replied.
class ScriptedHost : public UiHost {
public:
    int16_t MessageBox(KRHWND, const char*, const char*, uint16_t) override { return kIdNo; }

    void MessageBeep(uint16_t) override {}

    bool WinHelp(KRHWND, const char*, uint16_t, uint32_t) override { return false; }

    KRHWND ActiveWindow() override { return 7; }

    bool TakeKeyMessage(KeyMessage*) override { return false; }
};

TEST(UiTest, SetUiHostSwitchesAndRestores) {
    EXPECT_EQ(&CurrentUiHost(), &DefaultUiHost());
    ScriptedHost scripted;
    UiHost* previous = SetUiHost(&scripted);
    EXPECT_EQ(previous, &DefaultUiHost());
    EXPECT_EQ(&CurrentUiHost(), &scripted);
    EXPECT_EQ(CurrentUiHost().MessageBox(0, "x", "y", kMbYesNo), kIdNo);
    EXPECT_EQ(CurrentUiHost().ActiveWindow(), 7);
    // Null puts the default host back. This has to happen before scripted goes out of scope, or
    // the current host would point at a dead object.
    EXPECT_EQ(SetUiHost(nullptr), &scripted);
    EXPECT_EQ(&CurrentUiHost(), &DefaultUiHost());
}

}  // namespace
}  // namespace platform
