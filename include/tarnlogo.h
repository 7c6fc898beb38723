/* TARNLOGO: the host application's startup screen and about box with the logo. */
#ifndef TARNLOGO_H
#define TARNLOGO_H

#include "kr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma GCC visibility push(default)

/* Shows the modeless startup screen over owner (disabled meanwhile); text, cut to 127
   characters, replaces the version line when not empty. A second call while one is up only
   replaces the stored text. (width chosen: times uint32_t, compared unsigned) */
void SHOWSTARTUPSCREEN(KRHWND owner, uint32_t displayTime, const char* text);
/* Waits until displayTime has passed since the screen was shown or a key or click arrives,
   then removes it; without a screen it does nothing. */
void REMOVESTARTUPSCREEN(void);
/* Shows and removes the startup screen in one call (keys and clicks ignored for inputDelay
   ms); with both times 0 shows the modal about box. Always 1. (width chosen: int16_t) */
int16_t RUNSPLASHSCREEN(KRHWND owner, uint32_t inputDelay, uint32_t displayTime, const char* text);
/* Dialog procedure of the about box: 1 for initialisation and for OK or Cancel, else 0. */
int16_t SPLASHWITHBUTTON(KRHWND dialog, uint16_t message, uint16_t wParam, intptr_t lParam);
/* Dialog procedure of the startup screen: 1 for the close message, else 0. */
int16_t SPLASHWITHTIMER(KRHWND dialog, uint16_t message, uint16_t wParam, intptr_t lParam);
/* Window procedure of the logo control: 1 for paint; else the result of the previous (or the
   default) window procedure. */
int32_t BITMAPWNDPROC(KRHWND window, uint16_t message, uint16_t wParam, intptr_t lParam);
/* Library exit procedure: returns 1. */
int16_t WEP(int16_t code);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif /* TARNLOGO_H */
