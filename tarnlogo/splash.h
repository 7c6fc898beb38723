// The startup screen and the about box on the platform's window model.
//
// The startup screen's life, with the one startup state all callers share:
//
//   none ──ShowStartupScreen──► up: owner disabled, mouse captured, wait cursor
//    ▲                            │  (input delay passed: cursor back, capture released)
//    │                            ▼
//    └── removal (display time over, or a key or click after the input delay; or the
//        screen's WM_CLOSE): cursor back, capture released, owner enabled, screen destroyed
//
// RemoveStartupScreen and the timed RunSplashScreen wait on the model's queue with a
// timeout until the deadline, dispatching what comes (so the host's windows keep painting).
// Times are tick counts compared as unsigned 32-bit differences, so a wrap of the tick
// count in between changes nothing.
//
// Every function takes the library's own recursive lock; the procedures are also called by
// the model from the host's message loop.
#pragma once

#include <array>
#include <cstdint>

#include "platform/ui.h"

namespace tarnlogo {

// The startup state (one startup screen at a time for all callers).
struct StartupState {
    std::array<char, 128> startupText{};  // at most 127 characters and a terminator
    KRHWND startupWindow = 0;
    KRHWND ownerWindow = 0;                      // disabled while the screen is up
    platform::DialogProc startupProc = nullptr;  // the startup screen's dialog procedure
    bool cursorCaptured = false;
    uint16_t savedCursor = 0;
    uint32_t startTime = 0;
    uint32_t displayTime = 0;
};

// A copy of the state (tests), and its reset to "nothing shown".
StartupState CurrentStartupState();
void ResetStartupState();

// Window property names of a subclassed logo control: "Hi" holds the whole previous
// window procedure (and marks that there is one), "Lo" is stored after it and removed
// with it.
constexpr const char* kOldProcHi = "ZDLogoOldWndProcHi";
constexpr const char* kOldProcLo = "ZDLogoOldWndProcLo";

void ShowStartupScreen(KRHWND owner, uint32_t displayTime, const char* text);
void RemoveStartupScreen();
int16_t RunSplashScreen(KRHWND owner, uint32_t inputDelay, uint32_t displayTime, const char* text);

// The procedures (installed in the model, so they never throw).
int16_t SplashWithButton(KRHWND dialog,
                         uint16_t message,
                         uint16_t wParam,
                         intptr_t lParam) noexcept;
int16_t SplashWithTimer(KRHWND dialog, uint16_t message, uint16_t wParam, intptr_t lParam) noexcept;
int32_t BitmapWndProc(KRHWND window, uint16_t message, uint16_t wParam, intptr_t lParam) noexcept;

// The steps the procedures share.
void CentreDialog(KRHWND dialog);
void FillDialog(KRHWND dialog);
// Installs BitmapWndProc on control, keeping the previous procedure in the properties;
// false (nothing changed) when either handle is 0 or a property cannot be stored. A control
// that already has BitmapWndProc is left as it is (true).
bool SubclassLogoControl(KRHWND dialog, KRHWND control);

}  // namespace tarnlogo
