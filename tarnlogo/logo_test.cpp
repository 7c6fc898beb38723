// Tests of the logo picture and of the library's resources: the bitmap's size and colours,
// its loading by name, the dialog templates and their controls.
#include "tarnlogo/logo.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/ui.h"
#include "tarnlogo/resources.h"

namespace tarnlogo {
namespace {

TEST(LogoTest, SixteenColourPictureOfItsSize) {
    const std::vector<uint8_t>& pixels = LogoPixels();
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kLogoWidth) * kLogoHeight);
    std::set<uint8_t> used(pixels.begin(), pixels.end());
    EXPECT_LT(*used.rbegin(), 16);
    EXPECT_GE(used.size(), 8u);  // a picture, not a plain field
    EXPECT_EQ(LogoPalette()[0], 0x000000u);
    EXPECT_EQ(LogoPalette()[15], 0xFFFFFFu);
    // The frame's outer edge: white top left, black bottom right.
    EXPECT_EQ(pixels[0], 15);
    EXPECT_EQ(pixels.back(), 0);
}

TEST(ResourcesTest, LogoBitmapLoadsByNameWithoutCase) {
    platform::ResetWindowModel();
    for (const char* name : {"LOGO_COLOR", "logo_color"}) {
        SCOPED_TRACE(name);
        platform::KRHBITMAP bitmap = LoadBitmapResource(name);
        ASSERT_NE(bitmap, 0);
        KRHDC memory = platform::CreateCompatibleDC(0);
        EXPECT_EQ(platform::SelectBitmap(memory, bitmap), 0);
        KRHDC other = platform::CreateCompatibleDC(0);
        platform::KRHBITMAP target =
            LoadBitmapResource(kLogoBitmap);  // copy the bitmap into a second one
        platform::SelectBitmap(other, target);
        EXPECT_TRUE(platform::BitBlt(other, 0, 0, kLogoWidth, kLogoHeight, memory, 0, 0,
                                     platform::kSrcCopy));
        EXPECT_FALSE(platform::DeleteObject(bitmap));  // still selected
        platform::SelectBitmap(memory, 0);
        EXPECT_TRUE(platform::DeleteObject(bitmap));
        platform::SelectBitmap(other, 0);
        EXPECT_TRUE(platform::DeleteObject(target));
        platform::DeleteDC(memory);
        platform::DeleteDC(other);
    }
    EXPECT_EQ(LoadBitmapResource("LOGO"), 0);
    EXPECT_EQ(LoadBitmapResource(nullptr), 0);
    EXPECT_TRUE(HasResource("logo_color", "bitmap"));
    EXPECT_FALSE(HasResource("LOGO", "METAFILE"));
}

TEST(ResourcesTest, DialogTemplatesCarryTheControls) {
    struct Case {
        const char* name;
        int16_t width, height;
    };

    const Case cases[] = {{"AboutBoxButton", 301, 184}, {"aboutboxbutton2", 303, 184}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::DialogTemplate* dialog = FindDialogResource(c.name);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->width, c.width);
        EXPECT_EQ(dialog->height, c.height);
        std::set<uint16_t> ids;
        for (size_t i = 0; i < dialog->controlCount; ++i) {
            ids.insert(dialog->controls[i].id);
            if (dialog->controls[i].id == kIdLogo) {
                EXPECT_EQ(dialog->controls[i].style & 0xF, platform::kBsGroupBox);
                EXPECT_EQ(dialog->controls[i].x, 3);
                EXPECT_EQ(dialog->controls[i].y, 2);
                EXPECT_EQ(dialog->controls[i].width, 148);
                EXPECT_EQ(dialog->controls[i].height, 156);
            }
        }
        EXPECT_EQ(ids, (std::set<uint16_t>{1, 108, 109, 110, 113}));
    }
    EXPECT_EQ(FindDialogResource("AboutBox"), nullptr);
    // The about box has a dialog frame, the startup screen a border.
    EXPECT_NE(FindDialogResource(kAboutDialog)->style & platform::kWsDlgFrame, 0u);
    EXPECT_NE(FindDialogResource(kStartupDialog)->style & platform::kWsBorder, 0u);
}

}  // namespace
}  // namespace tarnlogo
