// Every conversion pair with its overflow, truncation and rounding rules, the 16-bit
// target flag, packed decimal signs and scales, dates and the guards on NaN, infinities
// and out-of-range day numbers.
#include "krutil/convert/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "krutil/convert/test_values.h"

namespace krutil::convert {
namespace {

using testing::Bytes;
using testing::PackDigits;
using testing::TextBytes;
using testing::UnpackDigits;

// These are the results the header's contract names. kText (3) is an answer that records no
// message, while the four-digit values are recorded message numbers. kShort and kLong both mean
// integer overflow; which one is expected depends on the target or on the 16-bit flag, not on the
// size of the value.
constexpr int16_t kOk = 0;
constexpr int16_t kText = 3;
constexpr int16_t kDate = 3509;
constexpr int16_t kFloat = 3510;
constexpr int16_t kShort = 3511;
constexpr int16_t kDecimal = 3512;
constexpr int16_t kLong = 3514;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A source value: its bytes, type and width.
struct Source {
    // Holds exactly the bytes the conversion reads. For a decimal that is P / 2 + 1 bytes, so a
    // digit string shorter than the width implies would let the conversion read past the end.
    std::vector<uint8_t> bytes;
    int16_t type;
    // Stays 0 for integers and floats, whose type alone gives their size. For decimals it encodes
    // precision and scale, and for dates it selects the parts that are read.
    uint32_t width;
    // Shown by SCOPED_TRACE when a table row fails; no conversion sees it.
    std::string label;
};

// digits are the P packed digits without a decimal point, and P can exceed precision. A scale of 5
// with precision 2 needs five digits, so "00012" is 0.00012; a scale of -2 with precision 2 needs
// four integer digits, so "0012" is 12. The sign nibble is 0xD for negative and 0xC otherwise.
Source Decimal(const char* digits, int32_t precision, int32_t scale, bool negative = false) {
    const uint32_t width = MakeDecimalWidth(precision, scale);
    // The digit string must fill the layout's P digits, or the buffer would be too short.
    EXPECT_EQ(std::strlen(digits), static_cast<size_t>(DecodeDecimalWidth(width).digits)) << digits;
    return {PackDigits(digits, negative ? 0xD : 0xC), kTypeDecimal, width,
            std::string(negative ? "-" : "") + digits + "/" + std::to_string(precision) + "," +
                std::to_string(scale)};
}

Source Int32(int32_t value) {
    return {Bytes(value), kTypeInt32, 0, "i32 " + std::to_string(value)};
}

Source Int16(int16_t value) {
    return {Bytes(value), kTypeInt16, 0, "i16 " + std::to_string(value)};
}

Source Float32(float value) {
    return {Bytes(value), kTypeFloat32, 0, "f32 " + std::to_string(value)};
}

Source Float64(double value) {
    return {Bytes(value), kTypeFloat64, 0, "f64 " + std::to_string(value)};
}

// The text has the full 26-character form even when width picks only its date or time part,
// because the conversion finds the part by its position in that form.
Source Date(const char* text, uint32_t width = kDateWidthFull) {
    return {TextBytes(text), kTypeDate, width,
            std::string("date ") + text + "/" + std::to_string(width)};
}

Source Text(const char* text) {
    return {TextBytes(text), kTypeChar, 0, std::string("text ") + text};
}

// Works on its own copy, so the caller's Source keeps its type. The OR is done on uint16_t to
// treat the type as plain bits; with the top bit set, the int16_t stored back is negative.
Source With16BitFlag(Source source) {
    source.type = static_cast<int16_t>(static_cast<uint16_t>(source.type) | k16BitTarget);
    source.label += " |0x8000";
    return source;
}

int32_t Length(const Source& source) {
    return static_cast<int32_t>(source.bytes.size());
}

// Covers truncation toward zero and both edges of the 32-bit range. Rows with a failing result
// carry 0 as a placeholder value that is not compared.
TEST(ToInt32Test, Table) {
    struct Case {
        Source source;
        int16_t result;
        int32_t value;
    };

    // Floats are range-checked before truncation: 2147483647.5 fails although its whole part would
    // fit, and so does -2147483648.5. For decimals the magnitude must not pass 2147483647, so
    // -2147483648 overflows as a decimal but succeeds as an Int32 or Float64. Leading zeros do not
    // count toward overflow, which is why the 30-digit 42 converts. A date gives 2440588 for
    // 1970-01-01 whatever its time, and 1900-02-29 fails because 1900 was no leap year.
    const Case cases[] = {
        {Decimal("12345", 5, 2, true), kOk, -123},
        {Decimal("12399", 5, 2), kOk, 123},
        {Decimal("2147483647", 10, 0), kOk, INT32_MAX},
        {Decimal("2147483647", 10, 0, true), kOk, -INT32_MAX},
        {Decimal("2147483648", 10, 0), kLong, 0},
        {Decimal("2147483648", 10, 0, true), kLong, 0},
        {With16BitFlag(Decimal("2147483648", 10, 0)), kShort, 0},
        {Decimal("99999999999999999999", 20, 0), kLong, 0},
        {Decimal("000000000000000000000000000042", 30, 0), kOk, 42},
        {Decimal("999", 3, 3), kOk, 0},
        {Decimal("00012", 2, 5), kOk, 0},
        {Decimal("0012", 2, -2), kOk, 12},
        {Decimal("", 0, 0), kOk, 0},
        {Int32(-7), kOk, -7},
        {Int32(INT32_MIN), kOk, INT32_MIN},
        {Int16(-32768), kOk, -32768},
        {Float64(2147483647.0), kOk, INT32_MAX},
        {Float64(2147483647.5), kLong, 0},
        {Float64(2147483648.0), kLong, 0},
        {Float64(-2147483648.0), kOk, INT32_MIN},
        {Float64(-2147483648.5), kLong, 0},
        {Float64(1.99), kOk, 1},
        {Float64(-1.99), kOk, -1},
        {Float64(-0.5), kOk, 0},
        {Float64(kNaN), kLong, 0},
        {Float64(-kNaN), kLong, 0},
        {Float64(kInf), kLong, 0},
        {Float64(-kInf), kLong, 0},
        {Float64(1e300), kLong, 0},
        {With16BitFlag(Float64(kNaN)), kShort, 0},
        {Float32(3e9f), kLong, 0},
        {Float32(-1234.75f), kOk, -1234},
        {Date("1970-01-01 12:00:00.000000"), kOk, 2440588},
        {Date("1970-01-01 23:59:59.999999", kDateWidthDate), kOk, 2440588},
        {Date("0000-00-00 00:00:00.000000"), kOk, 0},
        {Date("2000-01-01 12:00:00.000000", kDateWidthTime), kOk, 0},
        {Date("1970-13-01 00:00:00.000000"), kDate, 0},
        {Date("1900-02-29 00:00:00.000000"), kDate, 0},
        {Date("9999-12-31 00:00:00.000000"), kOk, 5373484},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.label);
        int32_t out = 0;
        EXPECT_EQ(
            ToInt32(&out, c.source.bytes.data(), Length(c.source), c.source.type, c.source.width),
            c.result);
        // After a failure out is unspecified, so comparing it would test something the contract
        // leaves open.
        if (c.result == kOk) {
            EXPECT_EQ(out, c.value);
        }
    }
}

TEST(ToInt32Test, TextIsNotParsedAndUnknownTypesWriteNothing) {
    // A value no conversion of "12" would produce, so that a write of either 12 or 0 would show.
    int32_t out = 77;
    const Source text = Text("12");
    EXPECT_EQ(ToInt32(&out, text.bytes.data(), 2, kTypeChar, 2), kText);
    EXPECT_EQ(ToInt32(&out, text.bytes.data(), 2, kTypeVarChar, 2), kText);
    EXPECT_EQ(out, 77);
    // Types 9 and 0 lie just outside the range 1..8 on either side. They report success, so a
    // caller can't tell from the result that out was left as it was.
    EXPECT_EQ(ToInt32(&out, text.bytes.data(), 2, 9, 0), kOk);
    EXPECT_EQ(ToInt32(&out, text.bytes.data(), 2, 0, 0), kOk);
    EXPECT_EQ(out, 77);
}

TEST(ToInt32Test, DamagedNibblesDoNotCrash) {
    // 'F' nibbles read with their numeric value; a long run of them overflows cleanly.
    const std::vector<uint8_t> bytes = PackDigits("FFFFFFFFFFFFFFFFFFFF", 0xF);
    int32_t out = 0;
    // The length of 0 has no effect here, since a decimal's size comes from its width. Twenty
    // nibbles of 15 pass the 32-bit limit long before the last digit, so the accumulation has to
    // stop or be checked as it goes.
    EXPECT_EQ(ToInt32(&out, bytes.data(), 0, kTypeDecimal, MakeDecimalWidth(20, 0)), kLong);
    // The nibble A counts as 10, so the digits give 1 * 10 + 10 = 20, and the sign nibble 0xD
    // turns that into -20.
    const std::vector<uint8_t> small = PackDigits("1A", 0xD);
    EXPECT_EQ(ToInt32(&out, small.data(), 0, kTypeDecimal, MakeDecimalWidth(2, 0)), kOk);
    EXPECT_EQ(out, -20);
}

// Checks the second range test that follows the 32-bit conversion, and that failures of the first
// step also come out with the 16-bit number.
TEST(ToInt16Test, Table) {
    struct Case {
        Source source;
        int16_t result;
        int16_t value;
    };

    // Truncation comes before the 16-bit check, so 32767.9 becomes 32767 and -32768.5 becomes
    // -32768, unlike the fractions at the 32-bit edges, which fail. The decimal 32768 passes the
    // 32-bit step and fails the second, whereas 99999999999 already fails in the first; both give
    // 3511. A real date such as 2440588 is too large for 16 bits, yet February 30 still reports
    // the date error, because the fields are checked before there is a number to range-check.
    const Case cases[] = {
        {Int32(32767), kOk, 32767},
        {Int32(32768), kShort, 0},
        {Int32(-32768), kOk, -32768},
        {Int32(-32769), kShort, 0},
        {Int32(INT32_MIN), kShort, 0},
        {Int16(-5), kOk, -5},
        {Float64(32767.9), kOk, 32767},
        {Float64(32768.0), kShort, 0},
        {Float64(3e9), kShort, 0},  // beyond 32 bits: still the 16-bit message
        {Float64(kNaN), kShort, 0},
        {Float32(-32768.5f), kOk, -32768},
        {Decimal("12345", 5, 2, true), kOk, -123},
        {Decimal("32768", 5, 0), kShort, 0},
        {Decimal("99999999999", 11, 0), kShort, 0},
        {Date("1970-01-01 00:00:00.000000"), kShort, 0},
        {Date("0000-00-00 00:00:00.000000"), kOk, 0},
        {Date("1970-02-30 00:00:00.000000"), kDate, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.label);
        int16_t out = 0;
        EXPECT_EQ(
            ToInt16(&out, c.source.bytes.data(), Length(c.source), c.source.type, c.source.width),
            c.result);
        if (c.result == kOk) {
            EXPECT_EQ(out, c.value);
        }
    }
    // A fresh marker value, since a text source must leave out untouched here too.
    int16_t out = 9;
    const Source text = Text("1");
    EXPECT_EQ(ToInt16(&out, text.bytes.data(), 1, kTypeChar, 1), kText);
    EXPECT_EQ(out, 9);
}

// The table holds successful conversions alone; the date failure and the NaN that passes through
// follow after the loop.
TEST(ToFloat64Test, Table) {
    struct Case {
        Source source;
        double value;
    };

    // A date adds its time as a fraction of the day: 12:00 is 43200 / 86400 = 0.5, so 1970-01-01
    // 12:00 gives 2440588.5. With the time-only width the day number drops out and 18:00 gives
    // 0.75. The empty date counts as day 0 but keeps its time, so 06:00 gives 0.25.
    const Case cases[] = {
        {Decimal("12345", 5, 2, true), -123.45},
        {Decimal("12345", 5, 2), 123.45},
        {Decimal("1", 1, 0), 1.0},
        {Decimal("123", 3, 3), 0.123},
        {Decimal("1234567", 7, 5), 12.34567},
        {Decimal("12345678901234567890", 20, 6), 12345678901234.56789},
        {Decimal("00001234", 4, 8), 0.00001234},
        {Decimal("0012", 2, -2), 12.0},
        {Decimal("", 0, 0), 0.0},
        {Int32(INT32_MIN), -2147483648.0},
        {Int16(-3), -3.0},
        {Float32(0.1f), static_cast<double>(0.1f)},
        {Float64(-2.5e-300), -2.5e-300},
        {Date("1970-01-01 12:00:00.000000"), 2440588.5},
        {Date("1970-01-01 12:00:00.000000", kDateWidthDate), 2440588.0},
        {Date("1970-01-01 18:00:00.000000", kDateWidthTime), 0.75},
        {Date("0000-00-00 06:00:00.000000"), 0.25},
        {Date("0000-00-00 00:00:00.000000"), 0.0},
        {Date("2000-01-01 00:00:01.000000"), 2451545.0 + 1.0 / 86400.0},
        {Date("0000-00-00 00:00:00.000001", kDateWidthTime), 1.0 / 86400000000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.label);
        double out = 0;
        ASSERT_EQ(
            ToFloat64(&out, c.source.bytes.data(), Length(c.source), c.source.type, c.source.width),
            kOk);
        // Allows a few units in the last place, because scaling a decimal by powers of ten can
        // round differently from the compiler's reading of the literal.
        EXPECT_DOUBLE_EQ(out, c.value);
    }
    double out = 0;
    const Source bad = Date("2001-02-29 00:00:00.000000");
    EXPECT_EQ(ToFloat64(&out, bad.bytes.data(), 26, bad.type, bad.width), kDate);
    // NaN is an error for the range-checked targets, but a double can hold it, so it arrives
    // unchanged with result 0.
    const Source nan = Float64(kNaN);
    EXPECT_EQ(ToFloat64(&out, nan.bytes.data(), 8, nan.type, 0), kOk);
    EXPECT_TRUE(std::isnan(out));
}

TEST(ToFloat32Test, Table) {
    struct Case {
        Source source;
        int16_t result;
        float value;
    };

    // Both limits are inclusive: 3.402823466e38 lies just under the largest float and rounds to
    // it, and 1.175494351e-38 is accepted. Zero is exempt from the lower limit. Loss of precision
    // is no error: 16777217 is 2^24 + 1, which a float can't hold, so it becomes 16777216.
    const Case cases[] = {
        {Float64(1e-40), kFloat, 0},
        {Float64(-1e-40), kFloat, 0},  // the magnitude counts, whatever the sign
        {Float64(-1.2e-38), kOk, -1.2e-38f},
        {Float64(0.0), kOk, 0.0f},
        {Float64(1.5), kOk, 1.5f},
        {Float64(3.402823466e38), kOk, std::numeric_limits<float>::max()},
        {Float64(3.5e38), kFloat, 0},
        {Float64(-3.5e38), kFloat, 0},
        {Float64(1.175494351e-38), kOk, 1.175494351e-38f},
        {Float64(kInf), kFloat, 0},
        {Float64(-kInf), kFloat, 0},
        {Float64(kNaN), kFloat, 0},
        {Int32(16777217), kOk, 16777216.0f},
        {Decimal("12345", 5, 2, true), kOk, -123.45f},
        {Date("1970-01-01 12:00:00.000000"), kOk, 2440588.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.label);
        float out = 0;
        EXPECT_EQ(
            ToFloat32(&out, c.source.bytes.data(), Length(c.source), c.source.type, c.source.width),
            c.result);
        if (c.result == kOk) {
            // An exact comparison works because the expected float literal is rounded from the
            // same decimal value as the result.
            EXPECT_EQ(out, c.value);
        }
    }
}

// Each row gives the target layout along with the expected digits and sign nibble, so that
// alignment, truncation, rounding and the overflow rule are checked together.
TEST(ToDecimalTest, Table) {
    struct Case {
        Source source;
        int32_t precision;
        int32_t scale;
        // When set, a negative value needs one integer position more than its digits, as if the
        // sign took up a place.
        bool signInWidth;
        int16_t result;
        const char* digits;  // expected P digits
        uint8_t sign;
    };

    // With 3 integer positions and the sign flag, -123.45 overflows; with 4 it fits as "012345".
    // The value -0.5 at 2,2 has no integer digits and no integer positions, which is "as many", so
    // it overflows too. Floats are rounded first and then cut at the scale: the double of 0.1f
    // rounded to 10 digits is 0.1000000015, and scale 9 leaves 0.100000001. As a single float it
    // is rounded to 8 digits, which drops the trailing 1.
    const Case cases[] = {
        // decimal sources: points aligned, excess fraction dropped, sign copied
        {Decimal("12345", 5, 2, true), 4, 1, false, kOk, "1234", 0xD},
        {Decimal("12345", 5, 2, true), 2, 0, false, kDecimal, "", 0},
        {Decimal("12345", 5, 2, true), 4, 0, false, kOk, "0123", 0xD},
        {Decimal("12345", 5, 2, true), 7, 4, false, kOk, "1234500", 0xD},
        {Decimal("12345", 5, 2, true), 8, 4, false, kOk, "01234500", 0xD},
        {Decimal("12345", 5, 2), 3, -2, false, kOk, "00123", 0xC},
        {Decimal("00123", 5, 2), 2, 1, false, kOk, "12", 0xC},
        {Decimal("12345", 5, 2, true), 5, 2, true, kDecimal, "", 0},
        {Decimal("12345", 5, 2, true), 6, 2, true, kOk, "012345", 0xD},
        {Decimal("0012", 2, -2), 2, 0, false, kOk, "12", 0xC},
        // integers: right-aligned, zero fraction
        {Int32(-5), 1, 0, true, kDecimal, "", 0},
        {Int32(-5), 2, 0, true, kOk, "05", 0xD},
        {Int32(-5), 1, 0, false, kOk, "5", 0xD},
        {Int32(5), 1, 0, true, kOk, "5", 0xC},
        {Int32(0), 2, 2, false, kOk, "00", 0xC},
        {Int32(123), 5, 2, false, kOk, "12300", 0xC},
        {Int32(123), 4, 2, false, kDecimal, "", 0},
        {Int32(INT32_MIN), 10, 0, false, kOk, "2147483648", 0xD},
        {Int32(INT32_MIN), 10, 0, true, kDecimal, "", 0},
        {Int32(INT32_MAX), 12, 1, false, kOk, "021474836470", 0xC},
        {Int16(-32768), 5, -1, false, kOk, "032768", 0xD},
        // floats: N significant digits from the exact binary value, halves away from zero
        {Float64(-123.45), 4, 1, false, kOk, "1235", 0xD},  // 4 digits of 123.4500000000000028
        {Float64(12.5), 2, 0, false, kOk, "13", 0xC},
        {Float64(-12.5), 2, 0, false, kOk, "13", 0xD},
        {Float64(2.5), 1, 0, false, kOk, "3", 0xC},
        {Float64(2.675), 3, 2, false, kOk, "267", 0xC},   // binary 2.67499999...
        {Float64(1.005), 4, 3, false, kOk, "1005", 0xC},  // 4 digits: 1.00499.. -> 1.005
        {Float64(99.96), 3, 1, false, kDecimal, "", 0},   // rounds to 100.
        {Float64(99.94), 3, 1, false, kOk, "999", 0xC},
        {Float64(0.125), 3, 2, false, kOk, "012", 0xC},  // 3 digits kept, scale cuts
        {Float64(1234567890123456789.0), 19, 0, false, kOk, "1234567890123457000", 0xC},
        {Float64(0.001), 4, 4, false, kOk, "0010", 0xC},
        {Float64(0.0), 3, 1, false, kOk, "000", 0xC},
        {Float64(1e-300), 3, 2, false, kOk, "000", 0xC},
        {Float64(123.0), 5, -2, false, kOk, "0000123", 0xC},
        {Float64(-5.0), 1, 0, true, kDecimal, "", 0},
        {Float64(-5.0), 2, 0, true, kOk, "05", 0xD},
        {Float64(-0.5), 2, 2, true, kDecimal, "", 0},
        {Float64(kNaN), 5, 0, false, kDecimal, "", 0},
        {Float64(kInf), 5, 0, false, kDecimal, "", 0},
        {Float64(-kInf), 5, 0, false, kDecimal, "", 0},
        {Float64(1e300), 20, 0, false, kDecimal, "", 0},
        // single floats carry at most 8 significant digits
        {Float32(0.1f), 10, 9, false, kOk, "0100000000", 0xC},
        {Float64(static_cast<double>(0.1f)), 10, 9, false, kOk, "0100000001", 0xC},
        // dates become their day number with the time as fraction
        {Date("1970-01-01 12:00:00.000000"), 9, 1, false, kOk, "024405885", 0xC},
        {Date("1970-01-01 12:00:00.000000"), 6, 0, false, kDecimal, "", 0},
        {Date("1970-01-32 12:00:00.000000"), 9, 1, false, kDate, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.label + " -> " + std::to_string(c.precision) + "," +
                     std::to_string(c.scale) + (c.signInWidth ? " sign" : ""));
        const uint32_t width = MakeDecimalWidth(c.precision, c.scale, c.signInWidth);
        // Decoding the width again gives P and the byte count, since with a negative scale P is
        // larger than the precision in the row: 3,-2 holds five digits.
        const DecimalWidth target = DecodeDecimalWidth(width);
        // The filler 0xEE makes a nibble that the conversion failed to clear or write stand out
        // from a real zero.
        std::vector<uint8_t> out(target.ByteCount(), 0xEE);
        EXPECT_EQ(ToDecimal(out.data(), width, c.source.bytes.data(), Length(c.source),
                            c.source.type, c.source.width),
                  c.result);
        if (c.result == kOk) {
            const testing::Unpacked read =
                UnpackDigits(out.data(), static_cast<size_t>(target.digits));
            EXPECT_EQ(read.digits, c.digits);
            EXPECT_EQ(read.sign, c.sign);
            // An even P plus the sign nibble is an odd number of nibbles, so one is left over at
            // the front. With P = 4, three bytes hold six nibbles and five are used.
            if (target.digits % 2 == 0) {
                EXPECT_EQ(out[0] >> 4, 0) << "unused leading nibble";
            }
        }
    }
}

// The 16 significant digits of a double checked against the C library's exact decimal
// printing (which rounds ties to even, so exact ties are left out) over many magnitudes.
TEST(ToDecimalTest, SixteenDigitRoundingAgreesWithExactPrinting) {
    // A fixed seed keeps the sequence repeatable, so a failing value turns up again on the next
    // run.
    std::mt19937_64 random(20240601);
    // floor turns this into whole exponents from -5 to 14.
    std::uniform_real_distribution<double> exponent(-5.0, 15.0);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    // Twenty integer and twenty fraction positions leave room for the 16 digits at both ends: a
    // value near 1e-5 has its sixteenth digit at 1e-20, the last position. Neither overflow nor
    // the cut at the scale interferes with the rounding under test.
    const uint32_t width = MakeDecimalWidth(40, 20);
    int checked = 0;
    for (int round = 0; round < 20000; ++round) {
        double value = mantissa(random) * std::pow(10.0, std::floor(exponent(random)));
        if (round % 2 == 1) {
            value = -value;
        }
        char exact[128];
        std::snprintf(exact, sizeof exact, "%.60e", std::fabs(value));
        // The point takes index 1, so the nth significant digit sits at index n. fabs keeps a
        // minus sign from shifting these positions.
        const std::string tail = std::string(exact).substr(17, 44);  // digits 17 to 60
        // Ties do occur: near 6e14 doubles are 0.125 apart, so 600000000000000.25 is exact and its
        // sixteenth digit is followed by a lone 5.
        if (tail == "5" + std::string(43, '0')) {
            continue;  // an exact tie: the C library rounds it to even
        }
        char rounded[64];
        std::snprintf(rounded, sizeof rounded, "%.15e", std::fabs(value));
        // Joins the digit before the point with the 15 after it. The 'e' is then at index 17 and
        // the signed exponent starts at index 18.
        std::string digits = std::string(1, rounded[0]) + std::string(rounded + 2, 15);
        const int decimalExponent = std::atoi(rounded + 18);
        std::string expected(40, '0');
        for (int index = 0; index < 16; ++index) {
            // The units digit belongs at index 19, the last of the 20 integer positions. For
            // 123.45 the exponent is 2, so the first digit goes to index 17 and the 3 to index 19.
            const int position = 19 - decimalExponent + index;
            if (position >= 0 && position < 40) {
                expected[static_cast<size_t>(position)] = digits[static_cast<size_t>(index)];
            }
        }
        // P = 40 takes 40 / 2 + 1 = 21 bytes.
        uint8_t out[21];
        ASSERT_EQ(ToDecimal(out, width, &value, 8, kTypeFloat64, 0), kOk) << exact;
        const testing::Unpacked read = UnpackDigits(out, 40);
        ASSERT_EQ(read.digits, expected) << exact;
        ASSERT_EQ(read.sign, value < 0 ? 0xD : 0xC);
        ++checked;
    }
    // Guards against the tie filter quietly skipping so many values that the test proves little.
    EXPECT_GT(checked, 19000);
}

// ToDecimal clears its output before it looks at the source type, so unlike the other conversions
// it changes out for text and unknown types. The sign nibble is 0 as well, neither 0xC nor 0xD.
TEST(ToDecimalTest, OutputIsZeroedForTextAndUnknownTypes) {
    const uint32_t width = MakeDecimalWidth(5, 2);
    std::vector<uint8_t> out(3, 0xEE);
    const Source text = Text("1");
    EXPECT_EQ(ToDecimal(out.data(), width, text.bytes.data(), 1, kTypeChar, 1), kText);
    EXPECT_EQ(out, std::vector<uint8_t>(3, 0));
    out.assign(3, 0xEE);
    EXPECT_EQ(ToDecimal(out.data(), width, text.bytes.data(), 1, 12, 1), kOk);
    EXPECT_EQ(out, std::vector<uint8_t>(3, 0));
}

TEST(ToDecimalTest, WidestDescriptorsStayInsideTheirBuffers) {
    // Largest precision with a negative scale: P = 65535 + 128 digits.
    const uint32_t width = MakeDecimalWidth(65535, -128);
    const DecimalWidth target = DecodeDecimalWidth(width);
    // Pins P first, because the buffer size and the digit positions below are derived from it.
    ASSERT_EQ(target.digits, 65663);
    std::vector<uint8_t> out(target.ByteCount());
    const Source value = Float64(-1.5e300);
    EXPECT_EQ(ToDecimal(out.data(), width, value.bytes.data(), 8, value.type, 0), kOk);
    const testing::Unpacked read = UnpackDigits(out.data(), static_cast<size_t>(target.digits));
    EXPECT_EQ(read.sign, 0xD);
    // 1.5e300 has 301 integer digits and the target has no fraction, so the value starts 301
    // digits from the end. Its 16 significant digits are 15 and fourteen zeros.
    EXPECT_EQ(read.digits.substr(read.digits.size() - 301, 16), "1500000000000000");

    // A source wider than the target: only its last digits land.
    const std::vector<uint8_t> wide(32768, 0x00);
    // Precision 3 takes 2 bytes, against the source's 65535 / 2 + 1 = 32768. The source is zero
    // throughout, so it has no integer digits that could overflow and the copy itself is
    // exercised.
    std::vector<uint8_t> small(2);
    EXPECT_EQ(ToDecimal(small.data(), MakeDecimalWidth(3, 1), wide.data(), 0, kTypeDecimal,
                        MakeDecimalWidth(65535, 2)),
              kOk);
}

// Checks the text for whole and fractional day numbers, and the limits on both sides of the valid
// years.
TEST(ToDateTest, Table) {
    struct Case {
        Source source;
        int16_t result;
        const char* text;
    };

    // Day 0 is the empty date, but the next valid number is 1721426, so Int16 sources can yield
    // nothing but the empty date or an error. Odd microseconds come from the spacing of doubles:
    // near 2440588 it is 2^-31 day, about 40 microseconds, so 3661 / 86400 reads back as
    // 01:01:01.000017. Near 5373484 the spacing doubles, and 0.999 of a day shows as
    // 23:58:33.599985.
    const Case cases[] = {
        {Int32(2440588), kOk, "1970-01-01 00:00:00.000000"},
        {Int32(0), kOk, "0000-00-00 00:00:00.000000"},
        {Int32(1721426), kOk, "0001-01-01 00:00:00.000000"},
        {Int32(1721425), kDate, nullptr},
        {Int32(5373484), kOk, "9999-12-31 00:00:00.000000"},
        {Int32(5373485), kDate, nullptr},
        {Int32(-1), kDate, nullptr},
        {Int32(INT32_MAX), kDate, nullptr},
        {Int16(5), kDate, nullptr},
        {Int16(0), kOk, "0000-00-00 00:00:00.000000"},
        {Float64(2440588.5), kOk, "1970-01-01 12:00:00.000000"},
        {Float64(2451604.75), kOk, "2000-02-29 18:00:00.000000"},
        {Float64(0.75), kOk, "0000-00-00 18:00:00.000000"},
        {Float64(0.0), kOk, "0000-00-00 00:00:00.000000"},
        {Float64(2440588.0 + 3661.0 / 86400.0), kOk, "1970-01-01 01:01:01.000017"},
        {Float64(5373484.999), kOk, "9999-12-31 23:58:33.599985"},
        {Float64(5373485.0), kDate, nullptr},
        {Float64(1e100), kDate, nullptr},  // the SQL engine's blank date
        {Float64(kNaN), kDate, nullptr},
        {Float64(kInf), kDate, nullptr},
        {Float64(-kInf), kDate, nullptr},
        {Float64(-0.25), kDate, nullptr},
        {Float64(1000.5), kDate, nullptr},
        {Float32(0.5f), kOk, "0000-00-00 12:00:00.000000"},
        {Decimal("2440588500", 10, 3), kOk, "1970-01-01 12:00:00.000000"},
        {Decimal("2440588500", 10, 3, true), kDate, nullptr},
        {Date("2023-07-14 10:11:12.131415"), kOk, "2023-07-14 10:11:12.131415"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.label);
        // Larger than the 27 bytes a date text takes, so that the filler behind it can reveal a
        // write past the end.
        char out[40];
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(
            ToDate(out, c.source.bytes.data(), Length(c.source), c.source.type, c.source.width),
            c.result);
        if (c.result == kOk) {
            EXPECT_STREQ(out, c.text);
        }
        // Runs for failed conversions too, because the size limit holds even when the content of
        // out is unspecified.
        for (size_t index = 27; index < sizeof out; ++index) {
            ASSERT_EQ(out[index], 'x') << "written past the date text at " << index;
        }
    }
    char out[27] = "untouched";
    const Source text = Text("1970-01-01");
    EXPECT_EQ(ToDate(out, text.bytes.data(), 10, kTypeChar, 10), kText);
    EXPECT_STREQ(out, "untouched");
}

TEST(DateRoundTripTest, DayNumbersAndTimesSurviveBothWays) {
    // day number -> date -> int32 and -> double -> date, across the range
    const int32_t dayNumbers[] = {1721426, 2299160, 2415079, 2415080,
                                  2440588, 2451604, 2488069, 5373484};
    // The list includes both ends of the valid range and the neighbours 2415079 and 2415080,
    // February 28 and March 1 of 1900, where a wrongly inserted leap day would show.
    for (int32_t dayNumber : dayNumbers) {
        SCOPED_TRACE(dayNumber);
        char text[27];
        ASSERT_EQ(ToDate(text, &dayNumber, 0, kTypeInt32, 0), kOk);
        int32_t back = 0;
        ASSERT_EQ(ToInt32(&back, text, 26, kTypeDate, kDateWidthFull), kOk);
        EXPECT_EQ(back, dayNumber);
        // Half a day is exact in binary at this magnitude and is a whole number of seconds, so
        // nothing is rounded on the way to text and back. That is why the final comparison can
        // demand equality.
        const double withTime = dayNumber + 0.5;
        char timed[27];
        ASSERT_EQ(ToDate(timed, &withTime, 0, kTypeFloat64, 0), kOk);
        // Skips the ten characters of the date, which the integer round trip above has already
        // covered.
        EXPECT_EQ(std::string(timed + 10), " 12:00:00.000000");
        double value = 0;
        ASSERT_EQ(ToFloat64(&value, timed, 26, kTypeDate, kDateWidthFull), kOk);
        EXPECT_EQ(value, withTime);
    }
}

// Digit counts of 1 to 5 and 9 give an incomplete group, one full group, and groups with a digit
// left over. The second set repeats 1 to 5 digits with the scale equal to the precision, so the
// whole number is fraction: 55555 at scale 5 is 0.55555.
TEST(DecimalToDoubleTest, GroupsOfFourAndScaleSteps) {
    struct Case {
        const char* digits;
        int32_t precision;
        int32_t scale;
        double value;
    };

    const Case cases[] = {
        {"1", 1, 0, 1.0},       {"12", 2, 0, 12.0},       {"123", 3, 0, 123.0},
        {"1234", 4, 0, 1234.0}, {"12345", 5, 0, 12345.0}, {"123456789", 9, 0, 123456789.0},
        {"5", 1, 1, 0.5},       {"55", 2, 2, 0.55},       {"555", 3, 3, 0.555},
        {"5555", 4, 4, 0.5555}, {"55555", 5, 5, 0.55555},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digits);
        const std::vector<uint8_t> bytes = PackDigits(c.digits, 0xC);
        EXPECT_DOUBLE_EQ(DecimalToDouble(bytes.data(), DecodeDecimalWidth(
                                                           MakeDecimalWidth(c.precision, c.scale))),
                         c.value);
    }
}

}  // namespace
}  // namespace krutil::convert
