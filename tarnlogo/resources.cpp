// The dialog templates in dialog units (2 pixels each way, so the about box's logo box of
// 148 x 156 units holds the 296 x 312 logo exactly) and the logo bitmap.
//
//   about box (301 x 184, popup with dialog frame)   startup screen (303 x 184, popup, border)
//   +--------------+--------------------+            the same, one unit wider, the OK button
//   | 109 logo     | 108 name           |            hidden
//   | (group box)  | 110 version line   |
//   |              |            [ OK 1 ]|
//   +--------------+--------------------+
//   | 113 notice line                   |
//   +-----------------------------------+
#include "tarnlogo/resources.h"

#include <string>

#include "platform/codepage.h"
#include "tarnlogo/logo.h"

namespace tarnlogo {

namespace {

using platform::ControlTemplate;
using platform::DialogTemplate;
using platform::WindowClass;

constexpr ControlTemplate kAboutControls[] = {
    {WindowClass::Button, kIdLogo, "", platform::kBsGroupBox, 3, 2, 148, 156},
    {WindowClass::Static, kIdName, "", platform::kSsCenter, 158, 12, 138, 20},
    {WindowClass::Static, kIdVersion, "", platform::kSsCenter, 158, 40, 138, 88},
    {WindowClass::Button, kIdOkButton, "OK", platform::kBsDefPushButton | platform::kWsTabStop, 197,
     138, 60, 16},
    {WindowClass::Static, kIdNotice, "", platform::kSsCenter, 3, 164, 295, 16},
};

constexpr ControlTemplate kStartupControls[] = {
    {WindowClass::Button, kIdLogo, "", platform::kBsGroupBox, 3, 2, 148, 156},
    {WindowClass::Static, kIdName, "", platform::kSsCenter, 159, 12, 139, 20},
    {WindowClass::Static, kIdVersion, "", platform::kSsCenter, 159, 40, 139, 88},
    {WindowClass::Button, kIdOkButton, "OK", platform::kBsDefPushButton | platform::kWsTabStop, 198,
     138, 60, 16},
    {WindowClass::Static, kIdNotice, "", platform::kSsCenter, 3, 164, 297, 16},
};

constexpr DialogTemplate kDialogs[] = {
    {kAboutDialog, platform::kWsPopup | platform::kWsDlgFrame | platform::kDsModalFrame, 0, 0, 301,
     184, kAboutControls, std::size(kAboutControls)},
    {kStartupDialog, platform::kWsPopup | platform::kWsBorder, 0, 0, 303, 184, kStartupControls,
     std::size(kStartupControls)},
};

}  // namespace

const DialogTemplate* FindDialogResource(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (const DialogTemplate& dialog : kDialogs) {
        if (platform::AnsiCompareNoCase(dialog.name, name) == 0) {
            return &dialog;
        }
    }
    return nullptr;
}

platform::KRHBITMAP LoadBitmapResource(const char* name) {
    if (name == nullptr || platform::AnsiCompareNoCase(name, kLogoBitmap) != 0) {
        return 0;
    }
    return platform::CreateIndexedBitmap(kLogoWidth, kLogoHeight, LogoPalette().data(),
                                         LogoPalette().size(), LogoPixels().data());
}

bool HasResource(const char* name, const char* type) {
    return name != nullptr && type != nullptr &&
           platform::AnsiCompareNoCase(name, kLogoBitmap) == 0 &&
           platform::AnsiCompareNoCase(type, "BITMAP") == 0;
}

}  // namespace tarnlogo
