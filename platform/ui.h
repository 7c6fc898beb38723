// The window services the libraries use: message boxes, beeps, help requests, the active
// window and the keyboard queue polled for Escape. All go through a UiHost; the default host
// is headless (a message box writes its caption and text to standard error and returns its
// default button). Tests install a scripted host or read what the default host recorded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kr_types.h"
#include "platform/export.h"

namespace platform {

// MessageBox flags and results (Windows values).
constexpr uint16_t kMbOk = 0x0000;
constexpr uint16_t kMbOkCancel = 0x0001;
constexpr uint16_t kMbYesNo = 0x0004;
constexpr uint16_t kMbIconExclamation = 0x0030;
constexpr uint16_t kMbDefButton2 = 0x0100;
constexpr int16_t kIdOk = 1;
constexpr int16_t kIdCancel = 2;
constexpr int16_t kIdYes = 6;
constexpr int16_t kIdNo = 7;

// Virtual keys the libraries look at.
constexpr uint16_t kVkEscape = 0x1B;
constexpr uint16_t kVkUp = 0x26;
constexpr uint16_t kVkDown = 0x28;

struct KeyMessage {
    uint16_t virtualKey;
    bool down;  // key-down (true) or key-up
};

class KR_PLATFORM_API UiHost {
public:
    virtual ~UiHost();
    // Texts are 1252. Returns the button pressed.
    virtual int16_t MessageBox(KRHWND owner,
                               const char* text,
                               const char* caption,
                               uint16_t flags) = 0;
    virtual void MessageBeep(uint16_t type) = 0;
    // WinHelp: file, command and data as asked; true when accepted.
    virtual bool WinHelp(KRHWND window, const char* file, uint16_t command, uint32_t data) = 0;
    virtual KRHWND ActiveWindow() = 0;
    // PeekMessage(PM_REMOVE) over the key-down/key-up range: the next pending key message.
    virtual bool TakeKeyMessage(KeyMessage* message) = 0;
};

// The headless default: records everything, answers with the default button, keeps an
// injectable key queue (empty until a test or the shell's Ctrl-C pushes a key).
class KR_PLATFORM_API HeadlessUiHost : public UiHost {
public:
    HeadlessUiHost();
    int16_t MessageBox(KRHWND owner,
                       const char* text,
                       const char* caption,
                       uint16_t flags) override;
    void MessageBeep(uint16_t type) override;
    bool WinHelp(KRHWND window, const char* file, uint16_t command, uint32_t data) override;

    KRHWND ActiveWindow() override { return 0; }

    bool TakeKeyMessage(KeyMessage* message) override;

    void PushKey(uint16_t virtualKey);  // queues a key-down and a key-up
    std::string lastMessageText;        // 1252
    std::string lastMessageCaption;
    int messageBoxCount = 0;
    int beepCount = 0;
    std::string lastHelpFile;
    uint16_t lastHelpCommand = 0;
    uint32_t lastHelpData = 0;

private:
    struct Queue;
    std::shared_ptr<Queue> keys_;
};

// The current host (initially a process-wide HeadlessUiHost), and its replacement; SetUiHost
// returns the previous one. The caller keeps ownership of what it installs.
KR_PLATFORM_API UiHost& CurrentUiHost();
KR_PLATFORM_API UiHost* SetUiHost(UiHost* host);  // nullptr restores the default
KR_PLATFORM_API HeadlessUiHost& DefaultUiHost();

// For a SIGINT handler (async-signal-safe, no allocation, no lock): the default host's next
// TakeKeyMessage delivers an Escape key-down and key-up before anything queued. Several
// signals before that give one Escape.
KR_PLATFORM_API void SignalEscapeKey() noexcept;

}  // namespace platform
