// The value and locale exports called by name through the C interface: results, the
// recorded last error of the task (code and German text), and unaligned value buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "krutil.h"
#include "krutil/runtime/error_store.h"
#include "platform/codepage.h"
#include "platform/task.h"
#include "tests/support/windows_folder.h"

namespace {

// The text is held in UTF-8, so it can be compared with the German literals in this source.
struct LastError {
    int16_t code;
    std::string text;
};

// Reads without clearing, so repeated calls see the same error. The buffer is as large as the
// store's own text buffer (512 bytes), so no text is cut here.
LastError TaskError() {
    int16_t code = 0;
    char text[512] = "";
    krutil::GetLastError(&code, text, sizeof text);
    return {code, platform::AnsiToUtf8(text)};
}

TEST(ValueExportsTest, ConversionsByName) {
    // Last errors are kept per task; an id of its own keeps what TaskError reads apart from the
    // errors of the other tests.
    const platform::ScopedTask task(301);
    // One more than the largest int32_t, 2147483647, and therefore the smallest whole number that
    // must overflow.
    const double value = 2147483648.0;
    int32_t out32 = 0;
    EXPECT_EQ(BCVTOS32(&out32, &value, 0, BCV_FLOAT64, 0), 3514);
    EXPECT_EQ(TaskError().code, 3514);
    EXPECT_EQ(TaskError().text, "Überlauf bei Konvertierung eines Werts in eine hohe Ganzzahl.");

    int16_t out16 = 0;
    const double big = 32768.0;
    EXPECT_EQ(BCVTOS16(&out16, &big, 0, BCV_FLOAT64, 0), 3511);
    EXPECT_EQ(TaskError().text, "Überlauf bei Konvertierung eines Werts in eine kurze Ganzzahl.");
    // The flag is combined with the source type. It does not narrow the range: 32768, just refused
    // by BCVTOS16, arrives whole in the 32-bit target.
    EXPECT_EQ(BCVTOS32(&out32, &big, 0, static_cast<int16_t>(BCV_FLOAT64 | BCV_16BIT_TARGET), 0),
              0);
    EXPECT_EQ(out32, 32768);

    // Below the smallest normal float (about 1.18e-38), though a denormal could still approximate
    // it. It is refused with the overflow message.
    const double tiny = 1e-40;
    float outFloat = 0;
    EXPECT_EQ(BCVTOF32(&outFloat, &tiny, 0, BCV_FLOAT64, 0), 3510);
    EXPECT_EQ(TaskError().text,
              "Überlauf bei Konvertierung eines Werts in single precision (einfache Genauigkeit).");

    const int32_t minusFive = -5;
    uint8_t decimal[2] = {0xEE, 0xEE};
    // With SIGN_IN_WIDTH the sign uses up one place of the width. Width 1 leaves no digit for the
    // 5, while width 2 leaves one, so the next call succeeds.
    EXPECT_EQ(BCVTODEC(decimal, 1u | SIGN_IN_WIDTH, &minusFive, 0, BCV_INT32, 0), 3512);
    EXPECT_EQ(TaskError().text, "Überlauf bei Konvertierung eines Werts in eine Dezimalzahl.");
    EXPECT_EQ(BCVTODEC(decimal, 2u | SIGN_IN_WIDTH, &minusFive, 0, BCV_INT32, 0), 0);
    // Two digits and a sign are three nibbles, padded to two bytes: 0, 0, 5 and D for minus. The
    // 0xEE filling shows that both bytes were written.
    EXPECT_EQ(decimal[0], 0x00);
    EXPECT_EQ(decimal[1], 0x5D);

    const double blank = 1e100;
    char date[27];
    EXPECT_EQ(BCVTODAT(date, &blank, 0, BCV_FLOAT64, 0), 3509);
    EXPECT_EQ(TaskError().text, "Ungültiges Datum kann nicht formatiert bzw. konvertiert werden.");

    // Text sources are not parsed and record nothing.
    const int32_t ok = 7;
    EXPECT_EQ(BCVTOS32(&out32, &ok, 0, BCV_INT32, 0), 0);
    // Taken after the successful call, so the comparison below holds whatever a success does to an
    // earlier error.
    const LastError before = TaskError();
    double scratch = 0;
    EXPECT_EQ(BCVTOF64(&scratch, "12", 2, BCV_CHAR, 2), 3);
    EXPECT_EQ(TaskError().code, before.code);
}

// A packed decimal beyond a double's range (BCVTOF32 already said so for its target), and
// date values with letters or times past 23:59:59, are refused instead of converted.
TEST(ValueExportsTest, ValuesOutsideTheirTypesAreRefused) {
    const platform::ScopedTask task(303);
    std::vector<uint8_t> nines(201, 0x99);  // 401 nines, none of them fraction digits
    // 201 bytes hold 402 nibbles: 401 digits and, in the last one, the sign C for plus.
    nines.back() = 0x9C;
    double out = 0;
    EXPECT_EQ(BCVTOF64(&out, nines.data(), 0, BCV_DECIMAL, 401), 3513);
    EXPECT_EQ(TaskError().text, "Exponent des zu konvertierenden Werts ist zu groß.");
    float single = 0;
    EXPECT_EQ(BCVTOF32(&single, nines.data(), 0, BCV_DECIMAL, 401), 3510);
    // 308 nines with 20 fraction digits: the digits alone pass a double's range, the value
    // does not; 330 nines with 127 fraction digits are 1e203.
    EXPECT_EQ(BCVTOF64(&out, nines.data(), 0, BCV_DECIMAL, 328u | (20u << 16)), 0);
    EXPECT_DOUBLE_EQ(out, 1e308);
    // 331 digits less 127 after the point leave 204 before it, hence 1e204. This width ends inside
    // the run of 0x99 bytes, so the nibble in the sign's place is a 9, and the value still counts
    // as positive.
    EXPECT_EQ(BCVTOF64(&out, nines.data(), 0, BCV_DECIMAL, 331u | (127u << 16)), 0);
    EXPECT_DOUBLE_EQ(out, 1e204);

    struct DateCase {
        const char* text;
        uint32_t width;
        int16_t toLong;
        int16_t toDouble;
    };

    // A date width holds the first character position in the upper half and the last in the lower
    // half, counted from 0. Hours start at 11 and the fraction ends at 25; a plain 9 stops after
    // the day, a plain 25 takes everything.
    const uint32_t time = (11u << 16) | 25u;
    // Each time part is tried just past its limit (24, 60, 60) and at its last valid value.
    // Characters outside the width are not checked, and an all-zero date is accepted.
    const DateCase cases[] = {
        {"abcd-ef-gh ij:kl:mn.opqrst", 9, 3509, 3509},
        {"1993-0x-12 00:00:00.000000", 25, 3509, 3509},
        {"1993-03-12 25:61:61.000000", 9, 0, 0},  // the time is not carried
        {"1993-03-12 25:61:61.000000", 25, 3509, 3509},
        {"1993-03-12 24:00:00.000000", 25, 3509, 3509},
        {"1993-03-12 23:60:00.000000", 25, 3509, 3509},
        {"1993-03-12 23:59:60.000000", 25, 3509, 3509},
        {"1993-03-12 23:59:59.99999 ", 25, 3509, 3509},
        {"1993-03-12 23:59:59.999999", 25, 0, 0},
        {"xxxx-xx-xx 12:00:00.000000", time, 0, 0},  // the date is not carried
        {"xxxx-xx-xx 1x:00:00.000000", time, 3509, 3509},
        {"0000-00-00 00:00:00.000000", 25, 0, 0},
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " width " + std::to_string(c.width));
        int32_t day = -7;
        EXPECT_EQ(BCVTOS32(&day, c.text, 26, BCV_DATE, c.width), c.toLong);
        EXPECT_EQ(BCVTOF64(&out, c.text, 26, BCV_DATE, c.width), c.toDouble);
        // 16 digits and a sign are 17 nibbles, so 9 bytes. The 10 digits before the point leave
        // ample room for a seven-digit day number.
        uint8_t decimal[9] = {};
        EXPECT_EQ(BCVTODEC(decimal, 16u | (6u << 16), c.text, 26, BCV_DATE, c.width), c.toDouble);
        if (c.toLong != 0) {
            EXPECT_EQ(TaskError().text,
                      "Ungültiges Datum kann nicht formatiert bzw. konvertiert werden.");
        }
    }
}

TEST(ValueExportsTest, UnalignedBuffersAndDates) {
    const platform::ScopedTask task(302);
    // 12345 with scale 2 and sign 13 at an odd address
    alignas(8) uint8_t buffer[16] = {0, 0x12, 0x34, 0x5D};
    // The 8-byte alignment makes out + 1 and out + 3 certain to be misaligned for the values
    // written there.
    alignas(8) uint8_t out[16] = {};
    const uint32_t width = 5u | (2u << 16);
    EXPECT_EQ(BCVTOS32(out + 1, buffer + 1, 0, BCV_DECIMAL, width), 0);
    int32_t value32 = 0;
    // Copied out because reading an int32_t through a misaligned pointer is undefined behaviour.
    std::memcpy(&value32, out + 1, 4);
    EXPECT_EQ(value32, -123);
    EXPECT_EQ(BCVTOF64(out + 3, buffer + 1, 0, BCV_DECIMAL, width), 0);
    double value64 = 0;
    std::memcpy(&value64, out + 3, 8);
    EXPECT_DOUBLE_EQ(value64, -123.45);

    const char* noon = "1970-01-01 12:00:00.000000";
    EXPECT_EQ(BCVTOF64(&value64, noon, 26, BCV_DATE, 25), 0);
    // Day numbers change at midnight here, so noon is the half day. Converting the whole number
    // 2440588 back below therefore gives 00:00:00.
    EXPECT_EQ(value64, 2440588.5);
    EXPECT_EQ(BCVTOS32(&value32, noon, 26, BCV_DATE, 25), 0);
    EXPECT_EQ(value32, 2440588);
    char date[27];
    EXPECT_EQ(BCVTODAT(date, &value32, 0, BCV_INT32, 0), 0);
    EXPECT_STREQ(date, "1970-01-01 00:00:00.000000");
}

TEST(ValueExportsTest, MaxLengthByName) {
    EXPECT_EQ(BCVMAXLEN(BCV_DATE, 25, 1), 27);
    EXPECT_EQ(BCVMAXLEN(BCV_DATE, 25, 0), 26);
    EXPECT_EQ(BCVMAXLEN(BCV_CHAR, 10, 1), 11);
    // Seven digits and a sign are eight nibbles, so four bytes; the scale adds nothing.
    EXPECT_EQ(BCVMAXLEN(BCV_DECIMAL, 7u | (2u << 16), 0), 4);
    EXPECT_EQ(BCVMAXLEN(BCV_FLOAT64, 0, 0), 8);
}

TEST(ValueExportsTest, LocaleByName) {
    char out[80];
    {
        // The temporary win.ini applies inside this block only. Once it is gone, the second
        // BCVPFILE brings back the US characters, so the German settings do not leak into later
        // tests.
        const kr_test::ScopedWindowsFolder windows;
        windows.WriteFile("[intl]\nsDecimal=,\nsThousand=.\nsCurrency=DM\n", "win.ini");
        EXPECT_EQ(BCVINIT(), 0);
        EXPECT_EQ(BCVPFILE(), 0);
        EXPECT_EQ(BCVUSTOLOCAL(out, "$#,##0.00", BCV_FLOAT64, 0), 0);
        EXPECT_STREQ(out, "DM#.##0,00");
        EXPECT_EQ(BCVLOCALTOUS(out, "#.##0,00", BCV_FLOAT64, 0), 0);
        EXPECT_STREQ(out, "#,##0.00");
        // The [US] prefix exempts a mask from conversion and stays in the output.
        EXPECT_EQ(BCVUSTOLOCAL(out, "[US]#,##0.00", BCV_FLOAT64, 0), 0);
        EXPECT_STREQ(out, "[US]#,##0.00");
        EXPECT_EQ(XLMCHKKR(), 0);
    }
    EXPECT_EQ(BCVPFILE(), 0);
    EXPECT_EQ(BCVUSTOLOCAL(out, "$#,##0.00", BCV_FLOAT64, 0), 0);
    EXPECT_STREQ(out, "$#,##0.00");
}

}  // namespace
