// KRUTIL's value exports and KRLIB's conversions as a program sees them through the shared
// libraries: formatting and reading through masks in the US defaults and with a German
// WIN.INI, the month and weekday names of KRUTIL's string table in normal use, the error
// values and the task's error taken over by KRLIB, and dates over the whole calendar range
// checked against std::chrono.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "krlib.h"
#include "krutil.h"
#include "tests/support/windows_folder.h"

namespace {

enum class Locale { Us, German };

// Each test runs against its own Windows folder. The library is told of a change to the folder's
// WIN.INI through BCVPFILE, so a helper that touches the file has to call it afterwards, or the
// conversions go on under the earlier conventions.
class ConversionValuesTest : public ::testing::Test {
protected:
    // The folder has to exist before UseLocale runs, since UseLocale dereferences windows_. Tests
    // therefore start in the US conventions and switch to German themselves.
    void SetUp() override {
        windows_.emplace();
        UseLocale(Locale::Us);
    }

    // The folder goes first and BCVPFILE follows, so that the German settings of one test do not
    // stay loaded in the library for whatever runs next in the process.
    void TearDown() override {
        windows_.reset();
        BCVPFILE();
    }

    void UseLocale(Locale locale) {
        if (locale == Locale::German) {
            windows_->WriteFile(kr_test::kGermanIntl);
        } else {
            // The US case is the absence of the file, not a file with US entries: the library then
            // falls back on its built-in defaults.
            windows_->RemoveFile();
        }
        // A failing ASSERT leaves only this function. A test calling UseLocale in its loop goes on
        // with the row under whatever conventions are loaded.
        ASSERT_EQ(BCVPFILE(), 0);
    }

    // Optional so that SetUp and TearDown decide when the folder appears and vanishes; as a plain
    // member it would outlive the BCVPFILE call in TearDown.
    std::optional<kr_test::ScopedWindowsFolder> windows_;
};

// Julian day number of a civil date, computed by std::chrono (its epoch 1970-01-01 is
// day 2440588).
int32_t DayNumber(int year, unsigned month, unsigned day) {
    // Converting to sys_days counts the days from 1970-01-01, negative before it. 1970-03-01 is 31
    // + 28 = 59 days later, which gives 2440647. A day beyond the month's end would run on into
    // the next month instead of failing, so callers pass real dates.
    const std::chrono::sys_days days{std::chrono::year{year} / std::chrono::month{month} /
                                     std::chrono::day{day}};
    return static_cast<int32_t>(days.time_since_epoch().count()) + 2440588;
}

// A conversion that fails returns a null pointer, from which a std::string must not be built. The
// placeholder turns that into an ordinary mismatch in the test's output.
std::string Text(const char* text) {
    return text == nullptr ? "(null)" : text;
}

std::string ErrorText() {
    const char* text = KRERRMSG();
    return text == nullptr ? "" : text;
}

TEST_F(ConversionValuesTest, NamesOfTheStringTableInNormalUse) {
    // 1970-03-01 was a Sunday; the names come from KRUTIL's (German) string table whatever
    // WIN.INI says, without any set-up beyond loading the library.
    const int32_t day = DayNumber(1970, 3, 1);

    // The case of the mask letters shapes the name: MMM gives the name in capitals, Mmmm only a
    // capital first letter. Expected texts are in the single-byte Windows character set, where
    // \xE4 is the small a umlaut and \xC4 the capital one.
    struct Case {
        Locale locale;
        const char* mask;
        const char* expected;
    };

    const Case cases[] = {
        {Locale::Us, "dddd, d. Mmmm yyyy", "Sonntag, 1. M\xE4rz 1970"},
        {Locale::Us, "ddd MMM", "Son M\xC4R"},
        {Locale::German, "DDDD, D. MMMM YYYY", "SONNTAG, 1. M\xC4RZ 1970"},
        {Locale::German, "GL", "Sonntag, 1. M\xE4rz 1970"},
        {Locale::Us, "[US]dddd mmmm", "sunday march"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        UseLocale(c.locale);
        EXPECT_EQ(Text(KRLONGTOCHAR(day, c.mask)), c.expected);
    }
    UseLocale(Locale::German);
    EXPECT_EQ(KRCHARTOLONG("3. M\xE4rz 1993", "D. MMMM YYYY"), DayNumber(1993, 3, 3));
    // 3 May 1993 was a Monday, yet the text says Mittwoch (Wednesday): a weekday name is read over
    // and not checked against the date, which comes from day, month and year alone.
    EXPECT_EQ(KRCHARTOLONG("Mittwoch 3 Mai 1993", "dddd D MMMM YYYY"), DayNumber(1993, 5, 3));
}

TEST_F(ConversionValuesTest, NumbersShownThroughMasks) {
    struct Case {
        Locale locale;
        double value;
        const char* mask;
        const char* expected;
    };

    // Sections split by semicolons serve positive, negative and zero values, so -1.006 takes the
    // second one and shows as (1.01) without a minus. [S/1000] divides before rounding: 1234567
    // becomes 1234.567 and then 1,235. E+00 writes the exponent's sign in both directions, E-00
    // only a minus. In *x####0 the five digit positions hold one digit, and x fills the other
    // four.
    const Case cases[] = {
        {Locale::German, 1234567.891, "#,##0.00", "1.234.567,89"},
        {Locale::German, 1234567.891, "[US]#,##0.00", "1,234,567.89"},
        {Locale::Us, 1234567.891, "#,##0.00", "1,234,567.89"},
        {Locale::Us, -1.006, "0.00;(0.00);\"zero\"", "(1.01)"},
        {Locale::Us, 0.0, "0.00;(0.00);\"zero\"", "zero"},
        {Locale::Us, 2.0, "0.00;(0.00);\"zero\"", "2.00"},
        {Locale::Us, -2.0, "0.00", "-2.00"},
        {Locale::Us, 0.1234, "#.##%", "12.34%"},
        {Locale::Us, 1234567.0, "#,##0[S/1000]", "1,235"},
        {Locale::Us, 12.5, "0[S*1000]", "12500"},
        {Locale::Us, 1234.5, "0.00E+00", "1.23E+03"},
        {Locale::Us, 0.0012345, "0.00E+00", "1.23E-03"},
        {Locale::Us, 1234.5, "0.00E-00", "1.23E03"},
        {Locale::Us, 0.0012345, "0.00e-00", "1.23e-03"},
        {Locale::German, 1234.5, "0.00E+00", "1,23E+03"},
        {Locale::Us, 5.0, "*x####0", "xxxx5"},
        {Locale::Us, 5.0, "???0.0", "   5.0"},
        {Locale::Us, 1234.5, "GC", "$1,234.50"},
        {Locale::Us, -1234.5, "GC", "($1,234.50)"},
        {Locale::German, 1234.5, "GC", "1.234,50 DM"},
        {Locale::German, -1234.5, "GC", "-1.234,50 DM"},
        {Locale::German, 1234.567, "GF", "1234,57"},
        {Locale::German, 1234.5, "$ 0.00", "DM 1234,50"},
        // more than ten integer digits beyond the mask's positions: scientific
        {Locale::Us, 123456789012.0, "0", "1.235E11"},
    };
    for (const Case& c : cases) {
        // Several values share a mask, so the trace names both; the mask alone would not tell
        // which row failed.
        SCOPED_TRACE(std::string(c.mask) + " of " + std::to_string(c.value));
        UseLocale(c.locale);
        EXPECT_EQ(Text(KRDOUBLETOCHAR(c.value, c.mask)), c.expected);
        // Read straight after the conversion, because KRERR reports on the latest call. A right
        // text with an error left behind still fails the row.
        EXPECT_EQ(KRERR(), 0);
    }
}

TEST_F(ConversionValuesTest, DatesShownThroughMasks) {
    struct Case {
        Locale locale;
        const char* date;
        const char* mask;
        const char* expected;
    };

    // mm next to an hour means minutes, and ii means them outright. With AM/PM hour 0 shows as 12
    // and hour 13 as 1. Fractions of a second are cut to the mask's digits, .250000 giving 25 for
    // two. G in the US defaults gives a 12-hour time but [US]G a 24-hour one, so the two are not
    // interchangeable. J is the day number of DayNumber, with noon as .5.
    const Case cases[] = {
        {Locale::Us, "1993-03-01 13:05:09.250000", "hh:mm AM/PM", "01:05 PM"},
        {Locale::Us, "1993-03-01 13:05:09.250000", "h:mm a/p", "1:05 p"},
        {Locale::Us, "1993-03-01 00:05:09.250000", "h:mm AM/PM", "12:05 AM"},
        {Locale::Us, "1993-03-01 13:05:09.250000", "HH:II:SS.SSS", "13:05:09.250"},
        {Locale::German, "1993-03-01 13:05:09.250000", "HH:II:SS.SS", "13:05:09,25"},
        {Locale::Us, "1993-03-01 13:05:09.250000", "G", "03/01/93 1:05:09 PM"},
        {Locale::Us, "1993-03-01 13:05:09.250000", "[US]G", "03/01/93 13:05:09"},
        {Locale::German, "1993-03-01 13:05:09.250000", "GD", "01.03.93"},
        {Locale::German, "1993-03-01 13:05:09.250000", "GT", "13:05:09"},
        {Locale::Us, "2000-02-29 00:00:00.000000", "YYYY-MM-DD", "2000-02-29"},
        {Locale::Us, "0001-01-01 00:00:00.000000", "J", "1721426."},  // "." always shown
        {Locale::Us, "1970-01-01 12:00:00.000000", "J", "2440588.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mask) + " of " + c.date);
        UseLocale(c.locale);
        EXPECT_EQ(Text(KRDATETOCHAR(c.date, c.mask)), c.expected);
    }
    EXPECT_EQ(Text(KRLONGTOCHAR(2440588, "YYYY-MM-DD")), "1970-01-01");
}

TEST_F(ConversionValuesTest, TextReadIntoNumbers) {
    struct Case {
        Locale locale;
        const char* text;
        const char* mask;
        double expected;  // when code is 0
        int16_t code;     // krErr afterwards
    };

    // In German text the point groups and the comma is the decimal sign, so a second comma makes
    // 12,3,4 unreadable. Scaling is undone on reading: 1,235 through [S/1000] gives 1235 * 1000 =
    // 1235000. A percent sign in the text divides by 100 even when the mask has none. 1E400 is
    // rejected as overflow, since a double ends near 1.8E308.
    const Case cases[] = {
        {Locale::German, "1.234,5", nullptr, 1234.5, 0},
        {Locale::German, "-1.234,5", nullptr, -1234.5, 0},
        {Locale::German, "1.234,5-", nullptr, -1234.5, 0},
        {Locale::German, "(1.234,5)", nullptr, -1234.5, 0},
        {Locale::German, "12,3,4", nullptr, 0, 3525},
        {Locale::German, "DM 1.234", nullptr, 1234, 0},
        {Locale::German, "1,5E3", nullptr, 1500, 0},
        {Locale::Us, "1E1001", nullptr, 0, 3513},
        {Locale::Us, "1E400", nullptr, 0, 3513},
        {Locale::Us, "1,235", "#,##0[S/1000]", 1235000, 0},
        {Locale::Us, "5%", "0.00", 0.05, 0},
        {Locale::Us, "   ", nullptr, 0, 3525},
        {Locale::Us, "12x", nullptr, 0, 3525},
        // a 70-digit integer keeps its magnitude beyond the 60 digits kept
        {Locale::Us, "1234567890123456789012345678901234567890123456789012345678901234567890",
         nullptr, 1.2345678901234568e69, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        UseLocale(c.locale);
        const double value = KRCHARTODOUBLE(c.text, c.mask);
        EXPECT_EQ(KRERR(), c.code);
        if (c.code == 0) {
            EXPECT_DOUBLE_EQ(value, c.expected);
        } else {
            // -1.0 is also a valid result, so a caller can recognise a failure only by the error
            // code, which is why both are checked.
            EXPECT_EQ(value, -1.0);
        }
    }
}

TEST_F(ConversionValuesTest, GermanThousandsSeparatorInIntegers) {
    UseLocale(Locale::German);
    // Under US conventions the point would be the decimal sign and the result 1; 1234 shows that
    // the profile's grouping sign reaches the integer conversions too.
    EXPECT_EQ(KRCHARTOLONG("1.234", nullptr), 1234);
    EXPECT_EQ(KRCHARTOINT("-1.234", nullptr), -1234);
    EXPECT_EQ(KRCHARTOLONG("1,9", nullptr), 1);  // the fraction is dropped
    EXPECT_EQ(KRERR(), 0);
}

TEST_F(ConversionValuesTest, MasksTranslatedBetweenConventions) {
    UseLocale(Locale::German);

    struct Case {
        const char* us;
        int16_t type;
        const char* local;
    };

    // Only signs that belong to the number change places. The comma in the quoted '1,5' stays
    // while the point after it becomes a comma, and a date mask passes through untouched.
    const Case cases[] = {
        {"#,##0.00", BCV_FLOAT64, "#.##0,00"},
        {"$ #,##0.00", BCV_DECIMAL, "DM #.##0,00"},
        {"'1,5' 0.0", BCV_FLOAT64, "'1,5' 0,0"},
        {"dd.mm.yy hh:ii AM/PM", BCV_DATE, "dd.mm.yy hh:ii AM/PM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.us);
        char out[80];
        ASSERT_EQ(BCVUSTOLOCAL(out, c.us, c.type, 0), 0);
        EXPECT_STREQ(out, c.local);
        // Translates back from the expected local mask, not from the result above, so out can be
        // reused as the target and the two directions fail independently.
        ASSERT_EQ(BCVLOCALTOUS(out, c.local, c.type, 0), 0);
        EXPECT_STREQ(out, c.us);
    }
    char out[80];
    // A mask marked [US] already fixes its conventions, so translation has to leave it as it is.
    ASSERT_EQ(BCVUSTOLOCAL(out, "[US]#,##0.00", BCV_FLOAT64, 0), 0);
    EXPECT_STREQ(out, "[US]#,##0.00");
    EXPECT_EQ(XLMCHKKR(), 0);  // this program is not KR.EXE
}

TEST_F(ConversionValuesTest, TextReadIntoDates) {
    struct Case {
        Locale locale;
        const char* text;
        const char* mask;
        int32_t expected;  // day number, when code is 0
        int16_t code;
    };

    // Year, month and day have codes of their own: 3515, 3516 and 3517. 29.02.1900 fails because a
    // century year is a leap year only when divisible by 400. MMMM wants the full name, so Mar
    // fails with 3526, while MM also takes the short name. DDMMYY without separators takes two
    // digits for each part.
    const Case cases[] = {
        {Locale::Us, "31.02.1993", "DD.MM.YYYY", 0, 3517},
        {Locale::Us, "29.02.1992", "DD.MM.YYYY", DayNumber(1992, 2, 29), 0},
        {Locale::Us, "29.02.1900", "DD.MM.YYYY", 0, 3517},
        {Locale::Us, "1.3.93", "D.M.YY", DayNumber(1993, 3, 1), 0},
        {Locale::Us, "010393", "DDMMYY", DayNumber(1993, 3, 1), 0},
        {Locale::Us, "13.13.1993", "DD.MM.YYYY", 0, 3516},
        {Locale::Us, "01.01.0000", "DD.MM.YYYY", 0, 3515},
        {Locale::German, "3. Mar 1993", "D. MMMM YYYY", 0, 3526},
        {Locale::German, "1 M\xE4r 1993", "D MM YYYY", DayNumber(1993, 3, 1), 0},
        {Locale::Us, "1 Mar 1993", "[US]D MM YYYY", DayNumber(1993, 3, 1), 0},
        {Locale::Us, "March 1, 1993", "[US]MMMM D, YYYY", DayNumber(1993, 3, 1), 0},
        {Locale::German, "01.03.93", nullptr, DayNumber(1993, 3, 1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " through " + (c.mask == nullptr ? "G" : c.mask));
        UseLocale(c.locale);
        const char* mask = c.mask;
        std::string general;
        if (mask == nullptr) {
            // krCharToLong reads through a date mask only when one is given; "GD" is the
            // locale's short date.
            general = "GD";
            mask = general.c_str();
        }
        const int32_t value = KRCHARTOLONG(c.text, mask);
        EXPECT_EQ(KRERR(), c.code);
        EXPECT_EQ(value, c.code == 0 ? c.expected : -1);
    }
    // Hours with AM/PM: the time becomes the fraction of the day.
    EXPECT_NEAR(KRCHARTODOUBLE("1:05 pm", "H:MM AM/PM"), (13 * 3600 + 5 * 60) / 86400.0, 1e-9);
    // Hour 13 does not exist on the 12-hour clock that the mask's AM/PM asks for, so it is an
    // error and not read as 1 pm.
    EXPECT_EQ(KRCHARTODOUBLE("13:05 pm", "H:MM AM/PM"), -1.0);
    EXPECT_EQ(KRERR(), 3518);
}

TEST_F(ConversionValuesTest, KrlibErrorValuesAndTakenOverMessages) {
    EXPECT_EQ(KRCHARTOINT("40000", nullptr), -1);
    EXPECT_EQ(KRERR(), 3511);
    // The literal is split after \xDC because a hex escape swallows all hex digits that follow it,
    // and the b of the next word is one.
    EXPECT_EQ(ErrorText(),
              "\xDC"
              "berlauf bei Konvertierung eines Werts in eine kurze Ganzzahl.");

    EXPECT_EQ(KRCHARTOLONG("2147483648", nullptr), -1);
    EXPECT_EQ(KRERR(), 3514);
    // The negative range reaches one further than the positive: 2147483648 overflows just above,
    // but its negative is the lowest int32_t and must come through without an error.
    EXPECT_EQ(KRCHARTOLONG("-2147483648", nullptr), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(KRERR(), 0);

    EXPECT_EQ(KRCHARTOLONG("12x", nullptr), -1);
    EXPECT_EQ(KRERR(), 3525);
    EXPECT_EQ(ErrorText(), "String kann nicht in Zahl konvertiert werden: 12x");

    EXPECT_EQ(KRDOUBLETOCHAR(1.0, "0.00E0"), nullptr);
    EXPECT_EQ(KRERR(), 3502);
    // YY makes this a date mask, in which the digit 0 has no place. The error is therefore about
    // the mask's character, not about the number.
    EXPECT_EQ(KRDOUBLETOCHAR(1.0, "YY/0"), nullptr);  // a date mask for a number: fine
    EXPECT_EQ(KRERR(), 3522);
    EXPECT_EQ(ErrorText(), "Ung\xFCltiges Zeichen in Datumsformat-String: 0");
    char buffer[64];
    // The variants that write into a caller's buffer return the error code itself, and KRERR
    // reports the same one. The mask fails for its unclosed quote.
    EXPECT_EQ(KRLONGTOCHARBUF(buffer, 5, "\"abc"), 3504);
    EXPECT_EQ(KRERR(), 3504);

    EXPECT_EQ(KRLONGTOINT(70000), -1);
    EXPECT_EQ(KRERR(), 3511);
    EXPECT_EQ(KRDOUBLETOFLOAT(1e300), -1.0f);
    EXPECT_EQ(KRERR(), 3510);
    // NaN and infinity have no integer value, and casting them is undefined in C++. They have to
    // end in the same overflow codes as numbers that are too large.
    EXPECT_EQ(KRDOUBLETOLONG(std::numeric_limits<double>::quiet_NaN()), -1);
    EXPECT_EQ(KRERR(), 3514);
    EXPECT_EQ(KRDOUBLETOINT(std::numeric_limits<double>::infinity()), -1);
    EXPECT_EQ(KRERR(), 3511);
    EXPECT_EQ(KRDOUBLETODECIMAL(10, 2, std::numeric_limits<double>::quiet_NaN()), nullptr);
    EXPECT_EQ(KRERR(), 3512);

    // A successful call clears the error.
    EXPECT_EQ(KRLONGTOINT(7), 7);
    EXPECT_EQ(KRERR(), 0);
}

TEST_F(ConversionValuesTest, PackedDecimals) {
    struct Case {
        int16_t precision;
        int16_t scale;
        double value;
        std::vector<uint8_t> bytes;  // the packed value when code is 0
        double back;                 // the packed value as a double
        int16_t code;
    };

    // Two decimal digits go into a byte, and the last half byte is the sign, C for plus and D for
    // minus. With precision 4 and scale 1, 123.456 rounds to 123.5 and is stored as 01 23 5C. A
    // scale outside 0 to the precision widens the value: 3 and -2 hold five integer digits, 3 and
    // 5 hold five decimals.
    const Case cases[] = {
        {4, 1, 123.456, {0x01, 0x23, 0x5C}, 123.5, 0},  // rounded to 4 significant digits
        {2, 1, 123.456, {}, 0, 3512},
        {5, 2, -123.45, {0x12, 0x34, 0x5D}, -123.45, 0},
        {3, -2, 12345.0, {0x12, 0x34, 0x5C}, 12345, 0},  // 5 integer digits, unscaled
        {1, 0, -5.0, {0x5D}, -5, 0},
        {3, 5, 0.00123, {0x00, 0x12, 0x3C}, 0.00123, 0},  // scale above the precision
        {7, 2, 1e300, {}, 0, 3512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.precision) + "/" + std::to_string(c.scale));
        uint8_t buffer[40];
        // 0xEE is neither a pair of digits nor a digit with sign C or D, so an untouched byte
        // cannot pass for packed data.
        std::memset(buffer, 0xEE, sizeof buffer);
        EXPECT_EQ(KRDOUBLETODECIMALBUF(buffer, c.precision, c.scale, c.value), c.code);
        EXPECT_EQ(KRERR(), c.code);
        if (c.code == 0) {
            EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + c.bytes.size()), c.bytes);
            EXPECT_EQ(buffer[c.bytes.size()], 0xEE);  // nothing past the packed value
            // The packed bytes carry no scale, so reading them back needs the precision and scale
            // they were written with.
            EXPECT_DOUBLE_EQ(KRDECIMALTODOUBLE(buffer, c.precision, c.scale), c.back);
        }
    }
    const uint8_t* packed = KRINTTODECIMAL(5, 2, -12);
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(packed, packed + 3), (std::vector<uint8_t>{0x01, 0x20, 0x0D}));
    EXPECT_EQ(KRDECIMALTOLONG(packed, 5, 2), -12);
    EXPECT_EQ(Text(KRDECIMALTOCHAR(packed, 5, 2, nullptr)), "-12.00");
}

TEST_F(ConversionValuesTest, DayNumbersOverTheWholeCalendar) {
    // Every 997th day from 0001-01-01 to 9999-12-31 and the ends, against std::chrono.
    const int32_t first = DayNumber(1, 1, 1);
    const int32_t last = DayNumber(9999, 12, 31);
    ASSERT_EQ(first, 1721426);
    std::vector<int32_t> days;
    // A step of 997 days shares no factor with the 7-day week and lands on ever different days of
    // the year, giving 3664 samples. The last one falls 47 days before the end, hence the separate
    // entry for the last day.
    for (int32_t day = first; day <= last; day += 997) {
        days.push_back(day);
    }
    days.push_back(last);
    // These dates sit where the leap rule for centuries shows: 28 February and 1 March 1900 are
    // consecutive days, while 2000 has a 29 February.
    days.push_back(DayNumber(1900, 2, 28));
    days.push_back(DayNumber(1900, 3, 1));
    days.push_back(DayNumber(2000, 2, 29));
    for (const int32_t day : days) {
        const std::chrono::year_month_day civil{
            std::chrono::sys_days{std::chrono::days{day - 2440588}}};
        char expected[32];
        std::snprintf(expected, sizeof expected, "%04d-%02u-%02u 00:00:00.000000",
                      static_cast<int>(civil.year()), static_cast<unsigned>(civil.month()),
                      static_cast<unsigned>(civil.day()));
        char date[27];
        // Fatal checks here, so that a mistake in the calendar arithmetic stops at the first wrong
        // day instead of reporting thousands.
        ASSERT_EQ(BCVTODAT(date, &day, 0, BCV_INT32, 0), 0) << day;
        ASSERT_EQ(std::string(date, 26), expected) << day;
        EXPECT_EQ(KRDATETOLONG(expected), day);
        // Noon as a fraction of the day, and back.
        std::string noon = expected;
        // The hour stands at offset 11, after the ten characters of the date and a blank. Changing
        // 00 to 12 adds exactly half a day.
        noon.replace(11, 2, "12");
        EXPECT_DOUBLE_EQ(KRDATETODOUBLE(noon.c_str()), day + 0.5) << noon;
    }

    // Outside the years 1 to 9999: an error, and nothing written past the 27 bytes.
    const double outside[] = {static_cast<double>(first - 1),
                              static_cast<double>(last + 1),
                              1e100,
                              -1.0,
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity()};
    for (const double value : outside) {
        SCOPED_TRACE(value);
        char date[40];
        std::memset(date, '#', sizeof date);
        EXPECT_NE(BCVTODAT(date, &value, 0, BCV_FLOAT64, 0), 0);
        // Bytes 27 to 39 lie behind the room a date needs and must still hold the fill, whatever
        // the failed call left in front of them.
        EXPECT_EQ(std::string(date + 27, 13), std::string(13, '#'));
    }
    // Zero lies far below the first valid day, 1721426, yet it is no error: it stands for the
    // empty date, written with zeros throughout.
    const double zero = 0.0;
    char date[27];
    ASSERT_EQ(BCVTODAT(date, &zero, 0, BCV_FLOAT64, 0), 0);
    EXPECT_EQ(std::string(date, 26), "0000-00-00 00:00:00.000000");
}

TEST_F(ConversionValuesTest, TextBuffersSizedByBcvSize) {
    // Formatting into exactly BCVSIZE + 1 bytes never writes past them.
    struct Case {
        Locale locale;
        const char* mask;
        double value;
    };

    // Values chosen to make the text long: the most negative double through 0.00, three-digit
    // exponents, grouping signs with a currency, and the last calendar day just before midnight.
    const Case cases[] = {
        {Locale::Us, nullptr, -1.2345678901234567e-300},
        {Locale::Us, "0.00", -1.7976931348623157e308},
        {Locale::German, "#,##0.00", -1e15},
        {Locale::German, "GC", -123456789012345.0},
        {Locale::Us, "0.0E+0", -1e-300},
        {Locale::Us, "dddd, mmmm d, yyyy hh:ii:ss.ssssss AM/PM", 3000000.123},
        {Locale::German, "GLT", 5373484.999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask == nullptr ? "G" : c.mask);
        UseLocale(c.locale);
        BcvMask mask;
        ASSERT_EQ(BCVMSKCP(&mask, c.mask, BCV_FLOAT64, 0, 0, 0, 0), 0);
        int16_t characters = 0;
        int16_t height = 0;
        int16_t width = 0;
        ASSERT_EQ(BCVSIZE(0, &mask, &characters, &height, &width), 0);
        // Has to stop the test here: a negative count would turn into a huge size in the cast
        // below.
        ASSERT_GT(characters, 0);
        std::vector<char> buffer(static_cast<size_t>(characters) + 1 + 16, '#');
        // This call takes no buffer size, so the caller's only protection is that BCVSIZE never
        // promises too little. Sixteen guard bytes behind the promised room reveal an overrun.
        const int16_t result = KRDOUBLETOCHARBUF(buffer.data(), c.value, c.mask);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(std::string(buffer.data() + characters + 1, 16), std::string(16, '#'));
        // After a failure the buffer may still be all fill characters with no terminator, and
        // strlen would run past its end.
        if (result == 0) {
            EXPECT_LE(std::strlen(buffer.data()), static_cast<size_t>(characters));
        }
    }
}

}  // namespace
