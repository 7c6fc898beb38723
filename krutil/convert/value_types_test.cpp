// Width descriptors, packed decimal nibbles, date text fields and storage sizes.
#include "krutil/convert/value_types.h"

#include <gtest/gtest.h>

#include <string>

#include "krutil/convert/test_values.h"

namespace krutil::convert {
namespace {

using testing::PackDigits;
using testing::UnpackDigits;

// Each case is encoded by MakeDecimalWidth and decoded again. Precision and scale must come back
// exactly as given, even where the stored digit count differs from the precision; the derived
// values are checked next to them.
TEST(DecimalWidthTest, EffectivePrecisionAndScale) {
    struct Case {
        int32_t precision;
        int32_t scale;
        bool sign;
        // Digits actually stored: the larger of precision and scale, or the precision plus the
        // zeros a negative scale adds. (2, 5) stores 5 digits, (3, -2) stores 3 + 2 = 5, and (10,
        // -128) stores 138.
        int32_t digits;
        // Digits after the decimal point: the scale itself, or 0 when the scale is negative.
        int32_t fraction;
        // Two digits share a byte and the sign takes one more nibble, so the size is digits / 2 +
        // 1: 5 digits need 3 bytes, 4 digits also need 3, and 0 digits still need 1 for the sign.
        size_t bytes;
    };

    const Case cases[] = {
        {5, 2, false, 5, 2, 3},        {4, 1, false, 4, 1, 3},
        {1, 0, true, 1, 0, 1},         {0, 0, false, 0, 0, 1},
        {2, 5, false, 5, 5, 3},        {3, -2, false, 5, 0, 3},
        {4, -3, true, 7, 0, 4},        {65535, 0, false, 65535, 0, 32768},
        {10, -128, false, 138, 0, 70}, {1, 127, false, 127, 127, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.precision) + "," + std::to_string(c.scale));
        const uint32_t width = MakeDecimalWidth(c.precision, c.scale, c.sign);
        EXPECT_EQ((width & kSignInWidth) != 0, c.sign);
        const DecimalWidth decoded = DecodeDecimalWidth(width);
        EXPECT_EQ(decoded.precision, c.precision);
        EXPECT_EQ(decoded.scale, c.scale);
        EXPECT_EQ(decoded.signInWidth, c.sign);
        EXPECT_EQ(decoded.digits, c.digits);
        EXPECT_EQ(decoded.fraction, c.fraction);
        EXPECT_EQ(decoded.ByteCount(), c.bytes);
    }
}

// The scale is a signed byte: -2 is stored as 0xFE and must be sign-extended on decoding, or it
// would read as 254. The sign flag leaves the other bits alone.
TEST(DecimalWidthTest, DescriptorBitsAreTheLayout) {
    // bits 0-15 precision, 16-23 scale, 31 the sign flag
    EXPECT_EQ(MakeDecimalWidth(7, 2), 0x00020007u);
    EXPECT_EQ(MakeDecimalWidth(7, -2), 0x00FE0007u);
    EXPECT_EQ(MakeDecimalWidth(2, 0, true), 0x80000002u);
    EXPECT_EQ(DecodeDecimalWidth(0x00FE0003u).scale, -2);
}

TEST(PackedDecimalTest, DigitsAndSignFollowTheNibbleLayout) {
    struct Case {
        // Must hold exactly as many characters as the width has digits, because the loops below
        // index it by digit. Precision 2 with scale -2 therefore needs the four characters "0012".
        const char* digits;
        int32_t precision;
        int32_t scale;
        uint8_t sign;
    };

    const Case cases[] = {
        {"12345", 5, 2, 0xD}, {"1234", 4, 1, 0xC},  {"7", 1, 0, 0xD},
        {"", 0, 0, 0xC},      {"0012", 2, -2, 0xC}, {"000000000000000000009", 21, 3, 0xD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digits);
        const DecimalWidth width = DecodeDecimalWidth(MakeDecimalWidth(c.precision, c.scale));
        const std::vector<uint8_t> bytes = PackDigits(c.digits, c.sign);
        // Stops the test on a mismatch, since the reads below find their nibbles through the width
        // and could run past a shorter buffer.
        ASSERT_EQ(bytes.size(), width.ByteCount());
        std::string read;
        for (int32_t index = 0; index < width.digits; ++index) {
            read += static_cast<char>('0' + DecimalDigit(bytes.data(), width, index));
        }
        EXPECT_EQ(read, c.digits);
        EXPECT_EQ(DecimalSign(bytes.data(), width), c.sign);
        EXPECT_EQ(DecimalIsNegative(bytes.data(), width), c.sign == kSignNegative);

        // Starts from zeros because an even digit count leaves one nibble unused: 4 digits and a
        // sign fill 5 of 6 nibbles. The comparison with the packed bytes covers that nibble too.
        std::vector<uint8_t> written(width.ByteCount(), 0);
        for (int32_t index = 0; index < width.digits; ++index) {
            SetDecimalDigit(written.data(), width, index,
                            static_cast<uint8_t>(c.digits[index] - '0'));
        }
        SetDecimalSign(written.data(), width, c.sign);
        EXPECT_EQ(written, bytes);
        EXPECT_EQ(UnpackDigits(written.data(), static_cast<size_t>(width.digits)).digits, c.digits);
    }
}

// A nonzero high word means time only, whatever the low word holds: 5 alone would be a date. With
// a high word of 0 the low word decides, and the change from date only to date and time lies
// between 9 and 10.
TEST(DateTextTest, SpanOfTheWidthDescriptor) {
    struct Case {
        uint32_t width;
        DateSpan span;
    };

    const Case cases[] = {
        {9, DateSpan::DateOnly},
        {0, DateSpan::DateOnly},
        {10, DateSpan::DateAndTime},
        {18, DateSpan::DateAndTime},
        {25, DateSpan::DateAndTime},
        {(11u << 16) | 25u, DateSpan::TimeOnly},
        {(11u << 16) | 18u, DateSpan::TimeOnly},
        {(1u << 16) | 5u, DateSpan::TimeOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(DecodeDateWidth(c.width), c.span);
    }
}

TEST(DateTextTest, FieldsRoundTripWithLeadingZeros) {
    DateFields fields;
    fields.year = 7;
    fields.month = 3;
    fields.day = 9;
    fields.hour = 4;
    fields.minute = 5;
    fields.second = 6;
    fields.microsecond = 42;
    // Room for 26 characters, the terminator and one guard byte that must stay untouched.
    char text[28];
    std::memset(text, 'x', sizeof text);
    FormatDateText(fields, text, true);
    EXPECT_STREQ(text, "0007-03-09 04:05:06.000042");
    EXPECT_EQ(text[27], 'x');
    const DateFields back = ParseDateText(text);
    EXPECT_EQ(back.year, 7);
    EXPECT_EQ(back.month, 3);
    EXPECT_EQ(back.day, 9);
    EXPECT_EQ(back.hour, 4);
    EXPECT_EQ(back.minute, 5);
    EXPECT_EQ(back.second, 6);
    EXPECT_EQ(back.microsecond, 42);
}

// Fields too large for their columns keep their low digits: year 123456 gives 3456 and 99999999
// microseconds give 999999. A negative month loses its sign. Without a terminator exactly 26
// characters are written, so the guard sits at index 26.
TEST(DateTextTest, OversizedFieldsNeverWritePastTheText) {
    DateFields fields;
    fields.year = 123456;
    fields.month = -7;
    fields.microsecond = 99999999;
    char text[27];
    std::memset(text, 'x', sizeof text);
    FormatDateText(fields, text, false);
    EXPECT_EQ(std::string(text, 26), "3456-07-00 00:00:00.999999");
    EXPECT_EQ(text[26], 'x');
}

// A character that is no digit counts as 0 in its own place and does not shift the others: "19x0"
// reads as 1900, not 190, and "1a" as 10.
TEST(DateTextTest, DamagedCharactersReadAsZero) {
    const DateFields fields = ParseDateText("19x0-0?-15 1a:00:00.00000z");
    EXPECT_EQ(fields.year, 1900);
    EXPECT_EQ(fields.month, 0);
    EXPECT_EQ(fields.day, 15);
    EXPECT_EQ(fields.hour, 10);
    EXPECT_EQ(fields.microsecond, 0);
}

// Text types add one byte for a terminator on request, and the sum is capped at INT32_MAX.
// Decimals and numbers ignore the terminator; a date of width 25 takes 26 bytes, or 27 with it.
// Bit 0x8000 of the type does not change the size, and the unknown types 0 and 9 give 0. A decimal
// with scale 5 above precision 3 gives 5, not the 3 bytes its digits would pack into.
TEST(MaxLengthTest, EveryType) {
    struct Case {
        int16_t type;
        uint32_t width;
        bool terminator;
        int32_t size;
    };

    const Case cases[] = {
        {kTypeChar, 10, true, 11},
        {kTypeChar, 10, false, 10},
        {kTypeVarChar, 70000, false, 70000},
        {kTypeVarChar, 0, true, 1},
        {kTypeChar, 0xFFFFFFFFu, true, INT32_MAX},
        {kTypeDecimal, MakeDecimalWidth(7, 2), false, 4},
        {kTypeDecimal, MakeDecimalWidth(7, 2), true, 4},
        {kTypeDecimal, MakeDecimalWidth(8, 0), false, 5},
        {kTypeDecimal, MakeDecimalWidth(2, 2), false, 2},
        {kTypeDecimal, MakeDecimalWidth(3, -2), false, 3},
        {kTypeDecimal, MakeDecimalWidth(4, -2), false, 4},
        {kTypeDecimal, MakeDecimalWidth(3, 5), false, 5},  // s above p: s itself
        {kTypeDecimal, MakeDecimalWidth(1, 0, true), false, 1},
        {kTypeInt32, 0, false, 4},
        {kTypeInt16, 0, true, 2},
        {kTypeFloat32, 0, false, 4},
        {kTypeFloat64, 0, true, 8},
        {kTypeDate, 25, false, 26},
        {kTypeDate, 25, true, 27},
        {static_cast<int16_t>(kTypeInt16 | 0x8000), 0, false, 2},
        {0, 5, true, 0},
        {9, 5, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.width));
        EXPECT_EQ(MaxLength(c.type, c.width, c.terminator), c.size);
    }
}

}  // namespace
}  // namespace krutil::convert
