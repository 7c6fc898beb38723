// Test fixture for masks, formatting and reading: a fresh Windows directory per test
// (KR_WINDIR) with the US defaults or a German WIN.INI, a frozen clock, and short helpers
// to compile, format and read through the core functions.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kr_types.h"
#include "krutil/convert/format.h"
#include "krutil/convert/locale.h"
#include "krutil/convert/mask.h"
#include "krutil/convert/read_text.h"
#include "krutil/convert/test_values.h"
#include "krutil/runtime/error_store.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "tests/support/windows_folder.h"

namespace krutil::convert::testing {

// The shared German settings with the time separator, the digit counts and the short date.
inline const std::string kGermanWinIni = std::string(kr_test::kGermanIntl) +
                                         "sTime=:\n"
                                         "iDigits=2\n"
                                         "iCurrDigits=2\n"
                                         "sShortDate=dd.MM.yyyy\n";

enum class Locale { Us, German };

class MaskFixture : public ::testing::Test {
public:
    void SetUp() override {
        windows_.emplace();
        platform::SetNowOverride(platform::LocalDateTime{2026, 12, 22, 10, 0, 0, 0});
        InitLocale();
    }

    void TearDown() override {
        windows_.reset();
        platform::SetNowOverride(std::nullopt);
        ReadProfileSettings();
    }

    // Writes WIN.INI (UTF-8 converted to 1252) and reads the settings again.
    void WriteWinIni(const std::string& utf8) {
        windows_->WriteFile(platform::Utf8ToAnsi(utf8));
        ReadProfileSettings();
    }

    void UseLocale(Locale locale) {
        if (locale == Locale::German) {
            WriteWinIni(kGermanWinIni);
        } else {
            windows_->RemoveFile();
            ReadProfileSettings();
        }
    }

    static BcvMask Compile(const char* text, int16_t type, uint32_t width = 0) {
        BcvMask mask{};
        const int16_t result = CompileMask(mask, text, type, width);
        EXPECT_EQ(result, 0) << "mask " << (text == nullptr ? "(null)" : text);
        return mask;
    }

    // Formats value through mask text; the text, or "#<code>" for a failure.
    static std::string Format(const char* mask,
                              int16_t type,
                              uint32_t width,
                              const std::vector<uint8_t>& value) {
        const BcvMask compiled = Compile(mask, type, width);
        std::string out;
        const int16_t result =
            FormatValue(compiled, value.data(), static_cast<int32_t>(value.size()), out);
        return result == 0 ? out : "#" + std::to_string(result);
    }

    static int16_t LastErrorCode() {
        int16_t code = 0;
        char buffer[512];
        GetLastError(&code, buffer, sizeof buffer);
        return code;
    }

    static std::string LastErrorText() {
        int16_t code = 0;
        char buffer[512];
        GetLastError(&code, buffer, sizeof buffer);
        return platform::AnsiToUtf8(buffer);
    }

    std::optional<kr_test::ScopedWindowsFolder> windows_;
};

}  // namespace krutil::convert::testing
