// The splash texts: the application name (control 108), the version text (110) and the
// notice text (113) of both dialogs. They come from section [Splash] (keys Name, Version,
// Notice) of TARNLOGO.INI, taken from the library's own folder when a file of that name
// (any case) is there, else from the Windows directory; a missing file or key gives the
// built-in default. Each text is at most 127 characters (1252 bytes), like the startup text.
#pragma once

#include <string>

namespace tarnlogo {

struct SplashTexts {
    std::string name;
    std::string version;
    std::string notice;
};

constexpr size_t kMaxSplashText = 127;

// The built-in texts.
SplashTexts DefaultSplashTexts();
// The texts as read from the profile at hostPath ("" or a missing file: the defaults).
SplashTexts ReadSplashTexts(const std::string& hostPath);
// The profile the library reads: TARNLOGO.INI in libraryFolder when present, else the one
// in the Windows directory.
std::string SplashProfilePath(const std::string& libraryFolder);

// The texts in use: read once, at the library's first use, from the profile beside the
// library that holds this code; SetSplashTexts replaces them (tests).
SplashTexts CurrentSplashTexts();
void SetSplashTexts(const SplashTexts& texts);

}  // namespace tarnlogo
