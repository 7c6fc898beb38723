// KRLIB's conversion functions through the C interface: results, error values, the
// task's entry taking over KRUTIL's error, the return area and the decimal descriptors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "krlib.h"
#include "krlib/application_table.h"
#include "krutil.h"
#include "platform/codepage.h"
#include "platform/task.h"
#include "tests/support/windows_folder.h"

namespace krlib {
namespace {

// The calling task's entry: its last error and message (UTF-8).
struct EntryError {
    // Stays 0 both after a successful call and when the task has no entry at all, so a zero code
    // alone does not prove that an entry exists.
    int16_t code = 0;
    std::string text;
};

// Looks the entry up without creating one and copies code and text out, so the result stays valid
// when a later conversion overwrites the entry. The stored ANSI message becomes UTF-8 here, which
// lets the tests compare it with literals that hold umlauts.
EntryError TaskEntryError() {
    const int entry = FindApplication(false);
    EntryError result;
    if (entry == 0) {
        return result;
    }
    result.code = Application(entry).lastError;
    if (Application(entry).messageText) {
        result.text = platform::AnsiToUtf8(Application(entry).messageText.get());
    }
    return result;
}

// Copies the bytes, so a mismatch is printed byte by byte. The caller gives the length: a packed
// decimal of precision p takes p / 2 + 1 bytes, which is 3 for precision 5 or 4.
std::vector<uint8_t> Bytes(const uint8_t* data, size_t count) {
    return std::vector<uint8_t>(data, data + count);
}

// Each test runs as a task of its own against an empty application table, so an entry or error
// code it finds can only come from its own calls.
class ConversionApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetApplicationTableForTesting();
        task_ = std::make_unique<platform::ScopedTask>(nextTask_++);
    }

    void TearDown() override {
        task_.reset();
        ResetApplicationTableForTesting();
    }

    // Static, so the number keeps rising over all tests of the process: the first gets 700, the
    // next 701, and no test meets the id of an earlier one.
    static inline platform::TaskId nextTask_ = 700;
    std::unique_ptr<platform::ScopedTask> task_;
};

TEST_F(ConversionApiTest, BinaryToIntegers) {
    struct Case {
        const char* label;
        // A lambda without captures converts to this plain function pointer. The 16-bit results
        // are widened to 32 bits, so one table can hold both result types.
        int32_t (*call)();
        int32_t value;
        int16_t error;
    };

    // -1 is the error value but also a legal result, so each case names the error code as well.
    // Fractions are cut toward zero (12.9 gives 12, -2.5 gives -2). 70000 exceeds 32767 and gives
    // 3511; 2147483648 is one past the largest 32-bit integer and gives 3514.
    const Case cases[] = {
        {"long 70000 to int", [] { return int32_t{KRLONGTOINT(70000)}; }, -1, 3511},
        {"long -32768 to int", [] { return int32_t{KRLONGTOINT(-32768)}; }, -32768, 0},
        {"float 12.9 to int", [] { return int32_t{KRFLOATTOINT(12.9f)}; }, 12, 0},
        {"double 32768 to int", [] { return int32_t{KRDOUBLETOINT(32768.0)}; }, -1, 3511},
        {"double 3e9 to int", [] { return int32_t{KRDOUBLETOINT(3e9)}; }, -1, 3511},
        {"int to long", [] { return KRINTTOLONG(-7); }, -7, 0},
        {"float to long", [] { return KRFLOATTOLONG(-2.5f); }, -2, 0},
        {"double 2147483648 to long", [] { return KRDOUBLETOLONG(2147483648.0); }, -1, 3514},
        {"date to long", [] { return KRDATETOLONG("1970-01-01 12:00:00.000000"); }, 2440588, 0},
        {"short date text to long", [] { return KRDATETOLONG("2000-01-01"); }, 2451545, 0},
        {"bad date to long", [] { return KRDATETOLONG("2001-02-29 00:00:00.000000"); }, -1, 3509},
        {"decimal to long",
         [] {
             // One digit per half byte, the sign in the last one: digits 12345 with D for minus.
             // Scale 2 makes that -123.45, and the conversion cuts it to -123.
             const uint8_t decimal[] = {0x12, 0x34, 0x5D};
             return KRDECIMALTOLONG(decimal, 5, 2);
         },
         -123, 0},
        {"decimal to int",
         [] {
             // C in the last half byte is the plus sign; with scale 0 the digits are the integer
             // 12345.
             const uint8_t decimal[] = {0x12, 0x34, 0x5C};
             return int32_t{KRDECIMALTOINT(decimal, 5, 0)};
         },
         12345, 0},
        {"decimal overflow to int",
         [] {
             // The decimal itself is well formed, but 99999 is beyond the 32767 of a short
             // integer.
             const uint8_t decimal[] = {0x99, 0x99, 0x9C};
             return int32_t{KRDECIMALTOINT(decimal, 5, 0)};
         },
         -1, 3511},
    };
    // The conversion must run before the entry is read. As each call sets the code anew, a case
    // expecting 0 after a failing one also shows that success clears the old error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.call(), c.value);
        EXPECT_EQ(TaskEntryError().code, c.error);
    }
    // Called again for its message alone; the -1 it returns was checked in the table.
    KRLONGTOINT(70000);
    EXPECT_EQ(TaskEntryError().text,
              "Überlauf bei Konvertierung eines Werts in eine kurze Ganzzahl.");
}

TEST_F(ConversionApiTest, BinaryToFloats) {
    struct Case {
        const char* label;
        double (*call)();
        double value;
        int16_t error;
    };

    // Lost precision is no error, lost range is: 16777217 is 2^24 + 1, which a float can't hold,
    // and comes back as 16777216 with code 0. 1e300 is above the largest float and 1e-40 below the
    // smallest normal one, so both give 3510. A date becomes its day number plus the part of the
    // day gone by, so noon adds 0.5.
    const Case cases[] = {
        {"int to float", [] { return double{KRINTTOFLOAT(-3)}; }, -3.0, 0},
        {"long to float", [] { return double{KRLONGTOFLOAT(16777217)}; }, 16777216.0, 0},
        {"double 1e300 to float", [] { return double{KRDOUBLETOFLOAT(1e300)}; }, -1.0, 3510},
        {"double 1e-40 to float", [] { return double{KRDOUBLETOFLOAT(1e-40)}; }, -1.0, 3510},
        {"decimal to float",
         [] {
             // The expected value is rounded to float before it is widened, because the float
             // nearest to -123.45 differs from the double nearest to it.
             const uint8_t decimal[] = {0x12, 0x34, 0x5D};
             return double{KRDECIMALTOFLOAT(decimal, 5, 2)};
         },
         static_cast<double>(-123.45f), 0},
        {"date to double", [] { return KRDATETODOUBLE("1970-01-01 12:00:00.000000"); }, 2440588.5,
         0},
        {"int to double", [] { return KRINTTODOUBLE(-32768); }, -32768.0, 0},
        {"long to double", [] { return KRLONGTODOUBLE(INT32_MIN); }, -2147483648.0, 0},
        {"float to double", [] { return KRFLOATTODOUBLE(0.5f); }, 0.5, 0},
        {"decimal to double",
         [] {
             const uint8_t decimal[] = {0x12, 0x34, 0x5D};
             return KRDECIMALTODOUBLE(decimal, 5, 2);
         },
         -123.45, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The comparison allows a few units in the last place, so a result need not match the
        // literal bit for bit.
        EXPECT_DOUBLE_EQ(c.call(), c.value);
        EXPECT_EQ(TaskEntryError().code, c.error);
    }
}

TEST_F(ConversionApiTest, ToDecimals) {
    // With scale 2, -12 is stored as -12.00: the digits 01200 and D give 01 20 0D.
    const uint8_t* result = KRINTTODECIMAL(5, 2, -12);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(Bytes(result, 3), (std::vector<uint8_t>{0x01, 0x20, 0x0D}));

    uint8_t buffer[3] = {};
    // Surplus fraction digits are rounded, not cut: 123.456 becomes 123.5. Precision 4 is even, so
    // the first half byte is a padding zero before the digits 1235.
    EXPECT_EQ(KRDOUBLETODECIMALBUF(buffer, 4, 1, 123.456), 0);
    EXPECT_EQ(Bytes(buffer, 3), (std::vector<uint8_t>{0x01, 0x23, 0x5C}));
    // Precision 2 with scale 1 leaves one integer digit, too few for 123. The Buf form returns the
    // error code itself, while the form without a buffer returns null.
    EXPECT_EQ(KRDOUBLETODECIMALBUF(buffer, 2, 1, 123.456), 3512);
    EXPECT_EQ(TaskEntryError().code, 3512);
    EXPECT_EQ(TaskEntryError().text, "Überlauf bei Konvertierung eines Werts in eine Dezimalzahl.");
    EXPECT_EQ(KRDOUBLETODECIMAL(2, 1, 123.456), nullptr);

    // -12345 fills all five digits; with a scale of zero or more the sign takes no digit away.
    EXPECT_EQ(KRLONGTODECIMALBUF(buffer, 5, 0, -12345), 0);
    EXPECT_EQ(Bytes(buffer, 3), (std::vector<uint8_t>{0x12, 0x34, 0x5D}));
    EXPECT_EQ(TaskEntryError().code, 0);
    // 1000 has four digits and the descriptor allows three.
    EXPECT_EQ(KRINTTODECIMALBUF(buffer, 3, 0, 1000), 3512);
    // 0.25 is exact in binary, so widening the float adds no stray digits that could disturb the
    // expected 025.
    float quarter = 0.25f;
    const uint8_t* fromFloat = KRFLOATTODECIMAL(3, 2, quarter);
    ASSERT_NE(fromFloat, nullptr);
    EXPECT_EQ(Bytes(fromFloat, 2), (std::vector<uint8_t>{0x02, 0x5C}));
    // Precision 3 fills only two bytes, so the third byte of the buffer is left out of the
    // comparison.
    EXPECT_EQ(KRFLOATTODECIMALBUF(buffer, 3, 2, quarter), 0);
    EXPECT_EQ(Bytes(buffer, 2), (std::vector<uint8_t>{0x02, 0x5C}));
    const uint8_t* fromLong = KRLONGTODECIMAL(5, 0, 42);
    ASSERT_NE(fromLong, nullptr);
    EXPECT_EQ(Bytes(fromLong, 3), (std::vector<uint8_t>{0x00, 0x04, 0x2C}));
    EXPECT_NE(KRDOUBLETODECIMAL(5, 0, 42.0), nullptr);
}

TEST_F(ConversionApiTest, NegativeScaleAlsoReservesTheSignPosition) {
    // A negative 16-bit scale sets bit 31 of the descriptor: the value is an integer of
    // precision - scale digits, and a negative value needs a position for its sign.
    uint8_t buffer[3] = {};
    // 3 - (-2) gives five digits, all of them used by 12345. The value is stored as it stands and
    // is not divided by 100.
    EXPECT_EQ(KRLONGTODECIMALBUF(buffer, 3, -2, 12345), 0);
    EXPECT_EQ(Bytes(buffer, 3), (std::vector<uint8_t>{0x12, 0x34, 0x5C}));
    // The sign takes one of the five positions, so four digits remain and -12345 overflows.
    EXPECT_EQ(KRLONGTODECIMALBUF(buffer, 3, -2, -12345), 3512);
    // -1234 is the longest negative value that fits: 01234 followed by D.
    EXPECT_EQ(KRLONGTODECIMALBUF(buffer, 3, -2, -1234), 0);
    EXPECT_EQ(Bytes(buffer, 3), (std::vector<uint8_t>{0x01, 0x23, 0x4D}));
}

TEST_F(ConversionApiTest, ReturnAreaGrowsForWideDecimals) {
    // 200 digits need 101 bytes: more than the 41-byte return area.
    const uint8_t* result = KRLONGTODECIMAL(200, 0, 5);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result[0], 0x00);
    // Byte 100 is the last of the 101 and holds the final digit 5 with its plus sign; reading it
    // shows that the whole decimal was written.
    EXPECT_EQ(result[100], 0x5C);
    // 100 - (-100) is again 200 digits, so the wide size is also derived correctly when the scale
    // is negative.
    const uint8_t* negativeScale = KRLONGTODECIMAL(100, -100, -7);
    ASSERT_NE(negativeScale, nullptr);
    EXPECT_EQ(negativeScale[100], 0x7D);
}

TEST_F(ConversionApiTest, ANeverConnectedTaskGetsAnEntryAndErrorsClear) {
    // Nothing has been converted yet, so the task has no entry; this must come before the first
    // KRLIB call of the test.
    EXPECT_EQ(FindApplication(false), 0);
    // Even a conversion that succeeds creates the entry, because it records its code 0 there.
    EXPECT_EQ(KRINTTOLONG(5), 5);
    EXPECT_NE(FindApplication(false), 0);
    EXPECT_EQ(KRLONGTOINT(99999), -1);
    EXPECT_EQ(TaskEntryError().code, 3511);
    EXPECT_EQ(KRLONGTOINT(9), 9);
    EXPECT_EQ(TaskEntryError().code, 0);
}

// Text conversions through masks, with a WIN.INI in a temporary Windows directory.
class ConversionApiTextTest : public ConversionApiTest {
protected:
    // The base class comes first, then the folder, then BCVPFILE. It is called after each change
    // of the folder or its WIN.INI so that the conversions work with the new settings.
    void SetUp() override {
        ConversionApiTest::SetUp();
        windows_.emplace();
        BCVPFILE();
    }

    void TearDown() override {
        // The folder has to go before BCVPFILE runs, or the temporary settings would be carried
        // over into the following tests.
        windows_.reset();
        BCVPFILE();
        ConversionApiTest::TearDown();
    }

    // Swaps the roles of comma and point. It needs the folder made by SetUp, so it can only be
    // called from within a test body.
    void UseGermanSettings() {
        windows_->WriteFile("[Intl]\nsDecimal=,\nsThousand=.\nsCurrency=DM\n");
        BCVPFILE();
    }

    // Optional, so the folder begins in SetUp and ends in TearDown at a fixed point between the
    // other steps, not with the fixture object.
    std::optional<kr_test::ScopedWindowsFolder> windows_;
};

TEST_F(ConversionApiTextTest, ReadingText) {
    // The text is a readable number but exceeds 32767, so the code is the overflow 3511 and not
    // the 3525 for unreadable text.
    EXPECT_EQ(KRCHARTOINT("40000", nullptr), -1);
    EXPECT_EQ(TaskEntryError().code, 3511);
    EXPECT_EQ(KRCHARTOINT("-123", nullptr), -123);
    EXPECT_EQ(TaskEntryError().code, 0);
    EXPECT_EQ(KRCHARTOLONG("2147483648", nullptr), -1);
    EXPECT_EQ(TaskEntryError().code, 3514);
    // Without a WIN.INI entry the point is the decimal sign. An empty mask, used in the next call,
    // is accepted just like a null one.
    EXPECT_DOUBLE_EQ(KRCHARTODOUBLE("1.5E3", nullptr), 1500.0);
    EXPECT_FLOAT_EQ(KRCHARTOFLOAT("0.25", ""), 0.25f);
    const uint8_t* decimal = KRCHARTODECIMAL(5, 2, "-123.45", nullptr);
    ASSERT_NE(decimal, nullptr);
    EXPECT_EQ(Bytes(decimal, 3), (std::vector<uint8_t>{0x12, 0x34, 0x5D}));
    uint8_t buffer[3] = {};
    // The text has one fraction digit and the scale asks for two: 1.5 is stored as 1.50, digits
    // 00150.
    EXPECT_EQ(KRCHARTODECIMALBUF(buffer, 5, 2, "1.5", nullptr), 0);
    EXPECT_EQ(Bytes(buffer, 3), (std::vector<uint8_t>{0x00, 0x15, 0x0C}));
    EXPECT_EQ(KRCHARTODECIMALBUF(buffer, 2, 0, "123", nullptr), 3512);

    // No number at all counts as a failure with the unreadable-number message.
    EXPECT_EQ(KRCHARTOLONG("   ", nullptr), -1);
    EXPECT_EQ(TaskEntryError().code, 3525);
    // The message ends with the text as it was given: one blank belongs to the message, the other
    // three are the input.
    EXPECT_EQ(TaskEntryError().text, "String kann nicht in Zahl konvertiert werden:    ");
    EXPECT_EQ(KRCHARTOINT("abc", nullptr), -1);
    EXPECT_EQ(TaskEntryError().code, 3525);
}

TEST_F(ConversionApiTextTest, GermanThousandsSeparator) {
    // Under these settings the point groups thousands, so "1.234" reads as 1234 and not as a
    // fraction.
    UseGermanSettings();
    EXPECT_EQ(KRCHARTOLONG("1.234", nullptr), 1234);
    EXPECT_DOUBLE_EQ(KRCHARTODOUBLE("-1.234,5", nullptr), -1234.5);
}

TEST_F(ConversionApiTextTest, FormattingText) {
    // A long under a date mask is taken as a day number; 2440588 is the number KRDATETOLONG gives
    // for 1970-01-01.
    const char* text = KRLONGTOCHAR(2440588, "YYYY-MM-DD");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "1970-01-01");
    EXPECT_STREQ(KRDATETOCHAR("1993-03-01 00:00:00.000000", "DD.MM.YYYY"), "01.03.1993");
    EXPECT_STREQ(KRINTTOCHAR(-5, "0.00"), "-5.00");
    // With no settings in the folder, thousands are grouped by commas and the fraction follows a
    // point.
    EXPECT_STREQ(KRDOUBLETOCHAR(1234.5, "#,##0.00"), "1,234.50");
    EXPECT_STREQ(KRFLOATTOCHAR(0.5f, "0.0"), "0.5");
    const uint8_t decimal[] = {0x12, 0x34, 0x5D};
    EXPECT_STREQ(KRDECIMALTOCHAR(decimal, 5, 2, "0.00"), "-123.45");

    // The Buf functions are given no length, so the caller must provide room for whatever the mask
    // can produce.
    char buffer[64];
    EXPECT_EQ(KRLONGTOCHARBUF(buffer, 42, "000"), 0);
    EXPECT_STREQ(buffer, "042");
    EXPECT_EQ(KRINTTOCHARBUF(buffer, 7, "0"), 0);
    EXPECT_STREQ(buffer, "7");
    EXPECT_EQ(KRDOUBLETOCHARBUF(buffer, 2.5, "0.0"), 0);
    EXPECT_STREQ(buffer, "2.5");
    EXPECT_EQ(KRFLOATTOCHARBUF(buffer, 2.5f, "0.0"), 0);
    EXPECT_STREQ(buffer, "2.5");
    // Only the return code counts here, since the next call overwrites the text.
    EXPECT_EQ(KRDECIMALTOCHARBUF(buffer, decimal, 5, 2, "0.0"), 0);
    EXPECT_EQ(KRDATETOCHARBUF(buffer, "1970-01-01 12:00:00.000000", "YYYY"), 0);
    EXPECT_STREQ(buffer, "1970");
}

TEST_F(ConversionApiTextTest, SecondTextResultOverwritesTheFirst) {
    const char* first = KRLONGTOCHAR(1, "0");
    ASSERT_NE(first, nullptr);
    // Copied before the second call. After it, the first pointer leads to "2", because both
    // results lie in the same return area.
    const std::string kept = first;
    const char* second = KRLONGTOCHAR(2, "0");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(kept, "1");
    EXPECT_STREQ(second, "2");
    // Equal pointers show that the area is reused in place when the new text fits. Callers must
    // therefore copy a result before they convert again.
    EXPECT_EQ(first, second);
}

TEST_F(ConversionApiTextTest, LongLiteralsGrowTheReturnArea) {
    const std::string literal(70, 'x');
    // The quotes make the 70 letters literal text and the final 0 prints the digit. With its
    // terminator the result takes 72 bytes, which is more than the initial 41.
    const std::string mask = "'" + literal + "'0";
    const char* text = KRLONGTOCHAR(5, mask.c_str());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), literal + "5");
}

// A negative number with more than 10 integer digits falls back to the scientific form;
// through a negative section it keeps the section's literals, which show its sign.
TEST_F(ConversionApiTextTest, NegativeSectionKeepsItsSignInTheScientificForm) {
    struct Case {
        double value;
        const char* mask;
        const char* expected;
    };

    // The value has 14 integer digits; its mantissa is rounded to three fraction digits, 1.235. A
    // negative section supplies the sign: "-0" its minus, the bracketed one its brackets, and the
    // 'Soll' section none, so there the sign disappears. With a single section the minus is added.
    // -1234567890 has just 10 digits and stays in the mask's form, and 1.5E300 shows that trailing
    // zeros are dropped.
    const Case cases[] = {
        {-12345678901234.0, "0;-0", "-1.235E13"},
        {-12345678901234.0, "#,##0.00;(#,##0.00)", "(1.235E13)"},
        {-12345678901234.0, "#,##0.00;#,##0.00 'Soll'", "1.235E13 Soll"},
        {-12345678901234.0, "0", "-1.235E13"},
        {12345678901234.0, "0;-0", "1.235E13"},
        {-1234567890.0, "#,##0;(#,##0)", "(1,234,567,890)"},
        {-1.5e300, "0.00;(0.00)", "(1.5E300)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        const char* text = KRDOUBLETOCHAR(c.value, c.mask);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), c.expected);
        // The buffer form must give the same text as the form that uses the return area.
        char buffer[64] = {};
        EXPECT_EQ(KRDOUBLETOCHARBUF(buffer, c.value, c.mask), 0);
        EXPECT_EQ(std::string(buffer), c.expected);
    }
    // The settings reach the scientific form too: its decimal sign turns into a comma, while the
    // mask is still written with the point.
    UseGermanSettings();
    EXPECT_EQ(std::string(KRDOUBLETOCHAR(-12345678901234.0, "#,##0.00;(#,##0.00)")), "(1,235E13)");
}

// A date whose fields hold letters, or whose time lies past 23:59:59, is no date through
// any mask: 3509, as a text value through a date mask already gave.
TEST_F(ConversionApiTextTest, DatesWithLettersOrBadTimesAreNotFormatted) {
    struct Case {
        const char* date;
        const char* mask;
        const char* expected;  // null: refused with 3509
    };

    // The time is checked even if the mask shows only the day, as with hour "1x" under DD.MM.YYYY.
    // Through a number mask a date becomes its day number, with noon as .50. The date of all zeros
    // is accepted and gives an empty text, which differs from the null of a refusal.
    const Case cases[] = {
        {"abcd-ef-gh ij:kl:mn.opqrst", "DD.MM.YYYY", nullptr},
        {"1993-03-12 1x:00:00.000000", "DD.MM.YYYY", nullptr},
        {"abcd-ef-gh ij:kl:mn.opqrst", "0.00", nullptr},
        {"1993-03-12 25:61:61.000000", "0.00", nullptr},
        {"1993-03-12 25:61:61.000000", "DD.MM.YYYY HH:II", nullptr},
        {"1993-03-12 12:00:00.000000", "0.00", "2449059.50"},
        {"1993-03-12 12:00:00.000000", "DD.MM.YYYY HH:II", "12.03.1993 12:00"},
        {"0000-00-00 00:00:00.000000", "DD.MM.YYYY", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.date) + " " + c.mask);
        const char* text = KRDATETOCHAR(c.date, c.mask);
        if (c.expected == nullptr) {
            EXPECT_EQ(text, nullptr);
            EXPECT_EQ(TaskEntryError().code, 3509);
        } else {
            // Stops the test here on null, since building a std::string from a null pointer is
            // undefined.
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::string(text), c.expected);
        }
    }
}

// Faults the fuzzing of the exports found, mended: each gave success and a wrong value.
TEST_F(ConversionApiTest, ValuesOutsideTheirTypesAreRefused) {
    // 400 nines with 10 fraction digits: beyond a double's range.
    const std::vector<uint8_t> huge = [] {
        // 400 digits need 400 / 2 + 1 = 201 bytes. With 10 fraction digits the value is near
        // 1e390, while a double ends near 1.8e308.
        std::vector<uint8_t> bytes(201, 0x99);
        // The last byte pairs the final digit with the plus sign C.
        bytes.back() = 0x9C;
        return bytes;
    }();
    // The digit 1 followed by 399 zeros, 127 of them fraction digits: 1e272, within the
    // range although the digits alone are not.
    const std::vector<uint8_t> large = [] {
        std::vector<uint8_t> bytes(201, 0x00);
        // An even precision leaves the upper half of the first byte as padding, so the 1 in the
        // lower half is the first of the 400 digits. 1e399 divided by 10^127 is 1e272.
        bytes[0] = 0x01;
        bytes.back() = 0x0C;
        return bytes;
    }();

    struct Case {
        const char* label;
        // Both decimals are passed to each call, because a lambda that captured them would not
        // convert to a function pointer.
        double (*call)(const std::vector<uint8_t>&, const std::vector<uint8_t>&);
        double value;
        int16_t error;
    };

    // The target type decides the code for the same huge decimal: 3513 for a double, 3510 for a
    // float. KRDATETOLONG needs only the day, so 25:61:61 still gives 2449059, while
    // KRDATETODOUBLE refuses it. 60 is already too high for minutes and seconds; 23:59:59 is the
    // last time accepted and adds 86399/86400.
    const Case cases[] = {
        {"decimal beyond a double",
         [](const auto& h, const auto&) { return KRDECIMALTODOUBLE(h.data(), 400, 10); }, -1.0,
         3513},
        {"the same to a float",
         [](const auto& h, const auto&) { return double{KRDECIMALTOFLOAT(h.data(), 400, 10)}; },
         -1.0, 3510},
        {"a large decimal with its scale",
         [](const auto&, const auto& l) { return KRDECIMALTODOUBLE(l.data(), 400, 127); }, 1e272,
         0},
        {"date of letters to long",
         [](const auto&, const auto&) {
             return static_cast<double>(KRDATETOLONG("abcd-ef-gh ij:kl:mn.opqrst"));
         },
         -1.0, 3509},
        {"date with letters in the day",
         [](const auto&, const auto&) {
             return static_cast<double>(KRDATETOLONG("1993-03-1x 00:00:00.000000"));
         },
         -1.0, 3509},
        {"hour 25 to double",
         [](const auto&, const auto&) { return KRDATETODOUBLE("1993-03-12 25:61:61.000000"); },
         -1.0, 3509},
        {"minute 60 to double",
         [](const auto&, const auto&) { return KRDATETODOUBLE("1993-03-12 12:60:00.000000"); },
         -1.0, 3509},
        {"second 60 to double",
         [](const auto&, const auto&) { return KRDATETODOUBLE("1993-03-12 12:00:60.000000"); },
         -1.0, 3509},
        {"letters in the microseconds",
         [](const auto&, const auto&) { return KRDATETODOUBLE("1993-03-12 12:00:00.00000x"); },
         -1.0, 3509},
        {"the time of a date to long is not read",
         [](const auto&, const auto&) {
             return static_cast<double>(KRDATETOLONG("1993-03-12 25:61:61.000000"));
         },
         2449059.0, 0},
        {"last second of a day",
         [](const auto&, const auto&) { return KRDATETODOUBLE("1970-01-01 23:59:59.000000"); },
         2440588.0 + 86399.0 / 86400.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_DOUBLE_EQ(c.call(huge, large), c.value);
        EXPECT_EQ(TaskEntryError().code, c.error);
    }
    // Repeats one failure of each kind to read its message; each text must be fetched before the
    // next call replaces it.
    KRDECIMALTODOUBLE(huge.data(), 400, 10);
    EXPECT_EQ(TaskEntryError().text, "Exponent des zu konvertierenden Werts ist zu groß.");
    KRDATETOLONG("abcd-ef-gh ij:kl:mn.opqrst");
    EXPECT_EQ(TaskEntryError().text,
              "Ungültiges Datum kann nicht formatiert bzw. konvertiert werden.");
}

// A negative precision describes no packed decimal: every decimal function refuses it with
// 4102 before KRUTIL reads the descriptor.
TEST_F(ConversionApiTest, NegativePrecisionIsRefused) {
    // A well-formed 12345, so nothing but the precision can cause the refusal.
    const uint8_t decimal[] = {0x12, 0x34, 0x5C};
    uint8_t buffer[8] = {};
    char text[64] = {};

    struct Case {
        const char* label;
        // What signals an error depends on the function: -1 for numbers, null for returned
        // pointers and the code itself for the Buf forms. Each lambda does its own comparison, so
        // the table needs just one signature.
        bool (*call)(const uint8_t*, uint8_t*, char*);  // true: the error value came back
    };

    const Case cases[] = {
        {"krDecimalToInt",
         [](const uint8_t* d, uint8_t*, char*) { return KRDECIMALTOINT(d, -5, 0) == -1; }},
        {"krDecimalToLong",
         [](const uint8_t* d, uint8_t*, char*) { return KRDECIMALTOLONG(d, -1, 2) == -1; }},
        {"krDecimalToFloat",
         [](const uint8_t* d, uint8_t*, char*) { return KRDECIMALTOFLOAT(d, -5, 0) == -1.0f; }},
        {"krDecimalToDouble",
         [](const uint8_t* d, uint8_t*, char*) { return KRDECIMALTODOUBLE(d, -32768, 0) == -1.0; }},
        {"krDecimalToChar", [](const uint8_t* d, uint8_t*,
                               char*) { return KRDECIMALTOCHAR(d, -5, 0, "0.00") == nullptr; }},
        {"krDecimalToCharBuf",
         [](const uint8_t* d, uint8_t*, char* t) {
             return KRDECIMALTOCHARBUF(t, d, -5, 0, nullptr) == 4102;
         }},
        {"krCharToDecimal", [](const uint8_t*, uint8_t*,
                               char*) { return KRCHARTODECIMAL(-5, 0, "12", nullptr) == nullptr; }},
        {"krCharToDecimalBuf",
         [](const uint8_t*, uint8_t* b, char*) {
             return KRCHARTODECIMALBUF(b, -5, 0, "12", nullptr) == 4102;
         }},
        {"krIntToDecimal",
         [](const uint8_t*, uint8_t*, char*) { return KRINTTODECIMAL(-1, 0, 5) == nullptr; }},
        {"krLongToDecimalBuf", [](const uint8_t*, uint8_t* b,
                                  char*) { return KRLONGTODECIMALBUF(b, -1, -2, 5) == 4102; }},
        {"krFloatToDecimalBuf", [](const uint8_t*, uint8_t* b,
                                   char*) { return KRFLOATTODECIMALBUF(b, -3, 0, 1.5f) == 4102; }},
        {"krDoubleToDecimal",
         [](const uint8_t*, uint8_t*, char*) { return KRDOUBLETODECIMAL(-3, 1, 1.5) == nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_TRUE(c.call(decimal, buffer, text));
        EXPECT_EQ(TaskEntryError().code, 4102);
        EXPECT_EQ(TaskEntryError().text, "Interner Fehler bei Konvertierung eines Wert-Datentyps.");
    }
    // Precision 0 stays a valid descriptor.
    EXPECT_EQ(KRLONGTODECIMALBUF(buffer, 0, 0, 0), 0);
    EXPECT_EQ(TaskEntryError().code, 0);
}

// Hostile arguments through the conversions: odd precisions and scales (the descriptor
// takes every bit pattern), NaN and infinities, extreme integers, damaged dates and packed
// decimals with random nibbles, masks of every kind. Each call gives its value or its error
// value with a recorded message; decimal buffers are exactly as long as the descriptor says.
TEST_F(ConversionApiTest, HostileArgumentsGiveValuesOrErrors) {
    // A fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 random(1812);
    const int16_t precisions[] = {0, 1, 2, 15, 16, 17, 31, 40, -1, -32768, 32767};
    const int16_t scales[] = {-10, -1, 0, 2, 9, 40, 50, -128, 127, 255, -32768};
    const double doubles[] = {std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::denorm_min(),
                              -0.0,
                              -2147483648.5,
                              2440588.5,
                              1e300};
    const char* const masks[] = {
        nullptr,         "",   "G",  "#,##0.00", "0.00E+00", "DD.MM.YYYY HH:II",
        "[S/1000]0;(0)", "'x", "\\", "0%",       "AM/PM",    "\x01\xFF"};
    const char* const texts[] = {nullptr,
                                 "",
                                 "-",
                                 "1e400",
                                 "99999999999999999999999999999",
                                 "1993-02-30",
                                 "9999-12-31 23:59:59.999999",
                                 "(5)",
                                 "1,,2",
                                 "\xFF\xFE",
                                 "0000-00-00"};
    const char* const dates[] = {
        nullptr,      "",  "1993-13-32 25:61:61.999999", "9999-12-31", "0001-01-01 00:00:00.000000",
        "0000-00-00", "x", "99999999999999999999999999"};
    for (int round = 0; round < 1500; ++round) {
        const int16_t precision = precisions[random() % std::size(precisions)];
        const int16_t scale = scales[random() % std::size(scales)];
        const double value = doubles[random() % std::size(doubles)];
        const char* mask = masks[random() % std::size(masks)];
        const char* text = texts[random() % std::size(texts)];
        const char* date = dates[random() % std::size(dates)];
        SCOPED_TRACE("precision " + std::to_string(precision) + " scale " + std::to_string(scale) +
                     " value " + std::to_string(value) + " mask " + (mask ? mask : "(null)"));
        // Precision goes in the low 16 bits and scale in the high 16; 5 and 2 give 0x00020005. The
        // parts are added, not combined by OR, so a negative precision borrows from the scale: -1
        // and 2 give 0x0001FFFF. Unsigned arithmetic keeps the wraparound defined.
        const uint32_t width = static_cast<uint32_t>(static_cast<int32_t>(precision)) +
                               (static_cast<uint32_t>(static_cast<int32_t>(scale)) << 16);
        // This byte count sizes the input and the output buffer and also bounds the reading in
        // checkDecimal, so all three follow the same descriptor.
        const auto size = static_cast<size_t>(BCVMAXLEN(BCV_DECIMAL, width, 0));
        std::vector<uint8_t> decimal(size);
        for (uint8_t& byte : decimal) {
            // Any bit pattern may appear, including half bytes that are neither a digit nor a
            // sign.
            byte = static_cast<uint8_t>(random());
        }
        // isfinite is needed beside the comparison, because NaN > 1e20 is false. Of the listed
        // doubles, the NaN, both infinities, the largest double and 1e300 come in here.
        if (!std::isfinite(value) || std::fabs(value) > 1e20) {
            // Out of every integer's range: the error value with the message recorded.
            EXPECT_EQ(KRDOUBLETOINT(value), -1);
            EXPECT_NE(TaskEntryError().code, 0);
            EXPECT_EQ(KRDOUBLETOLONG(value), -1);
            EXPECT_NE(TaskEntryError().code, 0);
        }
        // The results of these calls depend on the random arguments, so they are dropped; the
        // calls only have to return without harm to memory.
        static_cast<void>(KRDOUBLETOFLOAT(value));
        static_cast<void>(KRFLOATTOLONG(static_cast<float>(value)));
        static_cast<void>(KRLONGTOINT(static_cast<int32_t>(random())));
        static_cast<void>(KRDATETOLONG(date));
        static_cast<void>(KRDATETODOUBLE(date));
        static_cast<void>(KRDECIMALTOINT(decimal.data(), precision, scale));
        static_cast<void>(KRDECIMALTOLONG(decimal.data(), precision, scale));
        static_cast<void>(KRDECIMALTOFLOAT(decimal.data(), precision, scale));
        static_cast<void>(KRDECIMALTODOUBLE(decimal.data(), precision, scale));
        static_cast<void>(KRCHARTOINT(text, mask));
        static_cast<void>(KRCHARTOLONG(text, mask));
        static_cast<void>(KRCHARTOFLOAT(text, mask));
        static_cast<void>(KRCHARTODOUBLE(text, mask));
        std::vector<uint8_t> out(size);
        static_cast<void>(KRCHARTODECIMALBUF(out.data(), precision, scale, text, mask));
        static_cast<void>(KRDOUBLETODECIMALBUF(out.data(), precision, scale, value));
        static_cast<void>(
            KRFLOATTODECIMALBUF(out.data(), precision, scale, static_cast<float>(value)));
        // The smallest integers have no positive counterpart in their own type, which matters
        // wherever digits are taken from the magnitude.
        static_cast<void>(KRLONGTODECIMALBUF(out.data(), precision, scale, INT32_MIN));
        static_cast<void>(KRINTTODECIMALBUF(out.data(), precision, scale, INT16_MIN));
        // A null result has its message recorded; a value is readable in full.
        const auto checkDecimal = [&](const uint8_t* result) {
            if (result == nullptr) {
                EXPECT_NE(TaskEntryError().code, 0);
            } else {
                // A count is never below zero; the point of the line is that counting reads each
                // of the size bytes.
                EXPECT_GE(std::count(result, result + size, 0xFF), 0);
            }
        };
        const auto checkText = [](const char* result) {
            if (result == nullptr) {
                EXPECT_NE(TaskEntryError().code, 0);
            } else {
                // 32767 is the longest text a 16-bit signed length can express.
                EXPECT_LE(std::strlen(result), 32767u);
            }
        };
        checkDecimal(KRCHARTODECIMAL(precision, scale, text, mask));
        checkDecimal(KRDOUBLETODECIMAL(precision, scale, value));
        checkDecimal(KRLONGTODECIMAL(precision, scale, -1));
        checkDecimal(KRINTTODECIMAL(precision, scale, 32767));
        checkText(KRDOUBLETOCHAR(value, mask));
        checkText(KRFLOATTOCHAR(static_cast<float>(value), mask));
        checkText(KRLONGTOCHAR(INT32_MIN, mask));
        checkText(KRINTTOCHAR(INT16_MIN, mask));
        checkText(KRDATETOCHAR(date, mask));
        checkText(KRDECIMALTOCHAR(decimal.data(), precision, scale, mask));
    }
}

}  // namespace
}  // namespace krlib
