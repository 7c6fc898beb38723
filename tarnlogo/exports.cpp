// The C exports of libtarnlogo.so (declared without noexcept by the C header): each
// forwards to the splash core and lets nothing
// escape (the core's procedures already catch; the wrappers catch what the waiting and
// showing might throw, such as a failed allocation).
#include "tarnlogo.h"
#include "tarnlogo/splash.h"

extern "C" {

void SHOWSTARTUPSCREEN(KRHWND owner, uint32_t displayTime, const char* text) {
    try {
        tarnlogo::ShowStartupScreen(owner, displayTime, text);
    } catch (...) {
    }
}

void REMOVESTARTUPSCREEN(void) {
    try {
        tarnlogo::RemoveStartupScreen();
    } catch (...) {
    }
}

int16_t RUNSPLASHSCREEN(KRHWND owner, uint32_t inputDelay, uint32_t displayTime, const char* text) {
    try {
        return tarnlogo::RunSplashScreen(owner, inputDelay, displayTime, text);
    } catch (...) {
        return 1;
    }
}

int16_t SPLASHWITHBUTTON(KRHWND dialog, uint16_t message, uint16_t wParam, intptr_t lParam) {
    return tarnlogo::SplashWithButton(dialog, message, wParam, lParam);
}

int16_t SPLASHWITHTIMER(KRHWND dialog, uint16_t message, uint16_t wParam, intptr_t lParam) {
    return tarnlogo::SplashWithTimer(dialog, message, wParam, lParam);
}

int32_t BITMAPWNDPROC(KRHWND window, uint16_t message, uint16_t wParam, intptr_t lParam) {
    return tarnlogo::BitmapWndProc(window, message, wParam, lParam);
}

int16_t WEP(int16_t) {
    return 1;
}

}  // extern "C"
