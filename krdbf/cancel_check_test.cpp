// The cancel check: Escape cancels, arrows are dropped, other keys beep, the queue empties.
#include "krdbf/cancel_check.h"

#include <gtest/gtest.h>

#include "krdbf/driver_error_testing.h"
#include "krdbf/messages.h"
#include "platform/ui.h"

namespace krdbf {
namespace {

TEST(CancelCheckTest, EscapeCancelsArrowsAreDroppedOtherKeysBeep) {
    platform::HeadlessUiHost host;
    platform::SetUiHost(&host);
    EXPECT_EQ(testing::RaisedBy(CheckCancel), 0);  // nothing pressed

    host.PushKey(0x26);  // up
    host.PushKey(0x41);  // "A"
    EXPECT_EQ(testing::RaisedBy(CheckCancel), 0);
    EXPECT_EQ(host.beepCount, 1);

    host.PushKey(0x28);  // down
    host.PushKey(platform::kVkEscape);
    host.PushKey(0x42);  // after Escape, still taken from the queue
    EXPECT_EQ(testing::RaisedBy(CheckCancel), kMsgCancelled);
    EXPECT_EQ(host.beepCount, 2);
    EXPECT_EQ(testing::RaisedBy(CheckCancel), 0);  // the queue was emptied

    platform::SetUiHost(nullptr);
    platform::SignalEscapeKey();  // the shell's Ctrl-C reaches the default host
    EXPECT_EQ(testing::RaisedBy(CheckCancel), kMsgCancelled);
    EXPECT_EQ(testing::RaisedBy(CheckCancel), 0);
}

}  // namespace
}  // namespace krdbf
