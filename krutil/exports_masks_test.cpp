// The mask and reading exports called by name through the C interface: compile, format
// into a buffer sized by BCVSIZE (nothing written past it), measure with and without a
// device context, read back, the task's recorded error, and a German WIN.INI taken in by
// BCVPFILE.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "krutil.h"
#include "krutil/convert/locale.h"
#include "krutil/convert/mask.h"
#include "krutil/runtime/error_store.h"
#include "platform/codepage.h"
#include "platform/task.h"
#include "tests/support/windows_folder.h"

namespace {

// Drives the C interface from a compiled BcvMask onwards: BCVMSKCP fills the record, BCVSIZE
// measures it, BCVTOCHR formats into a buffer of that size and BCVCHRTO reads text back through
// the same record. The number and date settings are shared state taken in by BCVINIT and BCVPFILE,
// so the fixture puts up its own Windows folder before BCVINIT and takes it down before the last
// BCVPFILE. Messages are checked through TaskErrorText, which must run before another failing call
// replaces the error. Later tests overwrite bytes of compiled records and expect 3501 instead of
// access outside them.
class MaskExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        windows_.emplace();
        BCVINIT();
    }

    void TearDown() override {
        // The folder is an optional so that it can go before the fixture does: BCVPFILE then runs
        // without the German WIN.INI, and its settings do not stay for the next test.
        windows_.reset();
        BCVPFILE();
    }

    // Writes the file first and then has BCVPFILE take it in. The settings last until TearDown, so
    // a test that also checks US forms must do that before this call.
    void WriteGermanWinIni() {
        windows_->WriteFile(
            "[Intl]\nsCurrency=DM\nsDecimal=,\nsThousand=.\niCurrency=3\niNegCurr=8\n"
            "iTime=1\nsShortDate=dd.MM.yyyy\n");
        EXPECT_EQ(BCVPFILE(), 0);
    }

    // Formats value through mask into a buffer of exactly BCVSIZE + 1 bytes followed by a
    // guard area, and checks that the guard stays untouched.
    static std::string FormatBounded(const BcvMask& mask, const void* value, int32_t length) {
        int16_t characters = -1;
        int16_t height = -1;
        int16_t width = -1;
        EXPECT_EQ(BCVSIZE(0, &mask, &characters, &height, &width), 0);
        // With 14 characters measured the buffer has 14 + 1 + 32 = 47 bytes, the last 32 being the
        // guard. Were characters still -1, the unsigned sum would wrap round to 32 bytes, all of
        // them guard.
        std::vector<char> buffer(static_cast<size_t>(characters) + 1 + 32, '\x7F');
        int32_t outLength = -99;
        const int16_t result = BCVTOCHR(buffer.data(), &outLength, value, length, &mask);
        for (size_t index = static_cast<size_t>(characters) + 1; index < buffer.size(); ++index) {
            EXPECT_EQ(buffer[index], '\x7F') << "written past the measured size at " << index;
        }
        // A nonzero result comes back as text such as "#3501", so a failing case shows its code in
        // the caller's comparison. The length is compared after successful calls only.
        if (result != 0) {
            return "#" + std::to_string(result);
        }
        // The length counts ANSI bytes without the terminator, so it is compared before the
        // conversion to UTF-8, which can change the number of bytes.
        EXPECT_EQ(outLength, static_cast<int32_t>(std::strlen(buffer.data())));
        return platform::AnsiToUtf8(buffer.data());
    }

    std::optional<kr_test::ScopedWindowsFolder> windows_;
};

// Joins number and text so that one comparison checks both; the text is converted because the
// expected strings in this source are UTF-8.
std::string TaskErrorText() {
    int16_t code = 0;
    char text[512] = "";
    krutil::GetLastError(&code, text, sizeof text);
    return std::to_string(code) + " " + platform::AnsiToUtf8(text);
}

TEST_F(MaskExportsTest, CompileFormatAndReadBackByName) {
    const platform::ScopedTask task(611);

    struct Case {
        const char* mask;
        double value;
        const char* us;
        const char* german;
    };

    // The [US] mask keeps its US separators under the German settings, while GC follows the
    // settings for symbol, sign and separators. -1.006 takes the second section, whose brackets
    // stand for the minus, and is rounded to 1.01.
    const Case cases[] = {
        {"#,##0.00", 1234567.891, "1,234,567.89", "1.234.567,89"},
        {"[US]#,##0.00", -1234567.891, "-1,234,567.89", "-1,234,567.89"},
        {"0.00;(0.00);\"zero\"", -1.006, "(1.01)", "(1,01)"},
        {"GC", -1234.5, "($1,234.50)", "-1.234,50 DM"},
        {"0.00E+00", 12345.0, "1.23E+04", "1,23E+04"},
    };
    // US comes first: once WriteGermanWinIni has run, the German settings hold for the rest of the
    // test.
    for (bool german : {false, true}) {
        if (german) {
            WriteGermanWinIni();
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.mask) + (german ? " German" : " US"));
            BcvMask mask;
            ASSERT_EQ(BCVMSKCP(&mask, c.mask, BCV_FLOAT64, 0, 0, 0, 0), 0);
            const std::string text = FormatBounded(mask, &c.value, 8);
            EXPECT_EQ(text, german ? c.german : c.us);
            // What was written reads back to the value shown.
            double back = 0;
            int32_t length = 0;
            // The export reads ANSI bytes and their count, so the UTF-8 text that served the
            // comparison is turned back first.
            const std::string ansi = platform::Utf8ToAnsi(text);
            ASSERT_EQ(
                BCVCHRTO(&back, &length, ansi.c_str(), static_cast<int32_t>(ansi.size()), &mask),
                0);
            EXPECT_EQ(length, 8);
            // One percent leaves room for the digits a mask drops: 12345 is written as 1.23E+04
            // and reads back as 12300, 45 away with 123.45 allowed.
            EXPECT_NEAR(back, c.value, 0.01 * std::abs(c.value));
        }
    }
}

TEST_F(MaskExportsTest, FloatsScaledDownAreMeasuredInFull) {
    // A dividing scale leaves a float up to ten plain integer digits; BCVSIZE must count
    // them all, or the text is cut at the measured size.
    const platform::ScopedTask task(613);

    struct Case {
        const char* mask;
        int16_t type;
        double value;
        const char* expected;
    };

    // In the first row -999999999900 / 100 gives -9999999999, ten digits and a sign. In the last
    // the percent sign multiplies by 100 and the scale divides by 10000, so the text has the same
    // digits as the row above it.
    const Case cases[] = {
        {"[S/100]0", BCV_FLOAT64, -999999999900.0, "-9999999999"},
        {"[S/100]0\\a", BCV_FLOAT64, -231591751100.0, "-2315917511a"},
        {"[S/1000]#,##0", BCV_FLOAT64, -9876543210123.0, "-9,876,543,210"},
        {"[S/100]0", BCV_FLOAT32, -549755813888.0, "-5497558100"},  // -2^39, 8 digits
        {"0%[S/10000]", BCV_FLOAT32, -549755813888.0, "-5497558100%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        BcvMask mask;
        ASSERT_EQ(BCVMSKCP(&mask, c.mask, c.type, 0, 0, 0, 0), 0);
        // The pointer handed over must point at the type the mask was compiled for. -2^39 is exact
        // as a float, so the narrowing itself changes nothing.
        const float single = static_cast<float>(c.value);
        const void* value = c.type == BCV_FLOAT32 ? static_cast<const void*>(&single)
                                                  : static_cast<const void*>(&c.value);
        // Length 0 is passed here, where other tests pass 8: the full text is expected all the
        // same.
        EXPECT_EQ(FormatBounded(mask, value, 0), c.expected);
    }
}

TEST_F(MaskExportsTest, DatesThroughTheExports) {
    const platform::ScopedTask task(612);
    WriteGermanWinIni();
    BcvMask mask;
    ASSERT_EQ(BCVMSKCP(&mask, "G", BCV_DATE, 25, 0, 0, 0), 0);
    const char date[] = "1993-03-01 13:05:09.000000";
    EXPECT_EQ(FormatBounded(mask, date, 26), "01.03.1993 13:05:09");
    // One byte more than the value needs; the 'Z' in it shows whether anything is written behind
    // the 26 bytes.
    char back[27];
    std::memset(back, 'Z', sizeof back);
    int32_t length = 0;
    EXPECT_EQ(BCVCHRTO(back, &length, "02.03.1993 14:06:10", 19, &mask), 0);
    EXPECT_EQ(length, 26);
    EXPECT_EQ(std::string(back, 26), "1993-03-02 14:06:10.000000");
    EXPECT_EQ(back[26], 'Z');  // the 26-byte value: no terminator written behind it
    // February 1993 has 28 days, so the day is refused although the text fits the pattern.
    EXPECT_EQ(BCVCHRTO(back, &length, "31.02.1993", 10, &mask), 3517);
    EXPECT_EQ(TaskErrorText(), "3517 Ungültige Tagesangabe im Datum.");
}

TEST_F(MaskExportsTest, NullCutAndErrors) {
    const platform::ScopedTask task(613);
    BcvMask mask;
    EXPECT_EQ(BCVMSKCP(&mask, "0.00MM", BCV_FLOAT64, 0, 0, 0, 0), 3523);
    EXPECT_EQ(TaskErrorText(), "3523 Ungültiges Zeichen in Ziffernformat-String: M");
    ASSERT_EQ(BCVMSKCP(&mask, nullptr, BCV_INT32, 0, 0, 0, 0), 0);
    char out[32] = "old";
    int32_t length = 0;
    const int32_t value = 7;
    // The length argument -2 marks the value as null. The pointer is valid and holds 7, so it is
    // the length that decides: the old text is emptied and -2 comes back as both result and
    // length.
    EXPECT_EQ(BCVTOCHR(out, &length, &value, -2, &mask), -2);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(length, -2);
    EXPECT_EQ(BCVTOCHR(out, &length, &value, -1, &mask), 3508);
    EXPECT_EQ(TaskErrorText(), "3508 Teilwerte können nicht formatiert bzw. konvertiert werden.");
    int32_t read = 99;
    // Reading a null leaves the target at 99, yet the length is set to 4, the size of an int32.
    EXPECT_EQ(BCVCHRTO(&read, &length, nullptr, -2, &mask), -2);
    EXPECT_EQ(read, 99);
    EXPECT_EQ(length, 4);
    // One more than the largest int32, 2147483647.
    EXPECT_EQ(BCVCHRTO(&read, &length, "2147483648", 10, &mask), 3514);
}

// A record is checked before use: its section texts must end within it and each number
// section must store the positions its text holds. A damaged or never-compiled one is
// refused with 3501 by formatting, reading and measuring.
TEST_F(MaskExportsTest, RecordsThatAreNotSoundAreRefused) {
    const platform::ScopedTask task(616);

    // bytes replace the compiled record's own from offset on. Offset and count must stay within
    // BcvMask, since the copy below checks neither; the longest entry covers bytes 38 to 199.
    struct Damage {
        const char* label;
        const char* mask;
        size_t offset;
        std::vector<uint8_t> bytes;
    };

    const Damage damages[] = {
        {"fewer integer positions than the text", "#,##0.00", 14, {0x01, 0x00}},
        {"more integer positions than the text", "#,##0.00", 14, {0x40, 0x00}},
        {"negative integer positions", "0", 14, {0xFF, 0xFF}},
        {"other decimal positions", "#,##0.00", 22, {0xFC, 0xFF}},
        {"second section", "0.00;(0.00)", 16, {0x00, 0x00}},
        {"a digit position more in the text", "0.00", 38, {'0', '0', '0', '0', '.', '0', '0'}},
        {"texts without their ends", "0", 38, std::vector<uint8_t>(162, 'x')},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.label);
        BcvMask mask;
        ASSERT_EQ(BCVMSKCP(&mask, damage.mask, BCV_FLOAT64, 0, 0, 0, 0), 0);
        // Soundness is checked before the damage too, so that the refusal further down can come
        // from the changed bytes alone.
        EXPECT_TRUE(krutil::convert::MaskRecordIsSound(mask));
        std::memcpy(reinterpret_cast<uint8_t*>(&mask) + damage.offset, damage.bytes.data(),
                    damage.bytes.size());
        EXPECT_FALSE(krutil::convert::MaskRecordIsSound(mask));
        const double value = -1234.5;
        char out[64] = "old";
        int32_t length = 99;
        EXPECT_EQ(BCVTOCHR(out, &length, &value, 8, &mask), 3501);
        // The text recorded for 3501 speaks of the mask's length, but a damaged record is answered
        // with the same number.
        EXPECT_EQ(TaskErrorText(), "3501 Formatmaske darf 79 Zeichen nicht überschreiten.");
        double read = 5;
        EXPECT_EQ(BCVCHRTO(&read, &length, "12.5", 4, &mask), 3501);
        EXPECT_EQ(read, 5);
        int16_t characters = -1;
        int16_t height = -1;
        int16_t width = -1;
        EXPECT_EQ(BCVSIZE(0, &mask, &characters, &height, &width), 3501);
        // A refused measurement sets the count to 0 instead of leaving the -1, so a caller that
        // sizes a buffer from it gets a usable number.
        EXPECT_EQ(characters, 0);
    }
    // A record of zeros was never compiled (its decimal count field says one position).
    BcvMask zeroed{};
    EXPECT_FALSE(krutil::convert::MaskRecordIsSound(zeroed));
    const double value = 1.5;
    int32_t length = 0;
    // The output pointer is null, so the refusal has to come before anything is written to it.
    EXPECT_EQ(BCVTOCHR(nullptr, &length, &value, 8, &zeroed), 3501);

    // Every record the compiler writes is sound.
    const char* const masks[] = {"0.00",
                                 "#,##0.00;(#,##0.00);\"zero\"",
                                 "",
                                 "G",
                                 "J",
                                 "0.00E+00",
                                 "#.##%",
                                 "[S/1000]#,##0",
                                 "*x#0.0?",
                                 "'a''b'0",
                                 "\\0#",
                                 "GF",
                                 "GC",
                                 "DD.MM.YYYY HH:II:SS.SSS",
                                 "GDT",
                                 "0.0##E-#0",
                                 "$ #,##0.00 ;-$ #,##0.00 "};
    for (const char* text : masks) {
        for (const int16_t type : {BCV_DECIMAL, BCV_INT32, BCV_FLOAT64, BCV_DATE, BCV_CHAR}) {
            BcvMask mask;
            // The argument packs 20 into the low and 4 into the high 16 bits and is the same for
            // all five types. A mask that a type does not accept is passed over, as there is no
            // finished record to check.
            if (BCVMSKCP(&mask, text, type, 20u | (4u << 16), 0, 0, 0) == 0) {
                EXPECT_TRUE(krutil::convert::MaskRecordIsSound(mask)) << text << " " << type;
            }
        }
    }
}

// Records damaged at random: each call answers a value or a recorded message, and never
// writes past what BCVSIZE measured (the sanitizer build sees every read outside).
TEST_F(MaskExportsTest, DamagedRecordsNeverReadOutside) {
    const platform::ScopedTask task(617);
    // The fixed seed gives the same sequence of numbers in every run, so a failing round can be
    // repeated.
    std::mt19937 random(1226);
    const char* const masks[] = {"0.00",
                                 "#,##0.00;(#,##0.00)",
                                 "DD.MM.YYYY HH:II",
                                 "G",
                                 "0.00E+00",
                                 "'abc'0",
                                 "*x#0",
                                 "[S*1000]0;-0;\"0\"",
                                 "J"};
    for (int round = 0; round < 4000; ++round) {
        BcvMask mask;
        ASSERT_EQ(BCVMSKCP(&mask, masks[random() % std::size(masks)], BCV_FLOAT64, 0, 0, 0, 0), 0);
        auto* bytes = reinterpret_cast<uint8_t*>(&mask);
        for (int change = 0; change < 3; ++change) {
            // Keep type and width, so that the value below is what the record says.
            size_t offset = 14 + random() % (sizeof mask - 14);
            bytes[offset] = static_cast<uint8_t>(random());
            // Even rounds also change bytes 0 to 7. Bytes 8 to 13 stay as compiled in every round.
            if (round % 2 == 0) {
                offset = random() % 8;
                bytes[offset] = static_cast<uint8_t>(random());
            }
        }
        // A whole number from -2^31 to 2^31 - 1 times a power of two from -40 to 39, so values run
        // from tiny fractions to about 2^70 in size.
        const double value = std::ldexp(static_cast<double>(random()) - 2147483648.0,
                                        static_cast<int>(random() % 80) - 40);
        int16_t characters = -1;
        int16_t height = -1;
        int16_t width = -1;
        const int16_t measured = BCVSIZE(0, &mask, &characters, &height, &width);
        ASSERT_TRUE(measured == 0 || measured == 3501);
        std::vector<char> buffer(static_cast<size_t>(characters) + 1 + 16, '\x7F');
        int32_t outLength = 0;
        const int16_t result = BCVTOCHR(buffer.data(), &outLength, &value, 8, &mask);
        // What cannot be measured must not be formatted either. The reverse is not asked: a record
        // that measures may still end in a message.
        if (measured != 0) {
            EXPECT_EQ(result, 3501);
        }
        for (size_t index = static_cast<size_t>(characters) + 1; index < buffer.size(); ++index) {
            ASSERT_EQ(buffer[index], '\x7F');
        }
        double read = 0;
        int32_t length = 0;
        // The result may be a value or a message; the call is made for the reads it does on the
        // damaged record.
        static_cast<void>(BCVCHRTO(&read, &length, "(1.234,5) DM", 12, &mask));
    }
}

TEST_F(MaskExportsTest, TextLongerThanTheMaskWidthIsCutToTheMeasuredSize) {
    const platform::ScopedTask task(614);
    BcvMask mask;
    ASSERT_EQ(BCVMSKCP(&mask, "G", BCV_CHAR, 5, 0, 0, 0), 0);
    const char text[] = "abcdefghij";
    // Ten bytes go in and five come out. This counts as success, and the length reported is that
    // of the cut text, 5.
    EXPECT_EQ(FormatBounded(mask, text, 10), "abcde");
}

TEST_F(MaskExportsTest, SizeWithAndWithoutDeviceContext) {
    const platform::ScopedTask task(615);
    BcvMask mask;
    ASSERT_EQ(BCVMSKCP(&mask, "#,##0", BCV_INT32, 0, 0, 0, 0), 0);
    int16_t characters = 0;
    int16_t height = -1;
    int16_t width = -1;
    // 14 is the room the longest int32 needs in this mask: -2,147,483,648. Without a device
    // context height and width are set to 0, not left at -1.
    EXPECT_EQ(BCVSIZE(0, &mask, &characters, &height, &width), 0);
    EXPECT_EQ(characters, 14);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(width, 0);
    // With a context the width is the measured 14 characters times 8, that is 112, and the height
    // is that of one line.
    EXPECT_EQ(BCVSIZE(3, &mask, &characters, &height, &width), 0);
    EXPECT_EQ(width, 14 * 8);
    EXPECT_EQ(height, 16);
}

}  // namespace
