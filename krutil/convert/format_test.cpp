// Formatting through masks: every number element, section choice, rounding, scaling,
// grouping and scientific notation, the general, fixed and currency formats, dates
// through date masks with names and AM/PM, in the US defaults and a German WIN.INI, and
// the measured size against the longest output.
#include "krutil/convert/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "krutil/convert/mask_test_support.h"
#include "krutil/convert/measure.h"
#include "krutil/convert/test_values.h"
#include "krutil/convert/value_types.h"

namespace krutil::convert {
namespace {

using testing::Bytes;
using testing::Locale;
using testing::MaskFixture;
using testing::PackDigits;
using testing::TextBytes;
using testing::UnpackDigits;
using testing::Unpacked;

// Checks mask formatting from three sides. Tables of raw value bytes, mask and expected text go
// through one loop that sets the locale, formats and compares. A second group compares the size
// measured for a mask with the texts that FormatValue really produces. The last test uses
// FormatValue as the reference for FormatPrepared, value by value. The locale is shared state of
// the fixture, so each table row or pass sets it before its mask is compiled.
class FormatTest : public MaskFixture {};

// One row of a table. The value is kept as raw bytes because the formatter takes an untyped
// pointer, so type and width alone tell how the bytes are read. Width is 0 for the integer and
// float types, a digits and fraction pair for packed decimals, one of the date widths for dates,
// and the character count for text.
struct Case {
    Locale locale;
    std::vector<uint8_t> value;
    int16_t type;
    uint32_t width;
    const char* mask;
    const char* expected;  // "#<code>" for a failure
};

// Seven digits, two of them after the point: the packed digits 0012345 under this width mean
// 123.45. The digit string given to PackDigits has to match the digit count here, leading zeros
// included.
const uint32_t kP7S2 = MakeDecimalWidth(7, 2);
const uint32_t kP5S2 = MakeDecimalWidth(5, 2);
constexpr Locale kUs = Locale::Us;
constexpr Locale kDe = Locale::German;

std::vector<uint8_t> D(double value) {
    return Bytes(value);
}

std::vector<uint8_t> F(float value) {
    return Bytes(value);
}

// The smallest value is written as -2147483647 - 1 in the tables, because 2147483648 does not fit
// an int and the minus sign is applied only after the literal has its type.
std::vector<uint8_t> I(int32_t value) {
    return Bytes(value);
}

std::vector<uint8_t> S(int16_t value) {
    return Bytes(value);
}

// Runs the rows in order with non-fatal checks, so a failing row does not hide the ones after it.
// It is a free function and therefore takes the fixture as a parameter to reach the locale switch.
void RunCases(FormatTest& test, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Without this trace a failure would point at the same source line for every row; mask,
        // expected text and locale identify the row.
        SCOPED_TRACE(std::string(c.mask) + " -> " + c.expected +
                     (c.locale == kDe ? " (German)" : " (US)"));
        // Has to come before Format, since separators, currency text and general date layouts
        // depend on the settings in force. The same mask #,##0.00 gives 1,234,567.89 in one locale
        // and 1.234.567,89 in the other.
        test.UseLocale(c.locale);
        // The expected texts hold single-byte characters such as \xC4, so both sides are converted
        // to UTF-8 and a mismatch prints readably. A failure arrives as text too: a row that
        // expects 3509 simply compares with "#3509".
        EXPECT_EQ(platform::AnsiToUtf8(MaskFixture::Format(c.mask, c.type, c.width, c.value)),
                  platform::AnsiToUtf8(c.expected));
    }
}

// Ties round away from zero: 0.125 is exact in binary and gives 0.13, and -0.125 gives -0.13.
// Integer digits beyond the mask's positions are still written, so 12345 through "0" stays 12345,
// up to a limit after which the number turns scientific. 2147483647 through "0" has ten digits and
// stays plain; through "0%" it is scaled to 214748364700, twelve digits, and gives 2.147E11.
TEST_F(FormatTest, NumberElements) {
    // Rows that look alike differ in one rule. A fill takes the place of unused positions and of
    // the separator between them, so 5 through *x#,##0 gets four x. A separate negative section
    // replaces the minus sign, as in (1.01), while a single section keeps it, as in -(5), and an
    // empty negative section falls back to the first one with a minus. Three integer positions in
    // ##0.0E+0 make 12345 into 123.45 times 10 to the 2, written 123,5E+2.
    const std::vector<Case> cases = {
        {kUs, D(1234567.891), kTypeFloat64, 0, "#,##0.00", "1,234,567.89"},
        {kDe, D(1234567.891), kTypeFloat64, 0, "#,##0.00", "1.234.567,89"},
        {kDe, D(1234567.891), kTypeFloat64, 0, "[US]#,##0.00", "1,234,567.89"},
        {kUs, D(5), kTypeFloat64, 0, "#,##0", "5"},
        {kUs, D(5), kTypeFloat64, 0, "0,000", "0,005"},
        {kUs, D(5), kTypeFloat64, 0, "?,??0", "    5"},
        {kUs, D(5), kTypeFloat64, 0, "???0", "   5"},
        {kUs, D(5), kTypeFloat64, 0, "zz9?", "05"},
        {kUs, D(5), kTypeFloat64, 0, "*x#,##0", "xxxx5"},
        {kUs, D(1.5), kTypeFloat64, 0, "#.###", "1.5"},
        {kUs, D(1.5), kTypeFloat64, 0, "0.?0?", "1.50 "},
        {kUs, D(0.25), kTypeFloat64, 0, "#.00", ".25"},
        {kUs, D(0.4), kTypeFloat64, 0, "#", ""},
        {kUs, D(9.999), kTypeFloat64, 0, "0.00", "10.00"},
        {kUs, D(0.125), kTypeFloat64, 0, "0.00", "0.13"},
        {kUs, D(-0.125), kTypeFloat64, 0, "0.00", "-0.13"},
        {kUs, D(12345), kTypeFloat64, 0, "0", "12345"},
        {kUs, I(1234567), kTypeInt32, 0, "#,##0", "1,234,567"},
        {kUs, I(-2147483647 - 1), kTypeInt32, 0, "#,##0", "-2,147,483,648"},
        {kUs, S(-32768), kTypeInt16, 0, "0", "-32768"},
        {kUs, F(1.5f), kTypeFloat32, 0, "0.00", "1.50"},
        {kUs, D(0.1234), kTypeFloat64, 0, "#.##%", "12.34%"},
        {kUs, D(0.05), kTypeFloat64, 0, "0%", "5%"},
        {kUs, I(1234567), kTypeInt32, 0, "#,##0[S/1000]", "1,235"},
        {kUs, D(1.5), kTypeFloat64, 0, "[S*1000]0", "1500"},
        {kUs, D(1.5), kTypeFloat64, 0, "[Farbe]0.0", "1.5"},
        {kUs, D(1.5), kTypeFloat64, 0, "$0.00", "$1.50"},
        {kDe, D(1.5), kTypeFloat64, 0, "$ 0.00", "DM 1,50"},
        {kDe, D(1.5), kTypeFloat64, 0, "\\$0.00", "$1,50"},
        {kUs, I(3), kTypeInt32, 0, "0 'St\xFC''ck'", "3 St\xFC'ck"},
        {kUs, I(3), kTypeInt32, 0, "\"<\"0\">\"", "<3>"},
        {kUs, I(5), kTypeInt32, 0, "+0;-0", "+5"},
        {kUs, I(-5), kTypeInt32, 0, "+0;-0", "-5"},
        {kUs, I(-5), kTypeInt32, 0, "(0)", "-(5)"},
        {kUs, I(5), kTypeInt32, 0, "(0)", "(5)"},
        // sections
        {kUs, D(-1.006), kTypeFloat64, 0, "0.00;(0.00);\"zero\"", "(1.01)"},
        {kUs, D(0), kTypeFloat64, 0, "0.00;(0.00);\"zero\"", "zero"},
        {kUs, D(2), kTypeFloat64, 0, "0.00;(0.00);\"zero\"", "2.00"},
        {kUs, D(-2), kTypeFloat64, 0, "0.00;;\"zero\"", "-2.00"},
        {kUs, D(0), kTypeFloat64, 0, "0.00;(0.00)", "0.00"},
        {kUs, D(-2), kTypeFloat64, 0, "0.00;(0.00);\"zero\";'fourth'", "(2.00)"},
        // scientific
        {kUs, D(12345), kTypeFloat64, 0, "0.00E+00", "1.23E+04"},
        {kUs, D(0.00012345), kTypeFloat64, 0, "0.00E+00", "1.23E-04"},
        {kUs, D(12345), kTypeFloat64, 0, "0.00E-00", "1.23E04"},
        {kUs, D(0.00012345), kTypeFloat64, 0, "0.00E-00", "1.23E-04"},
        {kUs, D(5), kTypeFloat64, 0, "0.0e+0", "5.0e+0"},
        {kUs, D(0), kTypeFloat64, 0, "0.00E+00", "0.00E+00"},
        {kUs, D(9.999), kTypeFloat64, 0, "0.00E+0", "1.00E+1"},
        {kUs, D(-1e300), kTypeFloat64, 0, "0.0E+00", "-1.0E+300"},
        {kDe, D(12345), kTypeFloat64, 0, "##0.0E+0", "123,5E+2"},
        // too many integer digits for the positions: scientific
        {kUs, D(1e15), kTypeFloat64, 0, "0.00", "1.0E15"},
        {kUs, D(-1.5e20), kTypeFloat64, 0, "#,##0", "-1.5E20"},
        {kUs, I(2147483647), kTypeInt32, 0, "0", "2147483647"},
        {kUs, I(2147483647), kTypeInt32, 0, "0%", "2.147E11"},
        {kUs, D(1e15), kTypeFloat64, 0, "0000000000000000", "1000000000000000"},
        // packed decimals
        {kUs, PackDigits("12345", 0xD), kTypeDecimal, kP5S2, "#,##0.0", "-123.5"},
        {kUs, PackDigits("12345", 0xC), kTypeDecimal, kP5S2, "0", "123"},
        {kUs, PackDigits("00005", 0xC), kTypeDecimal, kP5S2, "0.000", "0.050"},
        {kUs, PackDigits("0012345", 0xC), kTypeDecimal, kP7S2, "G", "123.45"},
        {kUs, PackDigits("0000005", 0xD), kTypeDecimal, kP7S2, "G", "-0.05"},
        {kDe, PackDigits("1234567", 0xC), kTypeDecimal, kP7S2, "G", "12345,67"},
        {kUs, PackDigits("123", 0xC), kTypeDecimal, MakeDecimalWidth(1, -2), "G", "123"},
    };
    RunCases(*this, cases);
}

// The general format depends on the value as well as on the type: 0.000000001 is written out,
// while 1e-12 and 1e20 turn scientific. The float 0.1f has to give 0.1 and not the longer digits
// it has when widened to a double. A minus in the currency format follows the locale, with
// parentheses for US and a leading sign for German, and [US] forces the US form under either.
TEST_F(FormatTest, GeneralFixedAndCurrencyFormats) {
    // The day numbers here start at midnight: 2440588 is 1970-01-01 at 0:00, so noon gives
    // 2440588.5. With the date-only width the fraction is dropped but the point stays, which is
    // why that row expects "2440588." with nothing after it.
    const std::vector<Case> cases = {
        {kUs, I(-2147483647 - 1), kTypeInt32, 0, "G", "-2147483648"},
        {kUs, S(32767), kTypeInt16, 0, "", "32767"},
        {kUs, D(0.5), kTypeFloat64, 0, "G", "0.5"},
        {kUs, D(-123.25), kTypeFloat64, 0, "G", "-123.25"},
        {kUs, D(0), kTypeFloat64, 0, "G", "0"},
        {kUs, D(12345678901.0), kTypeFloat64, 0, "G", "12345678901"},
        {kUs, D(1e20), kTypeFloat64, 0, "G", "1.0E20"},
        {kUs, D(1e-12), kTypeFloat64, 0, "G", "1.0E-12"},
        {kUs, D(0.000000001), kTypeFloat64, 0, "G", "0.000000001"},
        {kUs, D(0.1), kTypeFloat64, 0, "GN", "0.1"},
        {kUs, F(0.1f), kTypeFloat32, 0, "G", "0.1"},
        {kDe, D(2.5), kTypeFloat64, 0, "G", "2,5"},
        {kUs, D(3.14159), kTypeFloat64, 0, "GF", "3.14"},
        {kUs, D(-3.14159), kTypeFloat64, 0, "GF", "-3.14"},
        {kDe, D(1234.5), kTypeFloat64, 0, "GF", "1234,50"},
        {kUs, D(1234.5), kTypeFloat64, 0, "GC", "$1,234.50"},
        {kUs, D(-1234.5), kTypeFloat64, 0, "GC", "($1,234.50)"},
        {kDe, D(1234.5), kTypeFloat64, 0, "GC", "1.234,50 DM"},
        {kDe, D(-1234.5), kTypeFloat64, 0, "GC", "-1.234,50 DM"},
        {kDe, D(-1234.5), kTypeFloat64, 0, "[US]GC", "($1,234.50)"},
        {kUs, TextBytes("1970-01-01 12:00:00.000000"), kTypeDate, kDateWidthFull, "J", "2440588.5"},
        {kUs, TextBytes("1970-01-01 12:00:00.000000"), kTypeDate, kDateWidthFull, "GN",
         "2440588.5"},
        {kUs, TextBytes("1970-01-01 12:00:00.000000"), kTypeDate, kDateWidthDate, "J", "2440588."},
        {kUs, TextBytes("abc"), kTypeChar, 3, "G", "abc"},
    };
    RunCases(*this, cases);
}

// Names are German under both locales unless the mask says [US], and they copy the case of their
// code: dddd gives monday, MMMM gives MARCH. The code mm is the month in yyyy-mm-dd but the minute
// after hh. An AM/PM code switches the hour to twelve-hour counting, where 0:30 shows as 12 AM and
// 12:00 as 12 PM.
TEST_F(FormatTest, Dates) {
    // This day is a Monday, and its one-digit day, month and afternoon hour make padding and
    // twelve-hour conversion visible: 1 against 01, and 1:05 against 13:05.
    const auto kMonday = TextBytes("1993-03-01 13:05:09.123456");
    // For the plain G format the date width picks the parts that are written, whereas GD, GT and
    // GDT name them and override the width. Numbers count as day numbers, so packed 24405885 with
    // one fraction digit is 2440588.5, noon on 1970-01-01. Text needs the full form: 1993-03-01 is
    // read, 93-3-1 fails with 3509, and so does a text of 44 characters even though it begins with
    // a real date.
    const std::vector<Case> cases = {
        {kUs, kMonday, kTypeDate, kDateWidthFull, "[US]dddd, d. MMMM yyyy",
         "monday, 1. MARCH 1993"},
        {kUs, kMonday, kTypeDate, kDateWidthFull, "dddd, d. MMMM yyyy", "Montag, 1. M\xC4RZ 1993"},
        {kDe, kMonday, kTypeDate, kDateWidthFull, "dddd, d. MMMM yyyy", "Montag, 1. M\xC4RZ 1993"},
        {kDe, kMonday, kTypeDate, kDateWidthFull, "ddd Ddd DDD mmm Mmm MMM",
         "Mon Mon MON M\xE4r M\xE4r M\xC4R"},
        {kUs, kMonday, kTypeDate, kDateWidthFull, "hh:mm AM/PM", "01:05 PM"},
        {kUs, kMonday, kTypeDate, kDateWidthFull, "h:mm a/p", "1:05 p"},
        {kUs, kMonday, kTypeDate, kDateWidthFull, "h:mm am/pm A/P", "1:05 pm P"},
        {kUs, kMonday, kTypeDate, kDateWidthFull, "AM/PM", "PM"},
        {kUs, TextBytes("1993-03-01 00:30:00.000000"), kTypeDate, kDateWidthFull, "h AM/PM",
         "12 AM"},
        {kUs, TextBytes("1993-03-01 12:00:00.000000"), kTypeDate, kDateWidthFull, "h AM/PM",
         "12 PM"},
        {kUs, kMonday, kTypeDate, kDateWidthFull, "HH:MM:SS.SSS", "13:05:09.123"},
        {kDe, kMonday, kTypeDate, kDateWidthFull, "HH:II:SS.SSSSSS", "13:05:09,123456"},
        {kUs, kMonday, kTypeDate, kDateWidthFull, "H:I:S", "13:5:9"},
        {kUs, kMonday, kTypeDate, kDateWidthFull, "MM/DD/YYYY", "03/01/1993"},
        {kUs, kMonday, kTypeDate, kDateWidthFull, "M/D/Y", "3/1/93"},
        {kUs, kMonday, kTypeDate, kDateWidthFull, "yyyy-mm-dd", "1993-03-01"},
        {kUs, kMonday, kTypeDate, kDateWidthFull, "'Tag' d", "Tag 1"},
        {kUs, kMonday, kTypeDate, kDateWidthDate, "G", "03/01/93"},
        {kUs, kMonday, kTypeDate, kDateWidthFull, "G", "03/01/93 1:05:09 PM"},
        {kUs, kMonday, kTypeDate, kDateWidthFull, "GL", "Montag, M\xE4rz 1, 1993"},
        {kUs, kMonday, kTypeDate, kDateWidthFull, "[US]GL", "Monday, March 1, 1993"},
        {kDe, kMonday, kTypeDate, kDateWidthDate, "G", "01.03.1993"},
        {kDe, kMonday, kTypeDate, kDateWidthFull, "G", "01.03.1993 13:05:09"},
        {kDe, kMonday, kTypeDate, kDateWidthTime, "G", "13:05:09"},
        {kDe, kMonday, kTypeDate, kDateWidthFull, "GD", "01.03.1993"},
        {kDe, kMonday, kTypeDate, kDateWidthDate, "GDT", "01.03.1993 13:05:09"},
        {kDe, kMonday, kTypeDate, kDateWidthFull, "GT", "13:05:09"},
        {kUs, kMonday, kTypeDate, kDateWidthFull, "GT", "1:05:09 PM"},
        {kDe, D(2449048.5), kTypeFloat64, 0, "GD", "01.03.1993"},
        {kDe, kMonday, kTypeDate, kDateWidthFull, "GL", "Montag, 1. M\xE4rz 1993"},
        {kDe, kMonday, kTypeDate, kDateWidthFull, "GLT", "Montag, 1. M\xE4rz 1993 13:05:09"},
        {kDe, kMonday, kTypeDate, kDateWidthFull, "[US]GL", "Monday, March 1, 1993"},
        {kDe, kMonday, kTypeDate, kDateWidthFull, "[US]GDT", "03/01/93 13:05:09"},
        // the empty date; a time without a date
        {kUs, TextBytes("0000-00-00 00:00:00.000000"), kTypeDate, kDateWidthFull, "DD.MM.YYYY", ""},
        {kUs, TextBytes("0000-00-00 13:05:00.000000"), kTypeDate, kDateWidthTime, "hh:mm", "13:05"},
        // numbers and texts through date masks
        {kUs, I(2440588), kTypeInt32, 0, "yyyy-mm-dd", "1970-01-01"},
        {kUs, D(2440588.5), kTypeFloat64, 0, "DD.MM.YYYY HH:II", "01.01.1970 12:00"},
        {kUs, PackDigits("24405885", 0xC), kTypeDecimal, MakeDecimalWidth(8, 1), "DD.MM.YYYY HH:II",
         "01.01.1970 12:00"},
        {kUs, TextBytes("1993-03-01"), kTypeChar, 10, "DD.MM.YY", "01.03.93"},
        {kUs, TextBytes("1993-03-01 13:05"), kTypeChar, 16, "hh:mm", "13:05"},
        {kUs, TextBytes("1993-13-01"), kTypeChar, 10, "DD.MM.YY", "#3509"},
        {kUs, TextBytes("93-3-1"), kTypeChar, 6, "DD.MM.YY", "#3509"},
        {kUs, TextBytes("1993-03-01 13:05:09.123456 plus text past 40"), kTypeChar, 44, "DD.MM.YY",
         "#3509"},
        {kUs, TextBytes("1993-02-30 00:00:00.000000"), kTypeDate, kDateWidthFull, "DD.MM.YY",
         "#3509"},
        {kUs, D(1e100), kTypeFloat64, 0, "DD.MM.YY", "#3509"},
        {kUs, D(-5), kTypeFloat64, 0, "DD.MM.YY", "#3509"},
    };
    RunCases(*this, cases);
}

TEST_F(FormatTest, NullCutAndNonFiniteValues) {
    const BcvMask mask = Compile("0.00", kTypeFloat64);
    const double value = 1.0;
    // Starts non-empty so that the check after the NULL call proves that the old content was
    // removed.
    std::string out = "old";
    EXPECT_EQ(FormatValue(mask, &value, -2, out), -2);
    EXPECT_EQ(out, "");
    EXPECT_EQ(FormatValue(mask, &value, -1, out), 3508);
    EXPECT_EQ(LastErrorCode(), 3508);
    // NaN and both infinities are listed one by one because a comparison against a largest value
    // would let NaN through: each ordered comparison with NaN is false.
    for (double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(FormatValue(mask, &bad, 8, out), 3513);
    }
}

// Every value in the table is formatted through its mask; the measured size must hold the
// longest of them, and for the marked masks equal it.
TEST_F(FormatTest, MeasuredSizeHoldsTheLongestOutput) {
    // One mask with the values expected to give its longest texts. The measured size has to cover
    // each of them, since callers size their buffers from it.
    struct SizeCase {
        Locale locale;
        const char* mask;
        int16_t type;
        uint32_t width;
        std::vector<std::vector<uint8_t>> values;
        // When set, it is checked twice: the measured size must equal it, and one of the values
        // must reach it. This shows that the bound is not only sufficient but also tight.
        int16_t exact;  // 0: only an upper bound is checked
    };

    // The values aim at the longest form of each layout. -2147483648 with grouping is 1 sign, 10
    // digits and 3 separators, 14 in all. 2026-09-30 is a Wednesday, so "wednesday, 30. SEPTEMBER
    // 2026" combines the longest English day and month names with a two-digit day and makes 29.
    // The German row adds the 24th, a Thursday, because Donnerstag is longer than Mittwoch.
    const std::vector<SizeCase> cases = {
        {kUs, "#,##0", kTypeInt32, 0, {I(-2147483647 - 1), I(2147483647), I(0)}, 14},
        {kUs, "0", kTypeInt16, 0, {S(-32768), S(32767)}, 0},
        {kUs, "G", kTypeInt32, 0, {I(-2147483647 - 1)}, 11},
        {kUs,
         "0.00;(0.00);\"zero\"",
         kTypeFloat64,
         0,
         {D(-1e300), D(-9999999999.994), D(0), D(1e-300)},
         0},
        {kUs,
         "G",
         kTypeFloat64,
         0,
         {D(-1.2345678901234567e10), D(-1.2345678901234567e-9), D(-1e300), D(-1e-300)},
         0},
        {kUs, "G", kTypeFloat32, 0, {F(-3.4e38f), F(-1.17549435e-38f), F(-1.2345678e10f)}, 0},
        {kDe, "GC", kTypeFloat64, 0, {D(-9999999999.99), D(1e20)}, 0},
        {kUs, "0.00E+00", kTypeFloat64, 0, {D(-1e-300), D(-1.7e308)}, 0},
        {kUs, "0%", kTypeInt32, 0, {I(-2147483647 - 1), I(99999999)}, 0},
        {kUs, "G", kTypeDecimal, kP7S2, {PackDigits("9999999", 0xD)}, 0},
        {kUs,
         "#,##0.00 $",
         kTypeDecimal,
         MakeDecimalWidth(20, 2),
         {PackDigits("99999999999999999999", 0xD), PackDigits("00000000099999999999", 0xD)},
         0},
        {kUs,
         "[US]dddd, d. MMMM yyyy",
         kTypeDate,
         kDateWidthFull,
         {TextBytes("2026-09-30 00:00:00.000000")},
         29},
        {kDe,
         "dddd, d. MMMM yyyy",
         kTypeDate,
         kDateWidthFull,
         {TextBytes("2026-09-24 00:00:00.000000"), TextBytes("2026-09-30 00:00:00.000000")},
         0},
        {kDe, "GLT", kTypeDate, kDateWidthFull, {TextBytes("2026-09-30 23:59:59.999999")}, 0},
        {kUs,
         "hh:mm:ss.ssssss AM/PM",
         kTypeDate,
         kDateWidthFull,
         {TextBytes("2026-09-30 23:59:59.999999")},
         18},
        {kUs, "G", kTypeChar, 12, {TextBytes("abcdefghijkl")}, 12},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.mask);
        UseLocale(c.locale);
        const BcvMask mask = Compile(c.mask, c.type, c.width);
        // A device context of 0 asks for the character count alone, which is why width and height
        // are expected to be 0 below.
        const MaskSize size = MeasureMask(0, mask);
        size_t longest = 0;
        for (const auto& value : c.values) {
            std::string out;
            // Fatal on purpose: after a failed call the text would be short or empty and would
            // pass the upper bound without proving anything.
            ASSERT_EQ(FormatValue(mask, value.data(), static_cast<int32_t>(value.size()), out), 0);
            EXPECT_LE(out.size(), static_cast<size_t>(size.characters)) << out;
            longest = std::max(longest, out.size());
        }
        if (c.exact != 0) {
            EXPECT_EQ(size.characters, c.exact);
            EXPECT_EQ(longest, static_cast<size_t>(c.exact));
        }
        EXPECT_EQ(size.height, 0);
        EXPECT_EQ(size.width, 0);
    }
}

// With a nonzero device context the width is the character count times the character width, and
// the height is that of one line. The 14 characters of this mask give 14 * 8 = 112 by 16 with the
// default metrics and 14 * 10 = 140 by 20 with the replaced ones.
TEST_F(FormatTest, DeviceContextMeasuresWithTheTextMetrics) {
    const BcvMask mask = Compile("#,##0", kTypeInt32);
    MaskSize size = MeasureMask(1, mask);
    EXPECT_EQ(size.characters, 14);
    EXPECT_EQ(size.width, 14 * 8);
    EXPECT_EQ(size.height, 16);
    const FixedPitchMetrics wide(10, 20);
    // The metrics reach MeasureMask outside its parameters, so this setting outlasts the call. It
    // is withdrawn right after the one measurement, before the checks, so that later measurements
    // do not use an object local to this test.
    SetTextMetrics(&wide);
    size = MeasureMask(7, mask);
    SetTextMetrics(nullptr);
    EXPECT_EQ(size.width, 140);
    EXPECT_EQ(size.height, 20);
}

// The prepared layouts must write exactly what the general formatter writes, for the masks
// they take and the ones they leave to it, for every kind of value (rounding, carries, zero,
// negative zero, numbers too long for their section, damaged and empty dates), in both
// settings, and cut to the measured size as BCVTOCHR cuts.
TEST_F(FormatTest, PreparedFormatsWriteWhatTheGeneralFormatterWrites) {
    using Kind = PreparedFormat::Kind;

    // A null mask stands for the general format of the type. The expected kind is part of the row
    // because equal output alone would not show that the fast layout was chosen: a mask that fell
    // back to General would pass the comparison as well.
    struct MaskCase {
        const char* mask;
        int16_t type;
        uint32_t width;
        Kind kind;
    };

    // The General rows each break one condition of the plain layout: 0# has an optional position
    // after a fixed one, 0.#0 has a fixed one after an optional one, and the others add grouping,
    // a second section or a percent sign. The last date mask falls back because it needs names.
    const std::vector<MaskCase> masks = {
        {nullptr, kTypeDecimal, MakeDecimalWidth(7, 2), Kind::PlainNumber},
        {nullptr, kTypeDecimal, MakeDecimalWidth(8, 0), Kind::PlainNumber},
        {nullptr, kTypeDecimal, MakeDecimalWidth(19, 4), Kind::PlainNumber},
        {"0.00", kTypeDecimal, MakeDecimalWidth(7, 4), Kind::PlainNumber},
        {"0.000", kTypeDecimal, MakeDecimalWidth(7, 2), Kind::PlainNumber},
        {"#", kTypeDecimal, MakeDecimalWidth(6, 0), Kind::PlainNumber},
        {nullptr, kTypeDecimal, MakeDecimalWidth(1, 0), Kind::PlainNumber},
        {nullptr, kTypeDecimal, MakeDecimalWidth(2, 1), Kind::PlainNumber},
        {nullptr, kTypeDecimal, MakeDecimalWidth(5, -2), Kind::PlainNumber},
        {"#0.0##", kTypeDecimal, MakeDecimalWidth(9, 5), Kind::PlainNumber},
        {"000", kTypeDecimal, MakeDecimalWidth(5, 0), Kind::PlainNumber},
        {"#.##", kTypeDecimal, MakeDecimalWidth(5, 3), Kind::PlainNumber},
        {"#", kTypeDecimal, MakeDecimalWidth(5, 1), Kind::PlainNumber},
        {"[US]zz9.9", kTypeDecimal, MakeDecimalWidth(6, 2), Kind::PlainNumber},
        {"0.00", kTypeFloat64, 0, Kind::PlainNumber},
        {"0", kTypeInt32, 0, Kind::PlainNumber},
        {"00.0", kTypeInt16, 0, Kind::PlainNumber},
        {"0.000", kTypeFloat32, 0, Kind::PlainNumber},
        {"0#", kTypeDecimal, MakeDecimalWidth(5, 1), Kind::General},
        {"0.#0", kTypeDecimal, MakeDecimalWidth(5, 2), Kind::General},
        {"#,##0.00", kTypeDecimal, MakeDecimalWidth(9, 2), Kind::General},
        {"0.00;(0.00)", kTypeDecimal, MakeDecimalWidth(7, 2), Kind::General},
        {"0.00%", kTypeDecimal, MakeDecimalWidth(7, 2), Kind::General},
        {nullptr, kTypeFloat64, 0, Kind::General},
        {nullptr, kTypeDate, 0, Kind::NumericDate},
        {"GDT", kTypeDate, 0, Kind::NumericDate},
        {"DD.MM.YYYY", kTypeDate, 0, Kind::NumericDate},
        {"YYYY-MM-DD HH:II:SS", kTypeDate, 0, Kind::NumericDate},
        {"D/M/YY h:i:s.sss", kTypeDate, 0, Kind::NumericDate},
        {"h:ii AM/PM", kTypeDate, 0, Kind::NumericDate},
        {"HH:II a/p", kTypeDate, 0, Kind::NumericDate},
        {"DDD, MMMM D YYYY", kTypeDate, 0, Kind::General},
    };
    // Digit patterns (hex letters are damaged nibbles), each with both signs.
    const std::vector<std::string> decimalDigits = {"0000000", "0000001", "0012345", "9999999",
                                                    "0099995", "0000005", "1234567", "0000049",
                                                    "0000050", "5000000", "0A000F1"};
    // Besides ordinary dates: a day that does not exist, year 0 with a time, hour 24, a letter
    // inside the year, and a date of only 10 characters that has to be completed.
    const std::vector<std::vector<uint8_t>> dates = {
        TextBytes("1993-03-12 00:00:00.000000"), TextBytes("2026-12-26 23:59:59.999999"),
        TextBytes("0001-01-01 12:00:00.500000"), TextBytes("1993-02-30 00:00:00.000000"),
        TextBytes("0000-00-00 10:11:12.000000"), TextBytes("1993-03-12 24:00:00.000000"),
        TextBytes("19a3-03-12 00:00:00.000000"), TextBytes("1993-03-12"),
    };
    for (const Locale locale : {kUs, kDe}) {
        // Set before the masks are compiled and checked, because a prepared format keeps the
        // decimal separator of the settings it was made under. One carried over from the US pass
        // would write a point where the German pass expects a comma.
        UseLocale(locale);
        for (const MaskCase& m : masks) {
            SCOPED_TRACE(std::string(m.mask == nullptr ? "(null)" : m.mask) + " type " +
                         std::to_string(m.type) + (locale == kDe ? " (German)" : " (US)"));
            const BcvMask mask = Compile(m.mask, m.type, m.width);
            const MaskFacts facts = CheckMask(mask);
            // Stops the test here, since a prepared format is meaningful only for a sound mask and
            // the buffer limit below comes from the same facts.
            ASSERT_EQ(facts.code, 0);
            EXPECT_EQ(facts.prepared.kind, m.kind);
            std::vector<std::vector<uint8_t>> values;
            switch (m.type) {
                case kTypeDecimal: {
                    // Each digit pattern stretched or cut to the width's digit count.
                    const DecimalWidth width = DecodeDecimalWidth(m.width);
                    for (const std::string& seed : decimalDigits) {
                        std::string digits = seed;
                        // Padding goes in front, so the seed's low digits and their rounding cases
                        // survive. A 9 is added when the current length is a multiple of three,
                        // otherwise a 0. Seed 0000001 stretched to 19 digits becomes
                        // 9009009009000000001, which also yields numbers too long for a section;
                        // at width 8 it only gains a zero.
                        while (digits.size() < static_cast<size_t>(width.digits)) {
                            digits = (digits.size() % 3 == 0 ? "9" : "0") + digits;
                        }
                        // Keeps the last digits when the seed is longer than the width: 0012345
                        // becomes 12345 for five digits and 45 for two.
                        digits = digits.substr(digits.size() - static_cast<size_t>(width.digits));
                        values.push_back(PackDigits(digits, 0xC));
                        // The sign nibble 0xD is negative, so the all-zero seed also gives a
                        // negative zero.
                        values.push_back(PackDigits(digits, 0xD));
                    }
                    break;
                }
                case kTypeFloat64:
                    // Covers both zeros, small values that round to nothing, 1e-7, a carry through
                    // all digits (99.9999 gives 100.00 with two decimals), and a twelve-digit
                    // number that is too long for the plain layout.
                    for (const double v : {0.0, -0.0, 0.004, -0.004, 0.005, 1.5, -2.675, 1e10,
                                           -123456789012.0, 1e-7, 99.9999}) {
                        values.push_back(D(v));
                    }
                    break;
                case kTypeFloat32:
                    for (const float v : {0.0f, 1.0005f, -3.25f, 1e12f}) {
                        values.push_back(F(v));
                    }
                    break;
                case kTypeInt32:
                    for (const int32_t v : {0, 7, -7, 2147483647, -2147483647 - 1}) {
                        values.push_back(I(v));
                    }
                    break;
                case kTypeInt16:
                    for (const int16_t v : {0, 5, -32768, 32767}) {
                        values.push_back(S(v));
                    }
                    break;
                default:
                    values = dates;
                    break;
            }
            const auto limit = static_cast<size_t>(facts.characters);
            for (const auto& value : values) {
                const auto length = static_cast<int32_t>(value.size());
                std::string general;
                int16_t expectedResult = FormatValue(mask, value.data(), length, general);
                // Read before FormatPrepared runs, because a failure there is recorded in the same
                // place and would replace this code.
                const int16_t expectedError = LastErrorCode();
                // FormatPrepared writes at most limit characters, so the reference is cut the same
                // way. The minimum keeps resize from padding a shorter text with zero bytes.
                general.resize(std::min(general.size(), limit));
                // One byte more than the limit, for the terminator. The x fill matters: in a
                // zeroed buffer a forgotten terminator would go unnoticed.
                std::vector<char> out(limit + 1, 'x');
                int32_t outLength = 0;
                const int16_t result = FormatPrepared(mask, facts.prepared, value.data(), length,
                                                      out.data(), limit, &outLength);
                EXPECT_EQ(result, expectedResult);
                EXPECT_EQ(LastErrorCode(), expectedError);
                // Text and length are compared only after success; for a NULL or failed value the
                // result and the recorded code are what has to agree.
                if (result == 0) {
                    EXPECT_EQ(std::string(out.data()), general);
                    EXPECT_EQ(outLength, static_cast<int32_t>(general.size()));
                }
            }
        }
    }
}

}  // namespace
}  // namespace krutil::convert
