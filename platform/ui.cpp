// The headless window services: message boxes answered with their default button and
// written to standard error, counted beeps, recorded help requests and an injectable
// key queue; and the process-wide switch to another host.
#include "platform/ui.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

#include "platform/codepage.h"

namespace platform {

namespace {

// Button sets and default-button flags beyond the ones the libraries name.
constexpr uint16_t kMbTypeMask = 0x000F;
constexpr uint16_t kMbAbortRetryIgnore = 0x0002;
constexpr uint16_t kMbYesNoCancel = 0x0003;
constexpr uint16_t kMbRetryCancel = 0x0005;
constexpr uint16_t kMbDefButtonMask = 0x0F00;
constexpr uint16_t kMbDefButton3 = 0x0200;
constexpr int16_t kIdAbort = 3;
constexpr int16_t kIdRetry = 4;
constexpr int16_t kIdIgnore = 5;

// The button a message box of these flags answers when nobody presses one: the button the
// default-button flag names, or the first when the box has fewer buttons.
int16_t DefaultButton(uint16_t flags) {
    int position = 0;
    switch (flags & kMbDefButtonMask) {
        case kMbDefButton2:
            position = 1;
            break;
        case kMbDefButton3:
            position = 2;
            break;
        default:
            break;
    }
    auto pick = [position](std::initializer_list<int16_t> buttons) {
        size_t at = static_cast<size_t>(position) < buttons.size() ? position : 0;
        return *(buttons.begin() + at);
    };
    switch (flags & kMbTypeMask) {
        case kMbOkCancel:
            return pick({kIdOk, kIdCancel});
        case kMbAbortRetryIgnore:
            return pick({kIdAbort, kIdRetry, kIdIgnore});
        case kMbYesNoCancel:
            return pick({kIdYes, kIdNo, kIdCancel});
        case kMbYesNo:
            return pick({kIdYes, kIdNo});
        case kMbRetryCancel:
            return pick({kIdRetry, kIdCancel});
        default:
            return kIdOk;
    }
}

std::atomic<UiHost*> installedHost{nullptr};

// Set from a signal handler, so it must be lock-free.
std::atomic<bool> escapeSignalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

struct HeadlessUiHost::Queue {
    std::mutex mutex;
    std::deque<KeyMessage> messages;
};

UiHost::~UiHost() = default;

HeadlessUiHost::HeadlessUiHost() : keys_(std::make_shared<Queue>()) {}

int16_t HeadlessUiHost::MessageBox(KRHWND, const char* text, const char* caption, uint16_t flags) {
    lastMessageText = text != nullptr ? text : "";
    lastMessageCaption = caption != nullptr ? caption : "";
    ++messageBoxCount;
    std::string line = AnsiToUtf8(lastMessageCaption) + ": " + AnsiToUtf8(lastMessageText) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    return DefaultButton(flags);
}

void HeadlessUiHost::MessageBeep(uint16_t) {
    ++beepCount;
}

bool HeadlessUiHost::WinHelp(KRHWND, const char* file, uint16_t command, uint32_t data) {
    lastHelpFile = file != nullptr ? file : "";
    lastHelpCommand = command;
    lastHelpData = data;
    return true;
}

bool HeadlessUiHost::TakeKeyMessage(KeyMessage* message) {
    std::lock_guard lock(keys_->mutex);
    if (this == &DefaultUiHost() && escapeSignalled.exchange(false)) {
        keys_->messages.push_front({kVkEscape, false});
        keys_->messages.push_front({kVkEscape, true});
    }
    if (keys_->messages.empty()) {
        return false;
    }
    if (message != nullptr) {
        *message = keys_->messages.front();
    }
    keys_->messages.pop_front();
    return true;
}

void HeadlessUiHost::PushKey(uint16_t virtualKey) {
    std::lock_guard lock(keys_->mutex);
    keys_->messages.push_back({virtualKey, true});
    keys_->messages.push_back({virtualKey, false});
}

HeadlessUiHost& DefaultUiHost() {
    // Never destroyed: libraries may still report through it while the process ends.
    static HeadlessUiHost* host = new HeadlessUiHost();
    return *host;
}

void SignalEscapeKey() noexcept {
    escapeSignalled.store(true);
}

UiHost& CurrentUiHost() {
    UiHost* host = installedHost.load();
    return host != nullptr ? *host : DefaultUiHost();
}

UiHost* SetUiHost(UiHost* host) {
    UiHost* previous = installedHost.exchange(host);
    return previous != nullptr ? previous : &DefaultUiHost();
}

}  // namespace platform
