// Hostile masks, texts and values through the conversion exports: random masks compiled for
// every type and width, values formatted into buffers exactly as long as the measured size,
// texts read back, every conversion pair fed random and extreme values, and packed decimals
// with damaged nibbles. Buffers end at a guarded page, so a write or read past them faults;
// each call must answer 0, its documented code or a recorded message number.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kr_types.h"
#include "krutil.h"
#include "krutil/convert/mask_test_support.h"
#include "krutil/convert/value_types.h"
#include "tests/support/guarded_bytes.h"

namespace krutil::convert {
namespace {

using kr_test::GuardedBytes;

// A recorded message of the conversions, masks or the text reader.
bool IsConversionMessage(int code) {
    // The special answers 0, -2 and 3 lie outside this range, so a test that accepts one of them
    // has to name it beside this call.
    return code >= 3500 && code <= 3530;
}

// The meaning of width depends on type: a length for text, packed precision and scale for
// decimals, a descriptor of the date parts for dates. The tests pass 0 for integers and floats.
struct TypeWidth {
    int16_t type;
    uint32_t width;
};

// Builds the pool the random tests draw from. Of its 87 entries 65 are decimals, so an even draw
// picks a decimal about three times in four; adding entries for one type shifts that balance for
// all tests that use the pool.
std::vector<TypeWidth> TypesAndWidths() {
    std::vector<TypeWidth> list;
    for (uint32_t width : {0u, 1u, 5u, 26u, 79u, 300u}) {
        list.push_back({BCV_CHAR, width});
        list.push_back({BCV_VARCHAR, width});
    }
    for (int32_t precision : {1, 2, 9, 15, 16, 17, 31, 40}) {
        // Scales run below zero and above the precision, for example precision 1 with scale 50, so
        // digits may lie wholly to the left or right of the point.
        for (int32_t scale : {-10, -1, 0, 2, 9, 40, 50}) {
            list.push_back({BCV_DECIMAL, MakeDecimalWidth(precision, scale)});
        }
        list.push_back({BCV_DECIMAL, MakeDecimalWidth(precision, 2, true)});
    }
    list.push_back({BCV_DECIMAL, 0});
    list.push_back({BCV_INT32, 0});
    list.push_back({BCV_INT16, 0});
    list.push_back({BCV_FLOAT32, 0});
    list.push_back({BCV_FLOAT64, 0});
    // Besides the four named widths come a descriptor with no bit set and one with all bits set.
    for (uint32_t width :
         {kDateWidthDate, kDateWidthSeconds, kDateWidthFull, kDateWidthTime, 0u, 0xFFFFFFFFu}) {
        list.push_back({BCV_DATE, width});
    }
    return list;
}

// A mask of number elements (or date elements), now and then with junk bytes and sections.
std::string RandomMask(std::mt19937& random, bool dateLike) {
    // Whole elements stand beside broken ones: an opened quote or bracket with no end, a scale of
    // 0, a negative one, and one of 20 digits that does not fit 64 bits. Joined at random, a
    // broken element can also swallow those after it.
    static const char* const kNumber[] = {"#",
                                          "0",
                                          "?",
                                          "Z",
                                          "9",
                                          "#,##0",
                                          "0.00",
                                          ",",
                                          ".",
                                          "%",
                                          "E+0",
                                          "E-00",
                                          "e+0",
                                          "E",
                                          "$",
                                          "(",
                                          ")",
                                          "*x",
                                          "\\",
                                          "\\a",
                                          "'",
                                          "'lit'",
                                          "\"",
                                          "\"q\"",
                                          "[S/1000]",
                                          "[S/",
                                          "[US]",
                                          "[",
                                          "]",
                                          "G",
                                          "GF",
                                          "GC",
                                          " ",
                                          "-",
                                          "+",
                                          "DM",
                                          "[S/0]",
                                          "[S/1]",
                                          "[S/99999999999999999999]",
                                          "[S/-5]",
                                          "[S*10]",
                                          "E+0000000000",
                                          "0000000000000000000"};
    static const char* const kDate[] = {
        "D",     "DD", "DDD", "DDDD", "M",  "MM",    "MMM", "MMMM",   "Y",     "YY",    "YYYY",
        "YYYYY", "H",  "HH",  "I",    "II", "S",     "SS",  "SSSSSS", "S.SSS", "AM/PM", "A/P",
        "am/pm", "J",  ":",   "/",    "-",  " ",     ".",   "dddd",   "mmmm",  "yy",    "hh",
        "ss",    "GD", "GT",  "GS",   "GL", "'Tag'", "\\",  "\\x",    "[US]",  "[",     ";"};
    std::string mask;
    // Up to 13 elements; none at all gives the empty mask, which has to be handled too.
    const size_t elements = random() % 14;
    for (size_t index = 0; index < elements; ++index) {
        // Of 16 draws one adds a junk byte and one a section separator, the other 14 an element,
        // so most masks stay close enough to real ones to get past the first characters.
        const unsigned pick = random() % 16;
        if (pick == 0) {
            // Yields 1 to 255. A zero byte would end the mask early, as it is handed over as a C
            // string.
            mask += static_cast<char>(1 + random() % 255);
        } else if (pick == 1) {
            mask += ';';
        } else if (dateLike) {
            mask += kDate[random() % (sizeof kDate / sizeof kDate[0])];
        } else {
            mask += kNumber[random() % (sizeof kNumber / sizeof kNumber[0])];
        }
    }
    return mask;
}

// Random bytes of a value of type and width, sometimes an extreme one.
std::vector<uint8_t> RandomValue(std::mt19937& random, int16_t type, uint32_t width) {
    const int32_t size = BCVMAXLEN(type, width, 0);
    // A size of zero or less gives an empty value, so callers must be ready for no bytes at all.
    std::vector<uint8_t> bytes(size > 0 ? static_cast<size_t>(size) : 0);
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(random());
    }
    // For numbers and dates a draw of 0, one in four, keeps the raw random bytes; the others put
    // in a chosen value. Text does not look at the draw.
    const unsigned pick = random() % 4;
    if (type == BCV_FLOAT64 && pick != 0) {
        // Beyond NaN and the infinities, these sit at the limits of integer targets: -2147483648.5
        // is half below the smallest int32, and 9223372036854775808 is 2 to the 63rd, one above
        // the largest int64. 2440588.5 is the day number of 1970-01-01 and half a day.
        const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::max(),
                                 -std::numeric_limits<double>::max(),
                                 std::numeric_limits<double>::denorm_min(),
                                 -0.0,
                                 1e300,
                                 -2147483648.5,
                                 9223372036854775808.0,
                                 2440588.5};
        const double value = values[random() % (sizeof values / sizeof values[0])];
        std::memcpy(bytes.data(), &value, sizeof value);
    } else if (type == BCV_FLOAT32 && pick != 0) {
        const float values[] = {std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::max(),
                                std::numeric_limits<float>::denorm_min(),
                                -0.0f,
                                3e9f};
        const float value = values[random() % (sizeof values / sizeof values[0])];
        std::memcpy(bytes.data(), &value, sizeof value);
    } else if (type == BCV_INT32 && pick != 0) {
        const int32_t values[] = {INT32_MIN, INT32_MAX, 0, -1, 3652059, 3652060};
        // The 6 is the length of the array above, written by hand, as are the 4 for int16 and the
        // 8 for the date texts below. A value added to one of them is drawn only if its number
        // grows as well.
        std::memcpy(bytes.data(), &values[random() % 6], 4);
    } else if (type == BCV_INT16 && pick != 0) {
        const int16_t values[] = {INT16_MIN, INT16_MAX, 0, -1};
        std::memcpy(bytes.data(), &values[random() % 4], 2);
    } else if (type == BCV_DATE) {
        // Valid limits next to dates that do not exist, out-of-range times, and text without any
        // separators. Each has at least 26 characters, which the copy below relies on.
        const char* const texts[] = {"9999-12-31 23:59:59.999999",   "0001-01-01 00:00:00.000000",
                                     "0000-00-00 00:00:00.000000",   "1993-02-30 25:61:61.999999",
                                     "1993-13-32 99:99:99.999999",   "99999999999999999999999999",
                                     "----------------------------", "0000-00-00 13:05:00.000000"};
        if (pick != 0) {
            // Copies no more than the value holds, since its size follows from the width. Bytes
            // beyond the 26 keep their random content, so no terminator can be counted on.
            std::memcpy(bytes.data(), texts[random() % 8], std::min<size_t>(26, bytes.size()));
        }
        // One draw in four then damages a single byte, which gives dates that are right except in
        // one place.
        if (pick == 3 && !bytes.empty()) {
            bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
        }
    } else if (type == BCV_CHAR || type == BCV_VARCHAR) {
        // The characters of numbers, dates and currency, with a control byte and 0xFF. Subtracting
        // 1 from the size leaves out the terminator, so a text value contains no zero byte.
        const char alphabet[] = "0123456789+-.,eE $%()DMAPpm:/ \x01\xFF";
        for (uint8_t& byte : bytes) {
            byte = static_cast<uint8_t>(alphabet[random() % (sizeof alphabet - 1)]);
        }
    }
    return bytes;
}

std::string RandomText(std::mt19937& random) {
    // Texts at the edge of a range or of the syntax. 32768 and -2147483649 are one outside int16
    // and int32, 1e400 is beyond a double, and the exponent 4294967296 turns into 0 if kept in 32
    // bits. 00000.00001e309 looks too large but is 1e304, which a double holds.
    static const char* const kTexts[] = {"",
                                         " ",
                                         "-",
                                         "+",
                                         ".",
                                         ",",
                                         "1e400",
                                         "-1e-400",
                                         "1E+1000",
                                         "99999999999999999999",
                                         "-2147483649",
                                         "32768",
                                         "(5)",
                                         "$1,234.50",
                                         "12:61",
                                         "31.02.1993",
                                         "1993-13-01",
                                         "9999-12-31 23:59:59.999999",
                                         "0001-01-01",
                                         "10000-01-01",
                                         "1/1/1",
                                         "AM",
                                         "PM 13:00",
                                         "0x10",
                                         "NaN",
                                         "inf",
                                         "\xFF\xFE",
                                         "1.2.3.4",
                                         "--5",
                                         "5-",
                                         "1,,,,2",
                                         "1e2147483648",
                                         "1e-99999999999",
                                         "1e4294967296",
                                         "-0e-0",
                                         "9e99999",
                                         ".e5",
                                         "e",
                                         "1e",
                                         "1e+",
                                         "00000.00001e309",
                                         "12:00:60",
                                         "24:00",
                                         "99:99:99.9999999",
                                         "31.12.9999 23:59:59",
                                         "0.0.0",
                                         "29.02.1900"};
    std::string text;
    // Three sources with equal chances: a listed text, a run of up to 319 digits, or up to 119
    // characters from the alphabet.
    const unsigned pick = random() % 3;
    if (pick == 0) {
        text = kTexts[random() % (sizeof kTexts / sizeof kTexts[0])];
    } else if (pick == 1) {
        const size_t length = random() % 320;
        for (size_t index = 0; index < length; ++index) {
            text += static_cast<char>('0' + random() % 10);
        }
        if (random() % 2 == 0 && !text.empty()) {
            // The position is below the length, so the point may come first but not last. The test
            // for an empty text keeps the remainder from dividing by zero.
            text.insert(random() % text.size(), ".");
        }
    } else {
        const char alphabet[] = "0123456789+-.,eE $%()DMAPpm:/ \x01\xFF";
        const size_t length = random() % 120;
        for (size_t index = 0; index < length; ++index) {
            text += alphabet[random() % (sizeof alphabet - 1)];
        }
    }
    return text;
}

using ConversionRobustnessTest = testing::MaskFixture;

// Compiles a random mask and, if it is accepted, measures it, formats four values into buffers of
// exactly the measured size and reads three texts back. Formatting and measuring must agree: one
// character too many reaches the guarded page.
TEST_F(ConversionRobustnessTest, RandomMasksCompileFormatMeasureAndRead) {
    // The fixed seed makes a failure repeatable. The generator's sequence is set by the C++
    // standard, and the helpers reduce it with a remainder, not with library distributions, whose
    // results may differ between libraries. Adding or removing a draw changes all rounds after it.
    std::mt19937 random(20261222);
    const std::vector<TypeWidth> kinds = TypesAndWidths();
    for (int round = 0; round < 16000; ++round) {
        if (round % 4000 == 0) {
            // The locale changes every 4000 rounds: Us at 0 and 8000, German at 4000 and 12000.
            UseLocale(round % 8000 == 0 ? testing::Locale::Us : testing::Locale::German);
        }
        TypeWidth kind = kinds[random() % kinds.size()];
        if (round % 10 == 0) {
            // Any width descriptor: every bit pattern of a decimal or date width has a meaning;
            // text widths stay small enough for the test's buffers.
            kind.width = static_cast<uint32_t>(random());
            if (kind.type == BCV_CHAR || kind.type == BCV_VARCHAR) {
                kind.width %= 100000;
            }
        }
        // One mask in five is of the wrong kind, a number mask for a date or a date mask for
        // another type.
        const bool dateLike = (kind.type == BCV_DATE) != (random() % 5 == 0);
        std::string maskText = RandomMask(random, dateLike);
        if (round % 50 == 0) {
            // 78 to 81 characters, on both sides of the limit that OverlongMasksAreRefused pins
            // down: 79 compile, 80 do not.
            maskText = std::string(78 + random() % 4, '#');
        }
        SCOPED_TRACE("mask '" + maskText + "' type " + std::to_string(kind.type) + " width " +
                     std::to_string(kind.width));
        // The guarded page follows directly after the terminator, so a compiler that looks one
        // character past an unfinished element faults.
        GuardedBytes maskText0(maskText.size() + 1);
        maskText0.Fill(maskText.c_str(), maskText.size() + 1);
        BcvMask mask{};
        const int16_t compiled = BCVMSKCP(&mask, reinterpret_cast<const char*>(maskText0.data()),
                                          kind.type, kind.width, 0, 0, 0);
        ASSERT_TRUE(compiled == 0 || IsConversionMessage(compiled)) << compiled;
        // Refusing a mask is a proper answer, but there is then no compiled mask to measure or
        // format with.
        if (compiled != 0) {
            continue;
        }
        // Preset to -1, so a measurement that reports success without storing the character count
        // fails the test below.
        int16_t characters = -1;
        int16_t height = -1;
        int16_t width = -1;
        ASSERT_EQ(BCVSIZE(0, &mask, &characters, &height, &width), 0);
        ASSERT_GE(characters, 0);
        for (int value = 0; value < 4; ++value) {
            std::vector<uint8_t> bytes = RandomValue(random, kind.type, kind.width);
            // Text and dates have a length of their own, which is passed with the value; for the
            // other types the length is 0 and the size follows from the type and width.
            const bool sized =
                kind.type == BCV_CHAR || kind.type == BCV_VARCHAR || kind.type == BCV_DATE;
            if (sized && !bytes.empty() && random() % 4 == 0) {
                // Shortens the value by at least one byte, down to nothing. The guarded copy is
                // made afterwards, so reading on to the full width of the type faults.
                bytes.resize(random() % bytes.size());  // a shorter text or date text
            }
            GuardedBytes source(bytes.size());
            source.Fill(bytes.data(), bytes.size());
            int32_t valueLength = sized ? static_cast<int32_t>(bytes.size()) : 0;
            const unsigned special = random() % 10;
            if (special == 0) {
                // One value in ten is passed as NULL; the -2 must come back both as the result and
                // as the length, with an empty text.
                valueLength = -2;
            } else if (special == 1) {
                valueLength = -1;
            }
            // One byte more than the measured characters, for the terminator, and no reserve
            // beyond it.
            GuardedBytes out(static_cast<size_t>(characters) + 1);
            // -7 is neither a length nor the NULL mark, so a call that leaves the length unset
            // cannot pass the tests below.
            int32_t outLength = -7;
            const int16_t formatted = BCVTOCHR(reinterpret_cast<char*>(out.data()), &outLength,
                                               source.data(), valueLength, &mask);
            ASSERT_TRUE(formatted == 0 || formatted == -2 || IsConversionMessage(formatted))
                << formatted;
            if (valueLength == -2) {
                ASSERT_EQ(formatted, -2);
                ASSERT_EQ(outLength, -2);
                ASSERT_EQ(out.data()[0], 0);
            } else if (formatted == 0) {
                ASSERT_GE(outLength, 0);
                // The measured count is an upper bound, not the exact length: a value may need
                // fewer characters than the widest one.
                ASSERT_LE(outLength, characters);
                ASSERT_EQ(out.data()[outLength], 0);
            }
        }
        // The size of the value a text is read into. The third argument is 1 here, where
        // RandomValue passes 0 for the size of a source.
        const int32_t storage = BCVMAXLEN(kind.type, kind.width, 1);
        ASSERT_GE(storage, 0);
        for (int text = 0; text < 3; ++text) {
            const std::string input = RandomText(random);
            const unsigned special = random() % 10;
            // A tenth of the calls pass NULL and a tenth pass -1, for a text that ends at its
            // terminator; the rest give the length.
            const int32_t textLength = special == 0   ? -2
                                       : special == 1 ? -1
                                                      : static_cast<int32_t>(input.size());
            // A text with its length carries no terminator.
            GuardedBytes guardedInput(input.size() + (textLength < 0 ? 1 : 0));
            guardedInput.Fill(input.c_str(), guardedInput.size());
            GuardedBytes out(static_cast<size_t>(storage));
            int32_t outLength = -7;
            const int16_t read =
                BCVCHRTO(out.data(), &outLength, reinterpret_cast<const char*>(guardedInput.data()),
                         textLength, &mask);
            // 3 is accepted from conversions of random sources, here and in
            // EveryConversionPairTakesHostileSources, but not from formatting.
            ASSERT_TRUE(read == 0 || read == -2 || read == 3 || IsConversionMessage(read))
                << read << " for '" << input << "'";
        }
    }
}

// A translated mask may be longer than its source, so the result must either fit the mask limit or
// be refused as a whole.
TEST_F(ConversionRobustnessTest, MaskTranslationsStayWithinTheMaskLimit) {
    std::mt19937 random(8080);
    const int16_t types[] = {BCV_CHAR, BCV_DECIMAL, BCV_INT32, BCV_FLOAT64, BCV_DATE};
    for (int round = 0; round < 4000; ++round) {
        if (round % 1000 == 0) {
            UseLocale(round % 2000 == 0 ? testing::Locale::German : testing::Locale::Us);
        }
        const int16_t type = types[random() % 5];
        std::string maskText = RandomMask(random, type == BCV_DATE);
        // Every seventh round pads the mask to at least 70 characters, close to the longest that
        // compiles. The bound is drawn again on each pass, so the final length varies.
        while (round % 7 == 0 && maskText.size() < 70 + random() % 20) {
            maskText += type == BCV_DATE ? "mm/dd " : "$#,##0.00";
        }
        SCOPED_TRACE("mask '" + maskText + "'");
        GuardedBytes source(maskText.size() + 1);
        source.Fill(maskText.c_str(), maskText.size() + 1);
        for (bool toLocal : {true, false}) {
            GuardedBytes out(kMaxMaskLength + 1);
            char* text = reinterpret_cast<char*>(out.data());
            const auto* mask = reinterpret_cast<const char*>(source.data());
            const int16_t result =
                toLocal ? BCVUSTOLOCAL(text, mask, type, 0) : BCVLOCALTOUS(text, mask, type, 0);
            // Narrower than IsConversionMessage on purpose: 3501 is the one refusal this test
            // allows.
            ASSERT_TRUE(result == 0 || result == 3501) << result;
            // The terminator must lie inside the buffer. The search stops at its end, where a
            // strlen would run into the guarded page.
            ASSERT_NE(std::memchr(text, 0, kMaxMaskLength + 1), nullptr);
            if (result != 0) {
                // A refused translation leaves an empty text and not the part done so far, which a
                // caller could take for a valid mask.
                ASSERT_EQ(text[0], 0);
            }
        }
    }
}

TEST_F(ConversionRobustnessTest, LongTextsStayWithinTheMeasuredSize) {
    struct Case {
        uint32_t width;
    };

    // The widths surround 32767, the largest count that BCVSIZE can return in its int16.
    const Case cases[] = {{32766}, {32767}, {32768}, {40000}, {70000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        BcvMask mask{};
        ASSERT_EQ(BCVMSKCP(&mask, nullptr, BCV_CHAR, c.width, 0, 0, 0), 0);
        int16_t characters = 0;
        int16_t height = 0;
        int16_t width = 0;
        ASSERT_EQ(BCVSIZE(0, &mask, &characters, &height, &width), 0);
        // A width of 40000 forced into an int16 would come out as -25536, so a count that wrapped
        // is caught before it is used as a buffer size.
        ASSERT_GT(characters, 0);
        // The text fills its whole width. At 70000 characters it is longer than any count BCVSIZE
        // can report, so the formatting has to cut it or refuse it.
        const std::vector<uint8_t> text(c.width, 'x');
        GuardedBytes value(text.size());
        value.Fill(text.data(), text.size());
        GuardedBytes out(static_cast<size_t>(characters) + 1);
        int32_t outLength = 0;
        const int16_t result = BCVTOCHR(reinterpret_cast<char*>(out.data()), &outLength,
                                        value.data(), static_cast<int32_t>(c.width), &mask);
        ASSERT_TRUE(result == 0 || IsConversionMessage(result)) << result;
        ASSERT_LE(outLength, characters);
    }
}

TEST_F(ConversionRobustnessTest, ShortDateValuesAreReadOnlyAsFarAsTheyGo) {
    struct Case {
        const char* mask;
        std::string value;
        int16_t result;
        const char* text;
    };

    // A date may stop after a complete part, so the day alone or the day with hours and minutes is
    // enough, but a year alone gives 3509. The value with a zero byte needs its length of 18
    // spelled out, as the string would otherwise end at the zero; what follows it must be ignored.
    // A number mask shows the day number.
    const Case cases[] = {
        {"DD.MM.YYYY", "1993-03-01", 0, "01.03.1993"},
        {"DD.MM.YYYY HH:II", "1993-03-01 13:05", 0, "01.03.1993 13:05"},
        {"DD.MM.YYYY", std::string("1993-03-01\0garbage", 18), 0, "01.03.1993"},
        {"DD.MM.YYYY", "", 0, ""},
        {"DD.MM.YYYY", "1993", 3509, ""},
        {"0", "1970-01-01", 0, "2440588"},
        {"DD.MM.YYYY", "1993-03-01 13:05:09.123456", 0, "01.03.1993"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mask) + " '" + c.value + "'");
        BcvMask mask{};
        ASSERT_EQ(BCVMSKCP(&mask, c.mask, BCV_DATE, kDateWidthFull, 0, 0, 0), 0);
        // Holds just the characters of the value with no terminator, so reading up to the usual 26
        // would fault.
        GuardedBytes value(c.value.size());
        value.Fill(c.value.data(), c.value.size());
        char out[80] = {};
        int32_t outLength = 0;
        const int16_t result =
            BCVTOCHR(out, &outLength, value.data(), static_cast<int32_t>(c.value.size()), &mask);
        EXPECT_EQ(result, c.result);
        // The text is compared only when the formatting succeeds; the empty text in the 3509 case
        // is not tested.
        if (c.result == 0) {
            EXPECT_EQ(std::string(out), c.text);
        }
    }
}

TEST_F(ConversionRobustnessTest, OverlongMasksAreRefused) {
    struct Case {
        size_t length;
        bool compiles;
    };

    const Case cases[] = {{79, true}, {80, false}, {300, false}, {5000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Zeros form a valid mask at any length, so a refusal can be due to the length alone.
        const std::string text(c.length, '0');
        BcvMask mask{};
        const int16_t result = BCVMSKCP(&mask, text.c_str(), BCV_FLOAT64, 0, 0, 0, 0);
        EXPECT_EQ(result == 0, c.compiles) << result;
        if (!c.compiles) {
            EXPECT_TRUE(IsConversionMessage(result)) << result;
        }
    }
}

TEST_F(ConversionRobustnessTest, EveryConversionPairTakesHostileSources) {
    std::mt19937 random(314159);
    std::vector<TypeWidth> sources = TypesAndWidths();
    // Types that do not exist, 0, 9 and -1, and a valid type with an extra flag. Each must be
    // answered with a code, not read as some value.
    sources.push_back({0, 0});
    sources.push_back({9, 0});
    sources.push_back({-1, 0});
    sources.push_back({static_cast<int16_t>(BCV_16BIT_TARGET | BCV_INT32), 0});
    // The targets span the limits of precision and scale used for the sources, plus a descriptor
    // of 0, so that values overflow or lose their digits on the way.
    const std::vector<TypeWidth> decimalTargets = {{BCV_DECIMAL, MakeDecimalWidth(1, 0)},
                                                   {BCV_DECIMAL, MakeDecimalWidth(40, 50)},
                                                   {BCV_DECIMAL, MakeDecimalWidth(16, -10)},
                                                   {BCV_DECIMAL, MakeDecimalWidth(5, 2, true)},
                                                   {BCV_DECIMAL, 0},
                                                   {BCV_DECIMAL, MakeDecimalWidth(31, 9)}};
    for (int round = 0; round < 10000; ++round) {
        TypeWidth source = sources[random() % sources.size()];
        // Only decimals and dates get a random width. For text the width sets the size of the
        // value, and 32 random bits could ask for gigabytes.
        if (round % 10 == 0 && (source.type == BCV_DECIMAL || source.type == BCV_DATE)) {
            source.width = static_cast<uint32_t>(random());
        }
        // Removes the top bit, so the flagged type gets the bytes of a plain int32. -1 becomes
        // 32767, which is outside 1 to 8 and, like 0 and 9, is given int32 bytes as well.
        const int16_t base = static_cast<int16_t>(source.type & 0x7FFF);
        const std::vector<uint8_t> bytes = RandomValue(
            random, base >= 1 && base <= 8 ? base : static_cast<int16_t>(BCV_INT32), source.width);
        SCOPED_TRACE("source type " + std::to_string(source.type) + " width " +
                     std::to_string(source.width));
        GuardedBytes in(bytes.size());
        in.Fill(bytes.data(), bytes.size());
        const auto length = static_cast<int32_t>(bytes.size());
        // The ASSERT returns from the lambda, not from the test, so after a failure the remaining
        // conversions of the round still run.
        auto check = [](int16_t code) {
            ASSERT_TRUE(code == 0 || code == 3 || IsConversionMessage(code)) << code;
        };
        {
            // Each output gets its own block and is exactly as large as the target, so writing a
            // wider type, such as 4 bytes for an int16, faults.
            GuardedBytes out(4);
            check(BCVTOS32(out.data(), in.data(), length, source.type, source.width));
        }
        {
            GuardedBytes out(2);
            check(BCVTOS16(out.data(), in.data(), length, source.type, source.width));
        }
        {
            GuardedBytes out(8);
            check(BCVTOF64(out.data(), in.data(), length, source.type, source.width));
        }
        {
            GuardedBytes out(4);
            check(BCVTOF32(out.data(), in.data(), length, source.type, source.width));
        }
        {
            // 26 characters of date text and the terminator.
            GuardedBytes out(27);
            check(BCVTODAT(out.data(), in.data(), length, source.type, source.width));
        }
        const TypeWidth target = decimalTargets[random() % decimalTargets.size()];
        GuardedBytes out(static_cast<size_t>(BCVMAXLEN(BCV_DECIMAL, target.width, 0)));
        check(BCVTODEC(out.data(), target.width, in.data(), length, source.type, source.width));
    }
}

// Goes through 40 precisions and 61 scales with three random values each. Six nibble values in
// sixteen are no digit, so nearly all longer values are damaged; converting them may give any
// number or a message, but must stay inside the buffers.
TEST_F(ConversionRobustnessTest, PackedDecimalsWithDamagedNibbles) {
    std::mt19937 random(2718);
    BcvMask general{};
    for (int32_t precision = 1; precision <= 40; ++precision) {
        for (int32_t scale = -10; scale <= 50; ++scale) {
            // Sets the third argument for about a third of the widths, spread evenly over
            // precisions and scales.
            const uint32_t width = MakeDecimalWidth(precision, scale, (precision + scale) % 3 == 0);
            SCOPED_TRACE("precision " + std::to_string(precision) + " scale " +
                         std::to_string(scale));
            const int32_t size = BCVMAXLEN(BCV_DECIMAL, width, 0);
            ASSERT_GT(size, 0);
            // Without a mask text the general format is compiled. It depends on precision and
            // scale, so it is compiled and measured again for each width.
            ASSERT_EQ(BCVMSKCP(&general, nullptr, BCV_DECIMAL, width, 0, 0, 0), 0);
            int16_t characters = 0;
            int16_t height = 0;
            int16_t measured = 0;
            ASSERT_EQ(BCVSIZE(0, &general, &characters, &height, &measured), 0);
            for (int round = 0; round < 3; ++round) {
                // Exactly the bytes of this precision: a search for the sign that runs past the
                // last byte faults.
                GuardedBytes value(static_cast<size_t>(size));
                for (int32_t index = 0; index < size; ++index) {
                    value.data()[index] = static_cast<uint8_t>(random());
                }
                // Unlike the check in the test before, this one does not accept 3.
                auto check = [](int16_t code) {
                    ASSERT_TRUE(code == 0 || IsConversionMessage(code)) << code;
                };
                GuardedBytes text(static_cast<size_t>(characters) + 1);
                int32_t textLength = 0;
                // The length is 0, as for all types of fixed size, so the formatter has to take
                // the size from the compiled mask.
                check(BCVTOCHR(reinterpret_cast<char*>(text.data()), &textLength, value.data(), 0,
                               &general));
                // Large enough for the widest of the four results, the 8-byte double. It is not
                // guarded, as the reading of the damaged value is what matters in these calls.
                uint8_t scratch[8];
                check(BCVTOS32(scratch, value.data(), size, BCV_DECIMAL, width));
                check(BCVTOS16(scratch, value.data(), size, BCV_DECIMAL, width));
                check(BCVTOF64(scratch, value.data(), size, BCV_DECIMAL, width));
                check(BCVTOF32(scratch, value.data(), size, BCV_DECIMAL, width));
                GuardedBytes date(27);
                check(BCVTODAT(date.data(), value.data(), size, BCV_DECIMAL, width));
                GuardedBytes copy(static_cast<size_t>(size));
                check(BCVTODEC(copy.data(), width, value.data(), size, BCV_DECIMAL, width));
                // About half the precision and half the scale: precision 40 with scale 50 becomes
                // 21 with 25. The conversion must then drop digits or report an overflow, where
                // the copy above keeps the same width.
                const uint32_t narrow = MakeDecimalWidth(1 + precision / 2, scale / 2);
                GuardedBytes narrowed(static_cast<size_t>(BCVMAXLEN(BCV_DECIMAL, narrow, 0)));
                check(BCVTODEC(narrowed.data(), narrow, value.data(), size, BCV_DECIMAL, width));
            }
        }
    }
}

}  // namespace
}  // namespace krutil::convert
