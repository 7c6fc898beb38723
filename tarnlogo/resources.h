// The library's resources: the two dialog templates ("AboutBoxButton", the modal about box,
// and "AboutBoxButton2", the modeless startup screen) and the logo bitmap "LOGO_COLOR".
// The library carries no "LOGO" metafile. Names are found without regard to case.
#pragma once

#include "platform/ui.h"

namespace tarnlogo {

// Control ids of both dialogs.
constexpr uint16_t kIdName = 108;
constexpr uint16_t kIdLogo = 109;
constexpr uint16_t kIdVersion = 110;
constexpr uint16_t kIdNotice = 113;
constexpr uint16_t kIdOkButton = 1;

constexpr const char* kAboutDialog = "AboutBoxButton";
constexpr const char* kStartupDialog = "AboutBoxButton2";
constexpr const char* kLogoBitmap = "LOGO_COLOR";

// The template of a dialog resource; null for a name the library does not carry.
const platform::DialogTemplate* FindDialogResource(const char* name);
// LoadBitmap: a new bitmap of the named resource (the caller deletes it); 0 when absent.
platform::KRHBITMAP LoadBitmapResource(const char* name);
// FindResource: whether a resource of that name and type is carried (only the logo bitmap).
bool HasResource(const char* name, const char* type);

}  // namespace tarnlogo
