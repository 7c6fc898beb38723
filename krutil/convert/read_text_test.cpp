// Reading text through masks: numbers with the locale's separators, signs, parentheses,
// percent, exponents, currency and mask literals into every target type; every kind of bad
// text with its message; and dates by tokens with names, AM/PM and the range checks.
#include "krutil/convert/read_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "krutil/convert/mask_test_support.h"
#include "krutil/convert/test_values.h"
#include "krutil/convert/value_types.h"

namespace krutil::convert {
namespace {

using testing::Locale;
using testing::MaskFixture;
using testing::UnpackDigits;

// Drives ReadValue from tables of texts and masks and compares one string per case. Read compiles
// the mask, reads the text into a byte buffer and renders the target's bytes or the result code as
// text, so number, decimal, date and text targets all fit the same table. RunCases sets the locale
// before it calls Read, because mask compilation and reading both happen inside Read. The last
// test calls ReadValue directly, for lengths, recorded messages and an unchanged target, which the
// rendered string can't show.
class ReadTextTest : public MaskFixture {
public:
    // Reads text through mask for type and width; the value rendered as text ("%.17g" for
    // floats, "digits/sign" for decimals, the date text, the text target's bytes), or
    // "#<result>" when the result is not 0.
    std::string Read(const char* text, const char* mask, int16_t type, uint32_t width) {
        const BcvMask compiled = Compile(mask, type, width);
        // Must stay larger than the widest target in the tables, so that bytes remain behind the
        // target for the overrun check below.
        uint8_t out[128];
        // The fill marks bytes that ReadValue has not touched; the loop below compares the tail
        // against this same value.
        std::memset(out, 0xEE, sizeof out);
        // A length no target can have, so the check below passes only if ReadValue really stored
        // one.
        int32_t length = -99;
        const int16_t result =
            ReadValue(out, &length, text,
                      text == nullptr ? -2 : static_cast<int32_t>(std::strlen(text)), compiled);
        // Checked before the result is looked at, so a NULL or failed read must also have set the
        // length.
        EXPECT_EQ(length, MaxLength(type, width, false));
        // Nothing beyond the target's storage size is written.
        for (size_t index = static_cast<size_t>(MaxLength(type, width, false)); index < sizeof out;
             ++index) {
            EXPECT_EQ(out[index], 0xEE) << index;
        }
        // The prefix keeps a result code apart from a value: a NULL read gives "#-2", while a
        // number read as -2 gives "-2". The target is not rendered here, since it may still hold
        // the fill bytes.
        if (result != 0) {
            return "#" + std::to_string(result);
        }
        char buffer[64];
        switch (type) {
            case kTypeChar:
                // The text target is zero-filled to its width and has no terminator when the text
                // fills it completely, so the search for the end stops at width.
                return std::string(reinterpret_cast<const char*>(out),
                                   strnlen(reinterpret_cast<const char*>(out), width));
            case kTypeDecimal: {
                // For decimals the width packs the number of digits and the scale together; the
                // digit count taken out of it tells UnpackDigits how much to read. The scale is
                // not shown in the result: 123.45 with two decimals reads "12345/12".
                const DecimalWidth decoded = DecodeDecimalWidth(width);
                const auto unpacked = UnpackDigits(out, static_cast<size_t>(decoded.digits));
                // The number after the slash is the sign as stored: the tables expect 12 for
                // positive values and 13 for negative ones, as in "00050/13" for -0.5.
                return unpacked.digits + "/" + std::to_string(unpacked.sign);
            }
            case kTypeInt32: {
                int32_t value;
                // Copied instead of cast, because the byte buffer is neither typed nor necessarily
                // aligned for the value; the other numeric targets do the same.
                std::memcpy(&value, out, sizeof value);
                return std::to_string(value);
            }
            case kTypeInt16: {
                int16_t value;
                std::memcpy(&value, out, sizeof value);
                return std::to_string(value);
            }
            case kTypeFloat32: {
                float value;
                std::memcpy(&value, out, sizeof value);
                // Nine significant digits tell any two different floats apart, so a read that is
                // off by one bit changes the string.
                std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
                return buffer;
            }
            case kTypeFloat64: {
                double value;
                std::memcpy(&value, out, sizeof value);
                // Seventeen digits do the same for doubles. The expected texts therefore show the
                // nearest double, not the decimal typed: 5% reads 0.050000000000000003.
                std::snprintf(buffer, sizeof buffer, "%.17g", value);
                return buffer;
            }
            case kTypeDate:
                // The date text fills its storage without a terminator, so the length is given
                // explicitly.
                return std::string(reinterpret_cast<const char*>(out), kDateTextLength);
            default:
                // No case expects this text, so a type without a rendering above fails its
                // comparison instead of passing unnoticed.
                return "?";
        }
    }
};

struct Case {
    Locale locale;
    // May be null, which Read passes on as a NULL value. The pointer is not owned; texts built at
    // run time must outlive the table, as the file-level strings below do.
    const char* text;
    const char* mask;
    int16_t type;
    // Read according to type: bytes for text, packed digits and scale for decimals, a date width
    // for dates. The integer and float cases leave it 0.
    uint32_t width;
    // In the format Read returns, so either a rendered value or "#" and the result code.
    std::string expected;
};

constexpr Locale kUs = Locale::Us;
constexpr Locale kDe = Locale::German;
// Five digits with two after the point leave three before it: 999.999 is cut to 99999, while 1234
// does not fit and gives 3512.
const uint32_t kP5S2 = MakeDecimalWidth(5, 2);

// Sets the locale anew for each case, so rows can be reordered or added without affecting their
// neighbours. A mismatch does not stop the loop, and the trace names the text, mask and locale of
// the row that failed.
void RunCases(ReadTextTest& test, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // A null text needs its own wording here, since building a std::string from a null pointer
        // is undefined.
        SCOPED_TRACE(std::string("'") + (c.text == nullptr ? "(null)" : c.text) + "' through " +
                     c.mask + (c.locale == kDe ? " (German)" : " (US)"));
        test.UseLocale(c.locale);
        EXPECT_EQ(test.Read(c.text, c.mask, c.type, c.width), c.expected);
    }
}

// 1 followed by 69 zeros, which is 1e69. If digits past the sixtieth were dropped without counting
// them, the value would come out ten powers too small.
const std::string k70Digits = "1" + std::string(69, '0');
// Built from the string above, so it must stay below it: objects in one file are initialised in
// the order of their definitions. The fraction is far below the precision of a double at this
// size, so both texts read as the same value.
const std::string k70DigitsAndFraction = k70Digits + ".999";

// A sign may stand before or after the number, but only once and not together with parentheses,
// which must come as a pair. An exponent must follow the digits directly. A percent sign in both
// text and mask divides by 100 once, and [S/1000] is undone by multiplying: 1,235 reads 1235000.
TEST_F(ReadTextTest, Numbers) {
    // Excess decimals are cut, not rounded: 12.9 gives 12. Too large a value reports the target's
    // own code, so 1E400 is 3510 for a single float but 3513 for a double, while 1E-400 quietly
    // becomes 0. With the third argument of MakeDecimalWidth set, one digit place fewer is usable:
    // -999 fails where -99 fits.
    const std::vector<Case> cases = {
        {kDe, "1.234,5", "0.00", kTypeFloat64, 0, "1234.5"},
        {kDe, "-1.234,5", "0.00", kTypeFloat64, 0, "-1234.5"},
        {kDe, "1.234,5-", "0.00", kTypeFloat64, 0, "-1234.5"},
        {kDe, "(1.234,5)", "0.00", kTypeFloat64, 0, "-1234.5"},
        {kDe, "DM 1.234", "0", kTypeFloat64, 0, "1234"},
        {kDe, "1.234 dm", "0", kTypeFloat64, 0, "1234"},
        {kDe, "1,5E3", "0", kTypeFloat64, 0, "1500"},
        {kDe, "1,5e-3", "0", kTypeFloat64, 0, "0.0015"},
        {kUs, "0.3", "0.0", kTypeFloat64, 0, "0.29999999999999999"},  // the double nearest 0.3
        {kUs, "5%", "0.00", kTypeFloat64, 0, "0.050000000000000003"},
        {kUs, "5%", "0%", kTypeFloat64, 0, "0.050000000000000003"},
        {kUs, "5", "0%", kTypeFloat64, 0, "0.050000000000000003"},
        {kUs, "1,235", "#,##0[S/1000]", kTypeFloat64, 0, "1235000"},
        {kUs, "+5", "0", kTypeFloat64, 0, "5"},
        {kUs, "5+", "0", kTypeFloat64, 0, "5"},
        {kUs, "- 5", "0", kTypeFloat64, 0, "-5"},
        {kUs, ".5", "0", kTypeFloat64, 0, "0.5"},
        {kUs, ".", "0", kTypeFloat64, 0, "0"},
        {kUs, "$1,234.50", "0", kTypeFloat64, 0, "1234.5"},
        {kUs, "5 kg", "0 'kg'", kTypeFloat64, 0, "5"},
        {kUs, "xx5", "*x0", kTypeFloat64, 0, "5"},
        {kUs, "#5", "\\#0", kTypeFloat64, 0, "5"},
        {kUs, "1E-400", "0", kTypeFloat64, 0, "0"},
        {kUs, "0.000000000000000000000000000000000000000000000000000000000000000000001", "0",
         kTypeFloat64, 0, "9.9999999999999996e-70"},
        // more than 60 significant digits still count for the magnitude
        {kUs, k70Digits.c_str(), "0", kTypeFloat64, 0, "1.0000000000000001e+69"},
        {kUs, k70DigitsAndFraction.c_str(), "0", kTypeFloat64, 0, "1.0000000000000001e+69"},
        {kUs, k70Digits.c_str(), "0", kTypeInt32, 0, "#3514"},
        {kUs, k70Digits.c_str(), "0", kTypeDecimal, kP5S2, "#3512"},
        // nothing to read
        {kUs, "", "0", kTypeFloat64, 0, "#-2"},
        {kUs, "   ", "0", kTypeFloat64, 0, "#-2"},
        {kUs, "$ kg", "0 'kg'", kTypeFloat64, 0, "#-2"},
        {kUs, nullptr, "0", kTypeFloat64, 0, "#-2"},
        // bad texts
        {kDe, "12,3,4", "0", kTypeFloat64, 0, "#3525"},
        {kUs, "abc", "0", kTypeFloat64, 0, "#3525"},
        {kUs, "(5", "0", kTypeFloat64, 0, "#3525"},
        {kUs, "5)", "0", kTypeFloat64, 0, "#3525"},
        {kUs, "5(", "0", kTypeFloat64, 0, "#3525"},
        {kUs, "-(5)", "0", kTypeFloat64, 0, "#3525"},
        {kUs, "--5", "0", kTypeFloat64, 0, "#3525"},
        {kUs, "5 5", "0", kTypeFloat64, 0, "#3525"},
        {kUs, "5-3", "0", kTypeFloat64, 0, "#3525"},
        {kUs, "(5)3", "0", kTypeFloat64, 0, "#3525"},
        {kUs, ",5", "0", kTypeFloat64, 0, "#3525"},
        {kUs, "5 ,3", "0", kTypeFloat64, 0, "#3525"},
        {kUs, "1..2", "0", kTypeFloat64, 0, "#3525"},
        {kUs, "1E5.2", "0", kTypeFloat64, 0, "#3525"},
        {kUs, "E5", "0", kTypeFloat64, 0, "#3525"},
        {kUs, "1E5E5", "0", kTypeFloat64, 0, "#3525"},
        {kUs, "1 E5", "0", kTypeFloat64, 0, "#3525"},
        {kUs, "1E1001", "0", kTypeFloat64, 0, "#3513"},
        {kUs, "1E400", "0", kTypeFloat64, 0, "#3513"},
        {kUs, "-1E400", "0", kTypeFloat64, 0, "#3513"},
        {kUs, "1E400", "GN", kTypeDate, 0, "#3513"},
        {kUs, "1E400", "0", kTypeFloat32, 0, "#3510"},
        {kUs, "3.5E38", "0", kTypeFloat32, 0, "#3510"},
        {kUs, "1.5", "0", kTypeFloat32, 0, "1.5"},
        // integers
        {kUs, "2147483648", "0", kTypeInt32, 0, "#3514"},
        {kUs, "-2147483648", "0", kTypeInt32, 0, "-2147483648"},
        {kUs, "2147483647", "0", kTypeInt32, 0, "2147483647"},
        {kUs, "12.9", "0", kTypeInt32, 0, "12"},
        {kUs, "-12.9", "0", kTypeInt32, 0, "-12"},
        {kUs, "0.9", "0", kTypeInt32, 0, "0"},
        {kUs, "1.5E3", "0", kTypeInt32, 0, "1500"},
        {kUs, "32768", "0", kTypeInt16, 0, "#3511"},
        {kUs, "-32768", "0", kTypeInt16, 0, "-32768"},
        {kUs, "99999999999", "0", kTypeInt16, 0, "#3511"},
        // packed decimals
        {kUs, "123.456", "0", kTypeDecimal, kP5S2, "12345/12"},
        {kUs, "-0.5", "0", kTypeDecimal, kP5S2, "00050/13"},
        {kUs, "999.999", "0", kTypeDecimal, kP5S2, "99999/12"},
        {kUs, "1234", "0", kTypeDecimal, kP5S2, "#3512"},
        {kUs, "-999", "0", kTypeDecimal, MakeDecimalWidth(5, 2, true), "#3512"},
        {kUs, "-99", "0", kTypeDecimal, MakeDecimalWidth(5, 2, true), "09900/13"},
        {kUs, "12345", "0", kTypeDecimal, MakeDecimalWidth(3, -2), "12345/12"},
        // canonical number text
        {kDe, "-1.234,5", "G", kTypeChar, 10, "-1234.5"},
        {kDe, "1,5E3", "G", kTypeChar, 10, "15E2"},
        {kDe, "0,05", "G", kTypeChar, 10, "5E-2"},
        {kUs, "0.5", "G", kTypeChar, 10, ".5"},
        {kUs, "12", "G", kTypeChar, 10, "12"},
        {kUs, "0", "G", kTypeChar, 10, "0"},
        {kUs, "12345", "G", kTypeChar, 3, "#3525"},
        // a date target read as a number
        {kUs, "2440588.5", "GN", kTypeDate, kDateWidthFull, "1970-01-01 12:00:00.000000"},
        {kUs, "-1", "GN", kTypeDate, kDateWidthFull, "#3509"},
    };
    RunCases(*this, cases);
}

TEST_F(ReadTextTest, Dates) {
    // A number left over after the mask's last element gets the range code of the next finer one,
    // even if its value would be valid: 14 after DD.MM.YYYY gives 3518. The count of year digits
    // matters: 0 reads as 1900, but 0000 gives 3515. With PM, 1:05 becomes 13:05 while 12:30
    // stays; with AM, 12:30 becomes 00:30. Converted to a number, a date is a day count with the
    // time as fraction: noon on 01.01.1970 is 2440588.5.
    const std::vector<Case> cases = {
        {kUs, "31.02.1993", "DD.MM.YYYY", kTypeDate, 0, "#3517"},
        {kUs, "29.02.1992", "DD.MM.YYYY", kTypeDate, 0, "1992-02-29 00:00:00.000000"},
        {kUs, "29.02.1900", "DD.MM.YYYY", kTypeDate, 0, "#3517"},
        {kUs, "29.02.2000", "DD.MM.YYYY", kTypeDate, 0, "2000-02-29 00:00:00.000000"},
        {kUs, "1.3.93", "D.M.YY", kTypeDate, 0, "1993-03-01 00:00:00.000000"},
        {kUs, "010393", "DDMMYY", kTypeDate, 0, "1993-03-01 00:00:00.000000"},
        {kUs, "19930301134501", "YYYYMMDDHHIISS", kTypeDate, 0, "1993-03-01 13:45:01.000000"},
        {kUs, "1/3/93", "DD.MM.YY", kTypeDate, 0, "1993-03-01 00:00:00.000000"},
        {kDe, "3. M\xE4rz 1993", "D. MMMM YYYY", kTypeDate, 0, "1993-03-03 00:00:00.000000"},
        {kDe, "3. M\xC4RZ 1993", "D. MMMM YYYY", kTypeDate, 0, "1993-03-03 00:00:00.000000"},
        {kDe, "3. M\xE4r 1993", "D. MMM YYYY", kTypeDate, 0, "1993-03-03 00:00:00.000000"},
        {kDe, "3. Mar 1993", "D. MMMM YYYY", kTypeDate, 0, "#3526"},
        {kDe, "Mittwoch, 3. M\xE4rz 1993", "dddd, D. MMMM YYYY", kTypeDate, 0,
         "1993-03-03 00:00:00.000000"},
        {kUs, "Monday, March 1, 1993", "[US]dddd, MMMM D, YYYY", kTypeDate, 0,
         "1993-03-01 00:00:00.000000"},
        {kDe, "3 March 1993", "[US]D MMMM YYYY", kTypeDate, 0, "1993-03-03 00:00:00.000000"},
        // a month word takes the month's place among the numbers of the mask
        {kDe, "1 M\xE4r 1993", "D MM YYYY", kTypeDate, 0, "1993-03-01 00:00:00.000000"},
        {kUs, "1 Mar 1993", "[US]D MM YYYY", kTypeDate, 0, "1993-03-01 00:00:00.000000"},
        {kUs, "Mar 1 1993", "[US]D MM YYYY", kTypeDate, 0, "1993-03-01 00:00:00.000000"},
        {kUs, "1 1993 march", "[US]D MM YYYY", kTypeDate, 0, "1993-03-01 00:00:00.000000"},
        {kUs, "1 3 1993", "[US]D MM YYYY", kTypeDate, 0, "1993-03-01 00:00:00.000000"},
        {kUs, "1 Mar 1993", "D MM YYYY", kTypeDate, 0, "#3526"},  // local names are German
        {kUs, "1:05 pm", "H:MM AM/PM", kTypeDate, 0, "0000-00-00 13:05:00.000000"},
        {kUs, "1:05 p", "H:MM AM/PM", kTypeDate, 0, "0000-00-00 13:05:00.000000"},
        {kUs, "13:05 pm", "H:MM AM/PM", kTypeDate, 0, "#3518"},
        {kUs, "12:30 am", "H:MM AM/PM", kTypeDate, 0, "0000-00-00 00:30:00.000000"},
        {kUs, "12:30 PM", "H:MM AM/PM", kTypeDate, 0, "0000-00-00 12:30:00.000000"},
        {kUs, "13.13.1993", "DD.MM.YYYY", kTypeDate, 0, "#3516"},
        {kUs, "00.01.1993", "DD.MM.YYYY", kTypeDate, 0, "#3517"},
        {kUs, "01.01.0", "DD.MM.YYYY", kTypeDate, 0, "1900-01-01 00:00:00.000000"},
        {kUs, "01.01.0000", "DD.MM.YYYY", kTypeDate, 0, "#3515"},
        {kUs, "01.01.10000", "DD.MM.YYYY", kTypeDate, 0, "#3515"},
        {kUs, "25:00", "HH:MM", kTypeDate, 0, "#3518"},
        {kUs, "12:60", "HH:MM", kTypeDate, 0, "#3519"},
        {kUs, "12:00:60", "HH:MM:SS", kTypeDate, 0, "#3520"},
        {kUs, "12:00:01.1234567", "HH:MM:SS.SSSSSS", kTypeDate, 0, "0000-00-00 12:00:01.123456"},
        {kUs, "12:00:01.5", "HH:MM:SS.SSS", kTypeDate, 0, "0000-00-00 12:00:01.500000"},
        {kUs, "01.03.1993 14", "DD.MM.YYYY", kTypeDate, 0, "#3518"},
        {kUs, "14:05 30", "HH:MM", kTypeDate, 0, "#3520"},
        {kUs, "14 05", "HH", kTypeDate, 0, "#3519"},
        {kUs, "01.03", "DD.MM", kTypeDate, 0, "2026-03-01 00:00:00.000000"},
        {kUs, "1993", "YYYY", kTypeDate, 0, "1993-01-01 00:00:00.000000"},
        {kUs, "xyz 1993", "YYYY", kTypeDate, 0, "#3526"},
        {kUs, "Jahr 1993", "'Jahr' YYYY", kTypeDate, 0, "1993-01-01 00:00:00.000000"},
        {kUs, "", "DD.MM.YYYY", kTypeDate, 0, "#-2"},
        {kUs, " ./ ", "DD.MM.YYYY", kTypeDate, 0, "#-2"},
        {kUs, "03/01/93", "G", kTypeDate, kDateWidthDate, "1993-03-01 00:00:00.000000"},
        {kDe, "01.03.1993 13:05:09", "G", kTypeDate, kDateWidthFull, "1993-03-01 13:05:09.000000"},
        // other targets get the date converted
        {kUs, "01.01.1970", "DD.MM.YYYY", kTypeInt32, 0, "2440588"},
        {kUs, "01.01.1970 12:00", "DD.MM.YYYY HH:II", kTypeFloat64, 0, "2440588.5"},
        {kUs, "01.01.1970", "DD.MM.YYYY", kTypeInt16, 0, "#3511"},
        {kUs, "01.01.1970 12:00", "DD.MM.YYYY HH:II", kTypeDecimal, MakeDecimalWidth(8, 1),
         "24405885/12"},
        {kUs, "01.01.1970", "DD.MM.YYYY", kTypeChar, 10, "#3"},
    };
    RunCases(*this, cases);
}

TEST_F(ReadTextTest, CutTextAndMessagesCarryTheText) {
    const BcvMask mask = Compile("0", kTypeFloat64);
    // A value none of the texts below contains, so a write by a refused read would show.
    double value = 7.0;
    int32_t length = 0;
    // Length -1 means the text was cut, and the read is refused although "5" alone would be a
    // valid number. Read never passes this length, so the tables can't cover it.
    EXPECT_EQ(ReadValue(&value, &length, "5", -1, mask), 3508);
    EXPECT_EQ(LastErrorCode(), 3508);
    // The length alone decides that this is NULL; the readable text behind the pointer is ignored.
    EXPECT_EQ(ReadValue(&value, &length, "5", -2, mask), -2);
    EXPECT_EQ(value, 7.0);  // unchanged
    EXPECT_EQ(ReadValue(&value, &length, "12x", 3, mask), 3525);
    EXPECT_EQ(LastErrorText(), "String kann nicht in Zahl konvertiert werden: 12x");
    // The text stops at the given length and at a zero byte.
    EXPECT_EQ(ReadValue(&value, &length, "12x", 2, mask), 0);
    EXPECT_EQ(value, 12.0);
    // The literal holds 3, 4, a zero byte and x. The given length covers all four, so only the
    // stop at the zero byte keeps the x from causing 3525.
    EXPECT_EQ(ReadValue(&value, &length, "34\0x", 4, mask), 0);
    EXPECT_EQ(value, 34.0);
    // A long text is cut to fit the message.
    const std::string longText(2000, 'x');
    EXPECT_EQ(ReadValue(&value, &length, longText.c_str(), 2000, mask), 3525);
    // The limit applies to the whole message, so the fixed wording in front takes its share of the
    // 511 characters and the text gets the rest.
    EXPECT_EQ(LastErrorText().size(), 511u);
    const BcvMask date = Compile("DD.MM.YYYY", kTypeDate);
    // Exactly the 26 characters of a full date text, with no room for a terminator. The storage
    // must be complete even though this read is expected to fail.
    char out[26];
    EXPECT_EQ(ReadValue(out, &length, "xyz", 3, date), 3526);
    EXPECT_EQ(LastErrorText(), "Kann nicht in Datum konvertiert werden: xyz");
}

}  // namespace
}  // namespace krutil::convert
