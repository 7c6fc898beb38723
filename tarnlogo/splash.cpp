// The startup state, the dialog procedures, the logo's window procedure and the waiting
// loop of the startup screen.
#include "tarnlogo/splash.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/clock.h"
#include "tarnlogo/logo.h"
#include "tarnlogo/resources.h"
#include "tarnlogo/splash_texts.h"

namespace tarnlogo {

namespace {

// A plain static: the library can be unloaded (dlclose), and a heap object would be left
// behind.
std::recursive_mutex& SplashMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

using Lock = std::lock_guard<std::recursive_mutex>;

StartupState state;

void CopyStartupText(const char* text) {
    state.startupText.fill('\0');
    if (text != nullptr) {
        size_t length = strnlen(text, state.startupText.size() - 1);
        std::memcpy(state.startupText.data(), text, length);
    }
}

bool IsDismissal(uint16_t message) {
    switch (message) {
        case platform::kWmKeyDown:
        case platform::kWmChar:
        case platform::kWmSysChar:
        case platform::kWmCommand:
        case platform::kWmSysCommand:
        case platform::kWmLButtonDown:
            return true;
        default:
            return false;
    }
}

void RestoreCursor() {
    if (state.cursorCaptured) {
        platform::SetCursor(state.savedCursor);
        platform::ReleaseCapture();
        state.cursorCaptured = false;
    }
}

// Waits for the end of the startup screen (inputDelay: keys and clicks before it do not
// count), then removes it. Without a screen only the clean-up of step 2 runs, which
// finds nothing to do after a complete removal.
//   1. while the screen is up, before its deadline and not dismissed: dispatch every
//      waiting message; from the input delay on, give the cursor back and let keys and
//      clicks dismiss; with an empty queue wait on it until the deadline;
//   2. cursor and capture back, owner enabled, screen destroyed, procedure dropped.
void WaitAndRemove(uint32_t inputDelay) {
    bool dismissed = false;
    while (state.startupWindow != 0 && !dismissed) {
        uint32_t elapsed = platform::TickCount() - state.startTime;
        if (elapsed >= state.displayTime) {
            break;
        }
        platform::Msg message;
        if (!platform::PeekMessage(&message, true)) {
            platform::WaitMessage(state.displayTime - elapsed);
            continue;
        }
        platform::TranslateMessage(message);
        platform::DispatchMessage(message);
        if (platform::TickCount() - state.startTime >= inputDelay) {
            RestoreCursor();
            if (IsDismissal(message.message)) {
                dismissed = true;
            }
        }
    }
    RestoreCursor();
    if (state.ownerWindow != 0 && platform::IsWindow(state.ownerWindow)) {
        platform::EnableWindow(state.ownerWindow, true);
    }
    // Forgotten once enabled, so that a later removal without a screen cannot enable a
    // window the host has disabled for its own reasons.
    state.ownerWindow = 0;
    if (state.startupWindow != 0) {
        KRHWND window = state.startupWindow;
        state.startupWindow = 0;
        platform::DestroyWindow(window);
    }
    state.startupProc = nullptr;
}

platform::WindowProc OldProcedure(KRHWND window) {
    if (!platform::HasProp(window, kOldProcHi)) {
        return nullptr;
    }
    return reinterpret_cast<platform::WindowProc>(platform::GetProp(window, kOldProcHi));
}

void PaintLogo(KRHWND window) {
    platform::PaintStruct paint;
    KRHDC dc = platform::BeginPaint(window, &paint);
    if ((platform::GetWindowStyle(window) & 0x0001) != 0) {
        KRHDC memory = platform::CreateCompatibleDC(dc);
        platform::KRHBITMAP bitmap = LoadBitmapResource(kLogoBitmap);
        if (memory != 0 && bitmap != 0) {
            platform::KRHBITMAP previous = platform::SelectBitmap(memory, bitmap);
            platform::SetStretchBltMode(dc, platform::kColorOnColor);
            platform::Rect client = platform::GetClientRect(window);
            if (client.width() < kLogoWidth || client.height() < kLogoHeight) {
                platform::StretchBlt(dc, 0, 0, client.width(), client.height(), memory, 0, 0,
                                     kLogoWidth, kLogoHeight, platform::kSrcCopy);
            } else {
                platform::BitBlt(dc, 0, 0, kLogoWidth, kLogoHeight, memory, 0, 0,
                                 platform::kSrcCopy);
            }
            platform::SelectBitmap(memory, previous);
        }
        if (bitmap != 0) {
            platform::DeleteObject(bitmap);
        }
        if (memory != 0) {
            platform::DeleteDC(memory);
        }
    }
    // Style bit 0 clear asks for the "LOGO" metafile, which this library does not carry
    // (HasResource answers no): such a control stays as BeginPaint left it.
    platform::EndPaint(window, &paint);
}

}  // namespace

StartupState CurrentStartupState() {
    Lock lock(SplashMutex());
    return state;
}

void ResetStartupState() {
    Lock lock(SplashMutex());
    state = StartupState{};
}

void CentreDialog(KRHWND dialog) {
    Lock lock(SplashMutex());
    platform::Rect window = platform::GetWindowRect(dialog);
    int32_t w = window.width();
    int32_t h = window.height();
    KRHWND parent = platform::GetParent(dialog);
    platform::Rect client = platform::GetClientRect(parent);  // empty without a parent
    int32_t x = 0;
    int32_t y = 0;
    if (client.width() < w || client.height() < h) {
        x = (platform::GetSystemMetrics(platform::kSmCxScreen) - w) / 2;
        y = (platform::GetSystemMetrics(platform::kSmCyScreen) - h) / 3;
    } else {
        platform::Point point =
            platform::ClientToScreen(parent, {(client.width() - w) / 2, (client.height() - h) / 2});
        x = point.x;
        y = point.y;
    }
    x = (x + 4) & ~7;
    platform::SetWindowPos(dialog, x, y, 0, 0,
                           platform::kSwpNoSize | platform::kSwpNoZOrder | platform::kSwpNoRedraw);
}

void FillDialog(KRHWND dialog) {
    Lock lock(SplashMutex());
    SplashTexts texts = CurrentSplashTexts();
    platform::SetDlgItemText(dialog, kIdName, texts.name.c_str());
    platform::SetDlgItemText(
        dialog, kIdVersion,
        state.startupText[0] != '\0' ? state.startupText.data() : texts.version.c_str());
    platform::SetDlgItemText(dialog, kIdNotice, texts.notice.c_str());
    SubclassLogoControl(dialog, platform::GetDlgItem(dialog, kIdLogo));
}

bool SubclassLogoControl(KRHWND dialog, KRHWND control) {
    Lock lock(SplashMutex());
    if (dialog == 0 || control == 0) {
        return false;
    }
    platform::WindowProc previous = platform::GetWindowProc(control);
    if (previous == &BitmapWndProc) {
        return true;  // a second subclassing would make the procedure call itself
    }
    auto value = reinterpret_cast<intptr_t>(previous);
    if (!platform::SetProp(control, kOldProcHi, value)) {
        return false;
    }
    if (!platform::SetProp(control, kOldProcLo, value)) {
        platform::RemoveProp(control, kOldProcHi);
        return false;
    }
    platform::SetWindowProc(control, &BitmapWndProc);
    return true;
}

int32_t BitmapWndProc(KRHWND window, uint16_t message, uint16_t wParam, intptr_t lParam) noexcept {
    try {
        Lock lock(SplashMutex());
        if (message == platform::kWmPaint) {
            PaintLogo(window);
            return 1;
        }
        platform::WindowProc previous = OldProcedure(window);
        if (message == platform::kWmDestroy) {
            platform::RemoveProp(window, kOldProcHi);
            platform::RemoveProp(window, kOldProcLo);
        }
        if (previous != nullptr) {
            return platform::CallWindowProc(previous, window, message, wParam, lParam);
        }
        return platform::DefWindowProc(window, message, wParam, lParam);
    } catch (...) {
        return 0;
    }
}

int16_t SplashWithButton(KRHWND dialog, uint16_t message, uint16_t wParam, intptr_t) noexcept {
    try {
        Lock lock(SplashMutex());
        if (message == platform::kWmInitDialog) {
            CentreDialog(dialog);
            FillDialog(dialog);
            return 1;
        }
        if (message == platform::kWmCommand &&
            (wParam == platform::kIdOk || wParam == platform::kIdCancel)) {
            platform::EndDialog(dialog, 1);
            return 1;
        }
        return 0;
    } catch (...) {
        return 0;
    }
}

int16_t SplashWithTimer(KRHWND dialog, uint16_t message, uint16_t, intptr_t) noexcept {
    try {
        Lock lock(SplashMutex());
        if (message == platform::kWmInitDialog) {
            CentreDialog(dialog);
            FillDialog(dialog);
            platform::ShowWindow(platform::GetDlgItem(dialog, kIdOkButton), false);
            return 0;
        }
        if (message == platform::kWmClose) {
            platform::DestroyWindow(dialog);
            if (state.startupWindow == dialog) {
                state.startupWindow = 0;
            }
            return 1;
        }
        return 0;
    } catch (...) {
        return 0;
    }
}

void ShowStartupScreen(KRHWND owner, uint32_t displayTime, const char* text) {
    Lock lock(SplashMutex());
    CopyStartupText(text);
    if (state.startupWindow != 0) {
        return;
    }
    state.ownerWindow = owner;
    if (platform::IsWindow(owner)) {
        platform::EnableWindow(owner, false);
    }
    if (state.startupProc == nullptr) {
        state.startupProc = &SplashWithTimer;
    }
    // A handle that is no window of the model (a host's own toolkit window, say) leaves the
    // screen without a parent, centred on the screen, instead of without a screen.
    KRHWND parent = platform::IsWindow(owner) ? owner : 0;
    KRHWND window = platform::CreateDialogIndirect(*FindDialogResource(kStartupDialog), parent,
                                                   state.startupProc);
    if (window == 0) {
        // No screen: the owner is given back at once rather than at the next removal.
        if (platform::IsWindow(owner)) {
            platform::EnableWindow(owner, true);
        }
        state.ownerWindow = 0;
        return;
    }
    state.startupWindow = window;
    platform::ShowWindow(window, true);
    platform::UpdateWindow(window);
    platform::SetCapture(window);
    state.savedCursor = platform::SetCursor(platform::LoadCursor(platform::kIdcWait));
    state.cursorCaptured = true;
    state.startTime = platform::TickCount();
    state.displayTime = displayTime;
}

void RemoveStartupScreen() {
    Lock lock(SplashMutex());
    WaitAndRemove(0);
}

int16_t RunSplashScreen(KRHWND owner, uint32_t inputDelay, uint32_t displayTime, const char* text) {
    Lock lock(SplashMutex());
    CopyStartupText(text);
    if (inputDelay != 0 || displayTime != 0) {
        ShowStartupScreen(owner, displayTime, text);
        WaitAndRemove(inputDelay);
        return 1;
    }
    platform::DialogBoxIndirect(*FindDialogResource(kAboutDialog),
                                platform::IsWindow(owner) ? owner : 0, &SplashWithButton);
    return 1;
}

}  // namespace tarnlogo
