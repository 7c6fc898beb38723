// The input form of the two mask harnesses: a choice byte, four width bytes, the mask text
// up to a zero byte, and the rest (a value to format, or a text to read).
//
//   OFFSET  SIZE  DESCRIPTION
//   0       1     bits 0-2: value type 1..8 (text, long text, decimal, 32-bit, 16-bit,
//                 single, double, date); bit 3: German settings, else US; bit 4: the
//                 width is bytes 1-4 as they stand, else a usual width for the type chosen
//                 by byte 1; bit 5: the 16-bit target flag in the type; bits 6-7: the
//                 value's length is given (0, 3), cut (1) or NULL (2)
//   1       4     width, low byte first (a text width is taken modulo 70000)
//   5       n     mask text; none (the default mask) when empty
//   5+n     1     zero
//   6+n     ...   the value or text
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "krutil/convert/locale.h"
#include "krutil/convert/value_types.h"

namespace fuzz {

struct MaskInput {
    int16_t type = krutil::convert::kTypeChar;
    uint32_t width = 0;
    bool german = false;
    int32_t lengthMode = 0;  // 0: the length is given; -1 cut; -2 NULL
    bool hasMask = false;
    std::string maskText;
    std::vector<uint8_t> rest;
};

inline uint32_t UsualWidth(int16_t type, uint32_t choice) {
    namespace cv = krutil::convert;
    switch (type) {
        case cv::kTypeChar:
        case cv::kTypeVarChar: {
            const uint32_t widths[] = {0, 1, 5, 10, 26, 40, 79, 300};
            return widths[choice % 8];
        }
        case cv::kTypeDecimal: {
            const int32_t forms[8][2] = {{1, 0},  {5, 2},  {9, 0},   {15, 2},
                                         {16, 4}, {17, 0}, {31, 10}, {40, -2}};
            return cv::MakeDecimalWidth(forms[choice % 8][0], forms[choice % 8][1], choice >= 128);
        }
        case cv::kTypeDate: {
            const uint32_t widths[] = {cv::kDateWidthDate,
                                       cv::kDateWidthSeconds,
                                       cv::kDateWidthFull,
                                       cv::kDateWidthTime,
                                       0,
                                       (11u << 16) | 18u,
                                       (14u << 16) | 25u,
                                       0xFFFFFFFFu};
            return widths[choice % 8];
        }
        default:
            return 0;
    }
}

inline MaskInput TakeMaskInput(const uint8_t* data, size_t size) {
    namespace cv = krutil::convert;
    MaskInput input;
    const uint32_t choices = TakeLe(data, size, 1);
    const uint32_t widthBytes = TakeLe(data, size, 4);
    input.type = static_cast<int16_t>(1 + (choices & 7));
    input.german = (choices & 0x08) != 0;
    if ((choices & 0x10) != 0) {
        input.width = widthBytes;
        if (input.type == cv::kTypeChar || input.type == cv::kTypeVarChar) {
            input.width %= 70000;
        }
    } else {
        input.width = UsualWidth(input.type, widthBytes & 0xFF);
    }
    if ((choices & 0x20) != 0) {
        input.type = static_cast<int16_t>(input.type | cv::k16BitTarget);
    }
    const int32_t modes[] = {0, -1, -2, 0};
    input.lengthMode = modes[choices >> 6];
    size_t textLength = 0;
    while (textLength < size && data[textLength] != 0) {
        ++textLength;
    }
    input.maskText.assign(reinterpret_cast<const char*>(data), textLength);
    input.hasMask = textLength > 0;
    const size_t restStart = textLength < size ? textLength + 1 : size;
    input.rest.assign(data + restStart, data + size);
    return input;
}

// Switches the settings to German or US. The locale's caches (the compiled default
// formats) are rebuilt from the settings alone, so the switch leaves no trace of earlier
// inputs. Requires: platform::CallLock held.
inline void UseLocale(bool german) {
    static int current = -1;
    if (current == static_cast<int>(german)) {
        return;
    }
    current = german;
    setenv("KR_WINDIR", (PrivateFolder() + (german ? "/de" : "/us")).c_str(), 1);
    (void)krutil::convert::ReadProfileSettings();
}

// A heap copy of exactly count bytes, so that a read past the end is seen (a copy of no
// bytes is still a valid pointer); terminated adds a zero after them.
inline std::unique_ptr<uint8_t[]> ExactBytes(const uint8_t* bytes, size_t count, bool terminated) {
    const size_t allocated = count + (terminated ? 1 : 0);
    std::unique_ptr<uint8_t[]> copy(new uint8_t[allocated]);
    if (count > 0) {
        std::memcpy(copy.get(), bytes, count);
    }
    if (terminated) {
        copy[count] = 0;
    }
    return copy;
}

}  // namespace fuzz
