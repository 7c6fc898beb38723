// The cancel check over the platform's keyboard queue.
#include "krdbf/cancel_check.h"

#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "platform/ui.h"

namespace krdbf {

namespace {

constexpr uint16_t kVkUp = 0x26;
constexpr uint16_t kVkDown = 0x28;

}  // namespace

void CheckCancel() {
    platform::UiHost& host = platform::CurrentUiHost();
    bool cancel = false;
    platform::KeyMessage message{};
    // The loop goes on after Escape, because a key left in the queue would be met by the next
    // check: Escape followed by "B" still beeps for "B" before the raise.
    while (host.TakeKeyMessage(&message)) {
        // Releases are skipped, so a key beeps for its press alone.
        if (!message.down) {
            continue;
        }
        if (message.virtualKey == platform::kVkEscape) {
            cancel = true;
        } else if (message.virtualKey != kVkUp && message.virtualKey != kVkDown) {
            host.MessageBeep(0);
        }
    }
    if (cancel) {
        RaiseErrorId(kMsgCancelled);
    }
}

}  // namespace krdbf
