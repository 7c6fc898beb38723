// Test fixture for masks, formatting and reading: a fresh Windows directory per test
// (KR_WINDIR) with the US defaults or a German WIN.INI, a frozen clock, and short helpers
// to compile, format and read through the core functions.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kr_types.h"
#include "krutil/convert/format.h"
#include "krutil/convert/locale.h"
#include "krutil/convert/mask.h"
#include "krutil/convert/read_text.h"
#include "krutil/runtime/error_store.h"
#include "platform/clock.h"
#include "platform/codepage.h"

namespace krutil::convert::testing {

constexpr char kGermanWinIni[] =
    "[Intl]\n"
    "sCurrency=DM\n"
    "sDecimal=,\n"
    "sThousand=.\n"
    "iDate=1\n"
    "sDate=.\n"
    "iTime=1\n"
    "iTLZero=1\n"
    "sTime=:\n"
    "iCurrency=3\n"
    "iNegCurr=8\n"
    "iDigits=2\n"
    "iCurrDigits=2\n"
    "sLongDate=dddd, d. MMMM yyyy\n"
    "sShortDate=dd.MM.yyyy\n";

enum class Locale { Us, German };

class MaskFixture : public ::testing::Test {
public:
    void SetUp() override {
        const char* previous = std::getenv("KR_WINDIR");
        hadPrevious_ = previous != nullptr;
        previous_ = hadPrevious_ ? previous : "";
        folder_ = std::filesystem::temp_directory_path() /
                  ("kr_mask_test_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        setenv("KR_WINDIR", folder_.c_str(), 1);
        platform::SetNowOverride(platform::LocalDateTime{2026, 12, 22, 10, 0, 0, 0});
        InitLocale();
    }

    void TearDown() override {
        if (hadPrevious_) {
            setenv("KR_WINDIR", previous_.c_str(), 1);
        } else {
            unsetenv("KR_WINDIR");
        }
        std::filesystem::remove_all(folder_);
        platform::SetNowOverride(std::nullopt);
        ReadProfileSettings();
    }

    // Writes WIN.INI (UTF-8 converted to 1252) and reads the settings again.
    void WriteWinIni(const std::string& utf8) {
        std::ofstream file(folder_ / "WIN.INI", std::ios::binary);
        file << platform::Utf8ToAnsi(utf8);
        file.close();
        ReadProfileSettings();
    }

    void UseLocale(Locale locale) {
        if (locale == Locale::German) {
            WriteWinIni(kGermanWinIni);
        } else {
            std::filesystem::remove(folder_ / "WIN.INI");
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

    std::filesystem::path folder_;
    bool hadPrevious_ = false;
    std::string previous_;
};

// Value bytes.
template <class T>
std::vector<uint8_t> ValueBytes(T value) {
    std::vector<uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

inline std::vector<uint8_t> DateBytes(const char* text) {
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

}  // namespace krutil::convert::testing
