// Numeric text (exact bits of the grouped reading, SQLite as judge of the value), sortable
// bytes, the 16-bit argument mapping and STR: its layout, exact rounding with halves away
// from zero, refusals, and SQLite's printf as judge away from ties.
#include "krdbf/sql/numbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "krdbf/sql/dates.h"
#include "tests/support/sqlite_peer.h"

namespace krdbf::sql {
namespace {

// Checks the number conversions against three kinds of expectation: tables of chosen inputs,
// results worked out in the test itself (in integers or by the C library's printf), and SQLite as
// an independent judge. STR calls that should succeed go through Str, which also checks the
// returned length and the closing zero, and expectations built without blanks are padded by
// RightAligned. EXPECT_EQ on doubles is an exact comparison, so the grouped reading is spelled out
// as the same chain of multiplications. The random tests use fixed seeds, which lets a failing
// round be repeated.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Only for widths that FormatStr accepts: it raises for a negative width, so the refusal test
// calls FormatStr directly. The strlen check proves that the zero byte stands right behind the
// last character and that none comes earlier.
std::string Str(double value, int16_t width = 10, int16_t decimals = 0) {
    char buffer[kStringBufferSize];
    const size_t length = FormatStr(value, width, decimals, buffer);
    EXPECT_EQ(length, static_cast<size_t>(width));
    EXPECT_EQ(std::strlen(buffer), length);
    return std::string(buffer, length);
}

// Text that already fills the width comes back uncut, so a result that is too long shows up as a
// mismatch; the test also keeps the unsigned subtraction from wrapping.
std::string RightAligned(const std::string& text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

TEST(NumbersTest, TruncateToInt16TruncatesThenClamps) {
    struct Case {
        double value;
        int16_t expected;
    };

    // The large values tell clamping from wrapping: cut to 16 bits, 65537 would become 1, and
    // 4294967296 would become 0 even when cut to 32 bits. The .9 values show that the fraction is
    // dropped toward zero on both sides.
    const Case cases[] = {
        {0.0, 0},
        {2.9, 2},
        {-2.9, -2},
        {-0.9, 0},
        {32767.0, 32767},
        {32767.9, 32767},
        {32768.0, 32767},
        {65537.0, 32767},
        {1e300, 32767},
        {kInf, 32767},
        {-32768.0, -32768},
        {-32768.9, -32768},
        {-40000, -32768},
        {-kInf, -32768},
        {kNaN, 0},
        {-kNaN, 0},
        {513.0, 513},
        {-1.0, -1},
        {4294967296.0, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(TruncateToInt16(c.value), c.expected);
    }
}

TEST(NumbersTest, TextToNumberFollowsTheGroupedReading) {
    struct Case {
        const char* text;
        double expected;
    };

    // Expected values repeat the folding and scaling steps because a literal can differ in the
    // last bit: "1.2.3" stops at the second point with the digits 12 and one decimal, and 12 * 0.1
    // is 1.2000000000000002, not 1.2. "0.000001" has six decimals, hence one factor for four
    // digits and 0.01 for the other two.
    const Case cases[] = {
        {"  -12.50xyz", -12.5},
        {"abc", 0.0},
        {"", 0.0},
        {"-", 0.0},
        {".", 0.0},
        {"1e3", 1.0},
        {"+ 5", 5.0},
        {" \t-\n 5", -5.0},
        {"1.2.3", 12 * 0.1},
        {"12,5", 12.0},
        {"1 000", 1.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"0.1", 0.1},
        {"0.10", 0.1},   // the trailing zero of the last group is dropped: 1 * 0.1
        {"10.0", 10.0},  // the zero before the point stays
        {"1234.000", 1234.0},
        {"1234.5000", 12345000.0 * 0.0001},
        {"1.23456789", 123456789.0 * 0.0001 * 0.0001},
        {"-1.23456789", -123456789.0 * 0.0001 * 0.0001},
        {"123.456", 123456.0 * 0.001},
        {"0.000001", 1.0 * 0.0001 * 0.01},
        {"12345678901234567890",
         (((1234.0 * 10000 + 5678) * 10000 + 9012) * 10000 + 3456) * 10000 + 7890},
        {"99999999999999999999",
         (((9999.0 * 10000 + 9999) * 10000 + 9999) * 10000 + 9999) * 10000 + 9999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextToNumber(c.text), c.expected);
    }
    // Never -0, and the zero byte ends the text.
    EXPECT_FALSE(std::signbit(TextToNumber("-0")));
    // EXPECT_EQ takes -0 and +0 as equal, so only the sign bit can show this.
    EXPECT_FALSE(std::signbit(TextToNumber("-0.000")));
    // The length 5 is given explicitly because a view made from the literal alone would end at its
    // zero byte. The literal is split because "\034" in one piece would be read as a single octal
    // character.
    EXPECT_EQ(TextToNumber(std::string_view("12\0"
                                            "34",
                                            5)),
              12.0);
    // More integer digits than a double holds.
    EXPECT_EQ(TextToNumber(std::string(400, '9')), kInf);
    EXPECT_EQ(TextToNumber("-" + std::string(400, '9')), -kInf);
    // 501 decimals scale the 1 down far below the smallest double, so the result underflows to 0.
    EXPECT_EQ(TextToNumber("0." + std::string(500, '0') + "1"), 0.0);
}

// SQLite reads decimal text correctly rounded; the grouped reading may differ in the last
// bits only.
TEST(NumbersTest, TextToNumberAgreesWithSqliteCast) {
    kr_test::SqlitePeer sqlite;
    auto query = sqlite.Prepare("SELECT CAST(?1 AS REAL)");
    std::mt19937_64 random(20240601);
    for (int round = 0; round < 20000; ++round) {
        // Up to 11 integer and 8 fraction digits, either count possibly 0, so the texts include
        // "", "-" and ".5" forms, which both readers must accept. Digits come from the generator
        // by remainder, not through a distribution, whose output may differ between standard
        // libraries.
        const int integerDigits = static_cast<int>(random() % 12);
        const int fractionDigits = static_cast<int>(random() % 9);
        std::string text = random() % 2 != 0 ? "-" : "";
        for (int index = 0; index < integerDigits; ++index) {
            text += static_cast<char>('0' + random() % 10);
        }
        if (fractionDigits > 0) {
            text += '.';
            for (int index = 0; index < fractionDigits; ++index) {
                text += static_cast<char>('0' + random() % 10);
            }
        }
        ASSERT_TRUE(query.Run({text}));
        const double expected = query.Real(0);
        const double actual = TextToNumber(text);
        // The tolerance is relative, about 45 to 90 steps of the last bit. Where SQLite reads 0
        // the tolerance is 0 too, so the result must be exactly 0.
        ASSERT_NEAR(actual, expected, std::fabs(expected) * 1e-14) << text;
    }
}

TEST(NumbersTest, SortableBytesOrderNumbersAndDates) {
    // Each value must be strictly greater than the one before, since the loop compares neighbours
    // only; a new value has to go in at its place. The smallest denormals on both sides of 0 are
    // the tightest neighbours it has, and the blank date has to sort behind 1e99.
    const double ascending[] = {-kInf,
                                -1e300,
                                -2.0,
                                -1.0,
                                -0.5,
                                -std::numeric_limits<double>::denorm_min(),
                                0.0,
                                std::numeric_limits<double>::denorm_min(),
                                0.5,
                                1.0,
                                2.0,
                                DateFromParts(1999, 12, 31),
                                DateFromParts(2000, 1, 1),
                                1e99,
                                kBlankDate,
                                kInf};
    uint8_t previous[8] = {};
    for (size_t index = 0; index < std::size(ascending); ++index) {
        SCOPED_TRACE(ascending[index]);
        uint8_t bytes[8];
        // The in-place form and the copying form must give the same key, and the key must turn
        // back into the value.
        std::memcpy(bytes, &ascending[index], 8);
        SortableNumber(bytes);
        uint8_t again[8];
        SortableFromNumber(ascending[index], again);
        EXPECT_EQ(std::memcmp(bytes, again, 8), 0);
        EXPECT_EQ(NumberFromSortable(bytes), ascending[index]);
        if (index > 0) {
            EXPECT_LT(std::memcmp(previous, bytes, 8), 0);
        }
        std::memcpy(previous, bytes, 8);
    }
    // NaN bit patterns (as damaged float values carry) keep their bits and sort beyond the
    // infinity of their sign.
    for (const uint64_t bits : {0x7FF8000000000001u, 0xFFF8000000000000u, 0x7FF0000000000001u}) {
        // A NaN is unequal even to itself, so the round trip is compared as bits.
        const double nan = std::bit_cast<double>(bits);
        uint8_t key[8];
        SortableFromNumber(nan, key);
        EXPECT_EQ(std::bit_cast<uint64_t>(NumberFromSortable(key)), bits);
        uint8_t infinity[8];
        SortableFromNumber(std::signbit(nan) ? -kInf : kInf, infinity);
        // One check for both signs: the key must be below the infinity's exactly when the sign bit
        // is set. For example, 0xFFF8... inverts to 0x0007FF..., which is below the 0x000FFF... of
        // minus infinity.
        EXPECT_EQ(std::memcmp(key, infinity, 8) < 0, std::signbit(nan));
    }
    // -0 and +0 give one key.
    uint8_t negativeZero[8];
    uint8_t positiveZero[8];
    SortableFromNumber(-0.0, negativeZero);
    SortableFromNumber(0.0, positiveZero);
    EXPECT_EQ(std::memcmp(negativeZero, positiveZero, 8), 0);
    // The layout: the sign bit flipped, most significant byte first.
    const uint8_t one[8] = {0xBF, 0xF0, 0, 0, 0, 0, 0, 0};
    uint8_t bytes[8];
    SortableFromNumber(1.0, bytes);
    EXPECT_EQ(std::memcmp(bytes, one, 8), 0);
    // -1.0 is 0xBFF0000000000000 and inverting every bit gives 0x400FFFFFFFFFFFFF; 1.0 above is
    // 0x3FF0000000000000 and only gains the top bit.
    const uint8_t minusOne[8] = {0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    SortableFromNumber(-1.0, bytes);
    EXPECT_EQ(std::memcmp(bytes, minusOne, 8), 0);
}

TEST(NumbersTest, StrLayout) {
    struct Case {
        double value;
        int16_t width;
        int16_t decimals;
        const char* expected;
    };

    // Rounding at the requested decimals comes before the fitting: 99999.5 becomes 100000, six
    // digits, and so gives asterisks at width 5. Decimals lost to a narrow width are cut without a
    // second rounding, which is why 12.5 at width 3 shows 12 and not 13. With -0.25 at width 2 the
    // value rounds to -0.3, has no integer digit and no room for the point, so only the sign is
    // left.
    const Case cases[] = {
        {3.14159, 8, 2, "    3.14"},
        {0.25, 10, 2, "       .25"},
        {0.0, 10, 0, "         0"},
        {-5.0, 10, 0, "        -5"},
        {123456.0, 5, 0, "*****"},
        {123.456, 5, 3, "123.4"},  // no room for all decimals: cut, not rounded again
        {12345.0, 5, 0, "12345"},
        {-1234.0, 5, 0, "-1234"},
        {-12345.0, 5, 0, "*****"},
        {0.05, 10, 2, "       .05"},
        {-0.05, 10, 2, "      -.05"},
        {-0.25, 10, 2, "      -.25"},
        {0.0, 10, 2, "       .00"},
        {1.5, 3, 1, "1.5"},
        {12.5, 3, 1, " 12"},  // len + 1 not below width: no point
        {12.5, 4, 1, "12.5"},
        {-0.25, 2, 1, " -"},
        {1.0, 1, 0, "1"},
        {0.3, 1, 0, "0"},
        {1e300, 10, 0, "**********"},
        {kInf, 10, 0, "**********"},
        {-kInf, 4, 2, "****"},
        {kNaN, 3, 0, "***"},
        {1e15, 16, 0, "1000000000000000"},
        {0.001, 10, 4, "     .0010"},
        {1234.5678, 12, 6, " 1234.567800"},
        // Values that round to 0 lose their sign.
        {-0.4, 10, 0, "         0"},
        {-0.001, 10, 2, "       .00"},
        {-0.0, 10, 0, "         0"},
        {-0.0, 10, 2, "       .00"},
        // Exact binary values: 2.675 is 2.67499999..., 1.005 is 1.00499999...
        {2.675, 10, 2, "      2.67"},
        {1.005, 10, 2, "      1.00"},
        {9.995, 10, 2, "      9.99"},
        // Exact ties round away from zero.
        {0.5, 10, 0, "         1"},
        {-0.5, 10, 0, "        -1"},
        {2.5, 10, 0, "         3"},
        {-2.5, 10, 0, "        -3"},
        {0.125, 10, 2, "       .13"},
        {-0.125, 10, 2, "      -.13"},
        {0.375, 10, 2, "       .38"},
        {9.5, 10, 0, "        10"},
        {99999.5, 5, 0, "*****"},
        {99.95, 10, 1, "     100.0"},  // not a tie: 99.9500000000000028...
        {0.0625, 10, 3, "      .063"},
        {4503599627370494.5, 20, 0, "    4503599627370495"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.value << ", " << c.width << ", " << c.decimals);
        EXPECT_EQ(Str(c.value, c.width, c.decimals), c.expected);
    }
}

TEST(NumbersTest, StrRefusals) {
    struct Case {
        int16_t width;
        int16_t decimals;
        uint16_t messageId;
    };

    // The scale check comes first and both numbers are unsigned there: -1, -1 is 65535 against
    // 65535 and a bad scale, while -1, 0 passes it with 0 below 65535 and then fails as a width
    // above 512.
    const Case cases[] = {
        {2, 2, kMsgBadScale},       {0, 0, kMsgBadScale},           {10, -1, kMsgBadScale},
        {10, 10, kMsgBadScale},     {-1, -1, kMsgBadScale},         {513, 0, kMsgStringTooLong},
        {-1, 0, kMsgStringTooLong}, {-32768, 5, kMsgStringTooLong}, {32767, 2, kMsgStringTooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << ", " << c.decimals);
        char buffer[kStringBufferSize];
        try {
            FormatStr(1.0, c.width, c.decimals, buffer);
            ADD_FAILURE() << "no error";
        } catch (const DriverError& error) {
            EXPECT_EQ(error.messageId, c.messageId);
            // The error carries just the message number; the wording is looked up by MessageText
            // and checked below.
            EXPECT_TRUE(error.text.empty());
        }
    }
    // The umlaut is the single byte 0xFC, not UTF-8. The escape ends there because "l" is no hex
    // digit.
    EXPECT_EQ(MessageText(kMsgBadScale), "Ung\xfcltiger Skalierungsfaktor.");
    EXPECT_EQ(MessageText(kMsgStringTooLong),
              "String-Ergebnisse darf nicht mehr als 512 Zeichen aufweisen.  Abfrage abgebrochen!");
}

TEST(NumbersTest, StrAtTheStringLimit) {
    EXPECT_EQ(Str(1.0, 512, 0), std::string(511, ' ') + "1");
    // 511 decimals: the exact binary expansion of the double, then zeros.
    const double third = 1.0 / 3.0;
    char expected[1024];
    // printf writes "0." and 511 digits, 513 characters; skipping the leading 0 leaves exactly the
    // 512 of the width.
    std::snprintf(expected, sizeof expected, "%.511f", third);
    EXPECT_EQ(Str(third, 512, 511), std::string(expected + 1));
    // 1e308 has 309 integer digits and the sign makes 310 characters, so the text starts at
    // position 202.
    EXPECT_EQ(Str(-1e308, 512, 0).find_first_not_of(' '), 512u - 310u);
}

// Every multiple of 1/8 between -250 and 250 at two decimals: odd eighths are exact ties.
TEST(NumbersTest, StrRoundsEighthsHalfAwayFromZero) {
    for (int eighths = -2000; eighths <= 2000; ++eighths) {
        const double value = eighths / 8.0;
        // value * 100 = 12.5 * eighths; rounded half away from zero in integers.
        const int magnitude = (25 * std::abs(eighths) + 1) / 2;
        std::string text = eighths < 0 && magnitude != 0 ? "-" : "";
        // Below 1 there is no integer digit, so the text starts with the point.
        if (magnitude >= 100) {
            text += std::to_string(magnitude / 100);
        }
        text += '.';
        text += static_cast<char>('0' + magnitude / 10 % 10);
        text += static_cast<char>('0' + magnitude % 10);
        ASSERT_EQ(Str(value, 10, 2), RightAligned(text, 10)) << value;
    }
}

// SQLite's printf rounds its own decimal expansion half away from zero; away from ties it
// agrees with the exact rounding. Its leading "0" before the point is dropped by STR.
TEST(NumbersTest, StrAgreesWithSqlitePrintfAwayFromTies) {
    kr_test::SqlitePeer sqlite;
    auto query = sqlite.Prepare("SELECT printf('%.*f', ?1, ?2)");
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    int compared = 0;
    for (int round = 0; round < 20000; ++round) {
        const int decimals = static_cast<int>(random() % 7);
        const double value = mantissa(random) * std::pow(10.0, static_cast<int>(random() % 10));
        // The value shifted so that the rounding falls at the units: a fraction near 0.5 marks a
        // tie, and the size tells how many significant digits are printed.
        const long double scaled = std::fabs(static_cast<long double>(value)) *
                                   std::pow(10.0L, static_cast<long double>(decimals));
        // SQLite's printf rounds twice beyond about 12 significant digits: compare within
        // 12, away from ties.
        if (std::fabs(scaled - std::floor(scaled) - 0.5L) < 1e-3L || scaled >= 1e12L) {
            continue;
        }
        ASSERT_TRUE(query.Run({int64_t{decimals}, value}));
        std::string text = query.Text(0);
        // A search with rfind limited to position 0 tests for a prefix. Only the 0 goes here; the
        // sign stays for the next step.
        if (text.rfind("-0.", 0) == 0) {
            text.erase(1, 1);
        } else if (text.rfind("0.", 0) == 0) {
            text.erase(0, 1);
        }
        // Only a sign, zeros and perhaps a point are left, such as "-.00" or "-0": STR shows no
        // sign for these.
        if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) {
            text.erase(0, 1);  // rounded to 0
        }
        // Width 30 leaves room for the longest text, so neither asterisks nor cut decimals can
        // hide a difference.
        ASSERT_EQ(Str(value, 30, static_cast<int16_t>(decimals)), RightAligned(text, 30))
            << value << " at " << decimals;
        ++compared;
    }
    // Guards against a filter that skips so many rounds that the test proves little.
    EXPECT_GT(compared, 15000);
}

}  // namespace
}  // namespace krdbf::sql
