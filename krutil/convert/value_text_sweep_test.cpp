// A sweep over many values and masks that pins the formatter's and the reader's output: every
// result (text, or code and message) is folded into one FNV-1a hash per table, and the hash
// must stay what the formatter gave before its digit generation moved to std::to_chars and
// the reader's to std::from_chars. Beside it, the digit generation and the reading of
// doubles are compared value by value with glibc's correctly rounded snprintf and strtod.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "krutil/convert/format.h"
#include "krutil/convert/mask_test_support.h"
#include "krutil/convert/number_text.h"
#include "krutil/convert/read_text.h"
#include "krutil/convert/test_values.h"
#include "krutil/convert/value_types.h"

namespace krutil::convert {
namespace {

using testing::Bytes;
using testing::Locale;
using testing::MaskFixture;

// Feeds generated values and texts through CompileMask, FormatValue, ReadValue and DigitsOfDouble
// and checks the outcomes in two ways. Two tests fold each outcome into a Hash and compare only
// the final number with a constant, so the inputs, their order and the layout of the hashed lines
// are all part of what is pinned. The other two compare result by result with the C library, so a
// failure there names the value or text. SweepDoubles supplies all four tests from a fixed seed,
// directly or through SweepTexts, so a change to its values or draws changes both pinned
// constants.
class ValueTextSweepTest : public MaskFixture {};

// Running hash state, one object per test. It depends on order: the same lines added in another
// sequence give another value, so loops over locales, masks and values cannot be swapped without
// new constants.
struct Hash {
    uint64_t value = 1469598103934665603ull;

    // Xors a byte in before each multiplication. The product wraps modulo 2^64, which is defined
    // for unsigned arithmetic. Reading the bytes as unsigned keeps characters above 127 from being
    // sign-extended into the upper bits.
    void Add(const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (size_t index = 0; index < size; ++index) {
            value = (value ^ bytes[index]) * 1099511628211ull;
        }
    }

    // KR_SWEEP_DUMP names a file that receives every line, to find what changed.
    void Add(const std::string& text) {
        Add(text.data(), text.size());
        // The newline separates entries; without it the texts "ab" and "c" would hash like "a" and
        // "bc".
        Add("\n", 1);
        // Opened once per process, at the first line added, and shared by every Hash, so both
        // pinned tests write to the same file. Append mode keeps the lines of earlier runs. If the
        // variable is unset or the file cannot be opened, the pointer stays null and only the hash
        // is updated.
        static FILE* dump = [] {
            const char* path = std::getenv("KR_SWEEP_DUMP");
            return path != nullptr ? std::fopen(path, "a") : nullptr;
        }();
        if (dump != nullptr) {
            std::fprintf(dump, "%s\n", text.c_str());
        }
    }
};

// Copies the bits with memcpy because reading them through a cast pointer would break the aliasing
// rules. The result may be an infinity or a NaN, which the caller has to filter out.
double DoubleOfBits(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Doubles of every kind the formatter meets: random bit patterns (all exponents), decimal
// numbers of a few to 17 digits at every scale, exact halves at the rounding places of the
// common masks, values next to powers of ten, and their negatives.
std::vector<double> SweepDoubles(size_t count) {
    // The standard fixes the output of this engine for a given seed. The code below uses its raw
    // numbers and no distribution class, since the results of those may differ between standard
    // libraries.
    std::mt19937_64 random(20261226);
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.5,
                                  1.5,
                                  2.5,
                                  0.125,
                                  0.005,
                                  1.005,
                                  2.675,
                                  999999.995,
                                  9999999999.5,
                                  99999999999.5,
                                  9.9999999999999995,
                                  0.1,
                                  1e15,
                                  1e16,
                                  1e17,
                                  123456789012345678.0,
                                  374999.25,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::epsilon()};
    // A pass adds at most one value, so the loop ends at exactly count. The fixed values above are
    // returned in full even when count is smaller than their number.
    while (values.size() < count) {
        const uint64_t bits = random();
        // The kind follows from the number of values so far, which rotates the six cases evenly.
        switch (values.size() % 6) {
            case 0: {
                const double value = DoubleOfBits(bits);
                // Infinities and NaNs are dropped. The size then stays the same, so the next draw
                // comes back to this case.
                if (std::isfinite(value)) {
                    values.push_back(value);
                }
                break;
            }
            case 1: {
                // Up to 17 significant digits at a scale of 10^-20 .. 10^20.
                const int digits = 1 + static_cast<int>(bits % 17);
                const int exponent = static_cast<int>((bits >> 8) % 41) - 20;
                uint64_t mantissa = (bits >> 16) % 100000000000000000ull;
                // Drops low digits until at most `digits` remain: with digits = 3, 98765 becomes
                // 9876 and then 987.
                while (mantissa >= static_cast<uint64_t>(std::pow(10.0, digits))) {
                    mantissa /= 10;
                }
                char text[64];
                // Going through text lets strtod pick the double nearest to the decimal number;
                // multiplying by a power of ten could round more than once. Mantissa 987 with
                // exponent -5 is written as "987e-5" and read as 0.00987.
                std::snprintf(text, sizeof text, "%llue%d",
                              static_cast<unsigned long long>(mantissa), exponent);
                values.push_back(std::strtod(text, nullptr));
                break;
            }
            case 2: {
                // Exact binary halves: n + k / 2^j.
                const double whole = static_cast<double>((bits >> 20) % 10000000);
                const int shift = 1 + static_cast<int>(bits % 12);
                // With shift = 3 and a remainder of 5 the fraction is 5 / 8 = 0.625. The whole
                // part stays below 2^24 and the fraction needs at most 12 bits, so the sum is
                // exact in a double.
                const double fraction = static_cast<double>((bits >> 4) % (1u << shift)) /
                                        static_cast<double>(1u << shift);
                values.push_back(whole + fraction);
                break;
            }
            case 3: {
                // Decimal halves at 0 to 8 places, not exact in binary.
                const int places = static_cast<int>(bits % 9);
                char text[64];
                // The padded field keeps leading zeros, and the final 5 puts the number halfway
                // between two neighbours at that place. With places = 2, 1234 and 7 give
                // "1234.075", halfway between 1234.07 and 1234.08.
                std::snprintf(text, sizeof text, "%llu.%0*llu5",
                              static_cast<unsigned long long>((bits >> 8) % 100000), places,
                              static_cast<unsigned long long>(
                                  (bits >> 32) % static_cast<uint64_t>(std::pow(10.0, places))));
                values.push_back(std::strtod(text, nullptr));
                break;
            }
            case 4: {
                // Next to a power of ten.
                const int exponent = static_cast<int>(bits % 40) - 20;
                const double power = std::pow(10.0, exponent);
                // One bit of the draw picks the neighbour below or above the power. The one below
                // is all nines, so rounding it carries through every digit and adds a place: just
                // under 100 becomes "100.00" at two places.
                values.push_back(bits & 0x100 ? std::nextafter(power, 0.0)
                                              : std::nextafter(power, 1e300));
                break;
            }
            default:
                // The shifted value is below 2^52, so its conversion to double is exact before it
                // is divided by 10^0 to 10^18.
                values.push_back(static_cast<double>(static_cast<int64_t>(bits >> 12)) /
                                 std::pow(10.0, static_cast<double>(bits % 19)));
                break;
        }
        if ((bits >> 63) != 0 && !values.empty()) {
            values.back() = -values.back();
        }
    }
    return values;
}

// The number masks of the sweep: the common ones, every element kind, sections, scaling and
// the general, fixed and currency formats.
const char* const kNumberMasks[] = {"0.00",
                                    "#,##0.00",
                                    "",
                                    "G",
                                    "0",
                                    "#",
                                    "0.00E+00",
                                    "0.000e-0",
                                    "##0.0##",
                                    "#,##0.00;(#,##0.00)",
                                    "0.00;-0.00;\"zero\"",
                                    "#.##%",
                                    "#,##0[S/1000]",
                                    "[S*100]0.0",
                                    "[US]#,##0.00",
                                    "GF",
                                    "GC",
                                    "?,??0.0?",
                                    "*x#######0.00",
                                    "$#,##0.00",
                                    "00000",
                                    "0.000000000000",
                                    "\\$0.00 'EUR'",
                                    "J",
                                    "#,##0.0000000000000000000",
                                    "0.0##########E+###"};

// Masks with a negative section show negative values through it; those with more than 10
// integer digits fell back without their sign, which is mended, so the pinned table
// leaves them out.
bool PinnedOutput(const char* mask, double magnitude) {
    // Below 1e9 a value has at most 9 integer digits, and even 999999999.999 rounded up to
    // 1000000000 has only 10. So 1e15 is left out for "0.00;-0.00;\"zero\"" but is still pinned
    // for "0.00".
    return std::strchr(mask, ';') == nullptr || magnitude < 1e9;
}

// Compiles the mask anew for each value, so no mask state carries over from one value to the next.
void AddFormat(
    Hash& hash, const char* mask, int16_t type, uint32_t width, const std::vector<uint8_t>& value) {
    BcvMask compiled{};
    // A fatal assertion returns only from this helper. The calling test goes on with its next
    // value, and since no line was added for this one, its hash comparison will normally fail too.
    ASSERT_EQ(CompileMask(compiled, mask, type, width), 0) << mask;
    std::string out;
    const int16_t result =
        FormatValue(compiled, value.data(), static_cast<int32_t>(value.size()), out);
    // A failure is pinned as well: it adds "#" and the result code in place of a text.
    hash.Add(result == 0 ? out : "#" + std::to_string(result));
}

TEST_F(ValueTextSweepTest, FormattedTextsStayAsTheyWere) {
    const std::vector<double> doubles = SweepDoubles(3000);
    // This generator runs on through all masks and locales, so each mask meets different integers,
    // decimals and dates. Inserting a mask or changing a round count shifts every later draw.
    std::mt19937_64 random(4711);
    Hash hash;
    for (const Locale locale : {Locale::Us, Locale::German}) {
        // Set before AddFormat is called, so masks are both compiled and applied under this
        // locale.
        UseLocale(locale);
        for (const char* mask : kNumberMasks) {
            for (const double value : doubles) {
                if (PinnedOutput(mask, std::fabs(value))) {
                    AddFormat(hash, mask, kTypeFloat64, 0, Bytes(value));
                }
                // Doubles too large for a float become infinite here and are left out by the check
                // below. Those too small become zero or a subnormal float and are kept.
                const auto single = static_cast<float>(value);
                if (std::isfinite(single) && PinnedOutput(mask, std::fabs(value))) {
                    AddFormat(hash, mask, kTypeFloat32, 0, Bytes(single));
                }
            }
            for (int round = 0; round < 300; ++round) {
                const auto integer = static_cast<int32_t>(random());
                // The shift of 0 to 30 bits spreads the magnitudes, since unshifted draws are
                // nearly all large: 1000000000 shifted by 20 gives 953. Negative numbers stay
                // negative.
                AddFormat(hash, mask, kTypeInt32, 0, Bytes(integer >> (round % 31)));
                AddFormat(hash, mask, kTypeInt16, 0, Bytes(static_cast<int16_t>(integer)));
                std::string digits;
                // Fifteen digits match the precision of MakeDecimalWidth(15, 4) below, which makes
                // 11 integer digits and 4 fraction digits. They are drawn even when the value is
                // then skipped, so the sequence does not depend on the mask.
                for (int index = 0; index < 15; ++index) {
                    digits += static_cast<char>('0' + random() % 10);
                }
                // Every third value starts with six zeros, which leaves at most 5 significant
                // integer digits and tests how leading zeros are handled.
                if (round % 3 == 0) {
                    digits.replace(0, 6, "000000");
                }
                const uint8_t sign = round % 2 == 0 ? kSignPositive : kSignNegative;
                // Negative decimals can have 11 integer digits here, so they are left out for
                // masks with sections, in line with PinnedOutput.
                if (sign == kSignPositive || std::strchr(mask, ';') == nullptr) {
                    AddFormat(hash, mask, kTypeDecimal, MakeDecimalWidth(15, 4),
                              testing::PackDigits(digits, sign));
                }
            }
        }
        // Dates through number masks and date masks, and numbers through date masks.
        const char* const dateMasks[] = {"DD.MM.YYYY",
                                         "YYYY-MM-DD HH:II:SS.SSSSSS",
                                         "dddd, d. MMMM yyyy",
                                         "hh:mm AM/PM",
                                         "GD",
                                         "GDT",
                                         "GLT",
                                         "GT",
                                         "h:m:s.sss a/p",
                                         "0.000000",
                                         "J",
                                         "G"};
        for (const char* mask : dateMasks) {
            for (int round = 0; round < 400; ++round) {
                // One draw supplies the date text, the day number and the integer of a round, with
                // different bit ranges for the fields.
                const uint64_t bits = random();
                char date[32];
                // Days stop at 28 so that every month and year gives a real date without a
                // calendar check. The text is always 26 characters, which fits the buffer with its
                // terminator.
                std::snprintf(
                    date, sizeof date, "%04d-%02d-%02d %02d:%02d:%02d.%06d",
                    static_cast<int>(1 + bits % 9999), static_cast<int>(1 + (bits >> 14) % 12),
                    static_cast<int>(1 + (bits >> 18) % 28), static_cast<int>((bits >> 23) % 24),
                    static_cast<int>((bits >> 28) % 60), static_cast<int>((bits >> 34) % 60),
                    static_cast<int>((bits >> 40) % 1000000));
                AddFormat(hash, mask, kTypeDate, kDateWidthFull, testing::TextBytes(date));
                // Gives day numbers from 1721426 up to 5373484, plus a time of day in whole
                // milliseconds: 43200000 / 86400000 adds 0.5, half a day.
                const double day = 1721426.0 + static_cast<double>(bits % 3652059) +
                                   static_cast<double>((bits >> 32) % 86400000) / 86400000.0;
                AddFormat(hash, mask, kTypeFloat64, 0, Bytes(day));
                AddFormat(hash, mask, kTypeInt32, 0, Bytes(static_cast<int32_t>(day)));
            }
        }
    }
    // The message prints the new hash in hex, the form in which the constant is written.
    EXPECT_EQ(hash.value, 0x54db4200fec4a928ull) << std::hex << hash.value;
}

// Texts to read: numbers written every way a person or the formatter writes them.
std::vector<std::string> SweepTexts(const std::vector<double>& doubles) {
    // Several texts sit at a limit: 2147483648 is one above the largest int32 while -2147483648 is
    // the smallest, 32768 is one above the largest int16, and 1E400 and 1e-400 lie outside the
    // range of a double.
    std::vector<std::string> texts = {"  374999.25",
                                      "1,5E3",
                                      "(1.234,5)",
                                      "1.234,5-",
                                      "-1.234,5",
                                      "5%",
                                      "DM 1.234",
                                      "$ 12.50",
                                      "1E400",
                                      "1e-400",
                                      "-0",
                                      ".5",
                                      "12,3,4",
                                      "",
                                      "   ",
                                      "abc",
                                      "1E1001",
                                      "0.0000001",
                                      "2147483648",
                                      "-2147483648",
                                      "32768",
                                      "(5)",
                                      "1 234 567",
                                      "12.50 EUR",
                                      std::string(70, '9'),
                                      "0." + std::string(65, '0') + "1"};
    // snprintf cuts each text at 63 characters, so a very large double written with "%.3f" becomes
    // its first 63 characters, without a decimal point. The cut texts are pinned too, so another
    // buffer size would change the hash.
    char buffer[64];
    for (size_t index = 0; index < doubles.size(); ++index) {
        const double value = doubles[index];
        switch (index % 4) {
            case 0:
                std::snprintf(buffer, sizeof buffer, "%.17g", value);
                break;
            case 1:
                std::snprintf(buffer, sizeof buffer, "%.3f", value);
                break;
            case 2:
                // Only indexes with remainder 2 modulo 4 come here, so the precision takes the
                // values 2, 6, 10, 14 and 18.
                std::snprintf(buffer, sizeof buffer, "  %.*e", static_cast<int>(index % 20), value);
                break;
            default:
                std::snprintf(buffer, sizeof buffer, "%.2f%%", value);
                break;
        }
        texts.emplace_back(buffer);
    }
    return texts;
}

TEST_F(ValueTextSweepTest, ReadValuesStayAsTheyWere) {
    const std::vector<std::string> texts = SweepTexts(SweepDoubles(2000));

    struct Target {
        int16_t type;
        uint32_t width;
    };

    const Target targets[] = {{kTypeFloat64, 0},
                              {kTypeFloat32, 0},
                              {kTypeInt32, 0},
                              {kTypeInt16, 0},
                              {kTypeDecimal, MakeDecimalWidth(15, 2)},
                              {kTypeDecimal, MakeDecimalWidth(40, 20)},
                              {kTypeDate, kDateWidthFull},
                              {kTypeChar, 40}};
    const char* const masks[] = {
        "", "0.00", "#,##0.00", "0%", "#,##0[S/1000]", "[US]#,##0.00", "0.00 'EUR'"};
    Hash hash;
    for (const Locale locale : {Locale::Us, Locale::German}) {
        UseLocale(locale);
        for (const char* mask : masks) {
            for (const Target& target : targets) {
                BcvMask compiled{};
                // Here a fatal assertion ends the whole test, unlike the one in AddFormat. The
                // compiled mask is then reused for all texts of this target.
                ASSERT_EQ(CompileMask(compiled, mask, target.type, target.width), 0);
                for (const std::string& text : texts) {
                    // Has room for the largest target, the 40-character text; the 40-digit decimal
                    // takes 40 / 2 + 1 = 21 bytes and a date 26. It is cleared for every text so
                    // that no bytes of the last result remain.
                    uint8_t out[64] = {};
                    int32_t length = 0;
                    const int16_t result = ReadValue(out, &length, text.c_str(),
                                                     static_cast<int32_t>(text.size()), compiled);
                    std::string line = std::to_string(result) + " " + std::to_string(length);
                    if (result == 0) {
                        // The explicit length keeps zero bytes, which binary numbers often contain
                        // and which would end a C string.
                        line.append(reinterpret_cast<const char*>(out),
                                    static_cast<size_t>(length));
                    } else if (result > 3) {
                        // Only codes above 3 add the message text; the other nonzero codes are
                        // pinned by code and length alone.
                        line += LastErrorText();
                    }
                    hash.Add(line);
                }
            }
        }
    }
    EXPECT_EQ(hash.value, 0x96a8d59e0fa0e616ull) << std::hex << hash.value;
}

// The digit generation against glibc's printf, which rounds the exact binary value
// correctly: every significant digit count the formatter asks for (1 to 17), on doubles of
// every kind, including exact halves (both round them to even).
TEST(DigitGenerationTest, DigitsAreThoseOfTheCorrectlyRoundedValue) {
    for (const double value : SweepDoubles(20000)) {
        if (value == 0.0) {
            continue;
        }
        for (int significant = 1; significant <= 17; ++significant) {
            const NumberDigits digits = DigitsOfDouble(value, significant);
            char expected[64];
            // The precision counts digits after the point, hence one less than the significant
            // digits. The absolute value keeps a minus sign out of the mantissa; the sign is
            // checked separately below.
            std::snprintf(expected, sizeof expected, "%.*e", significant - 1, std::fabs(value));
            std::string mantissa;
            const char* text = expected;
            for (; *text != 'e'; ++text) {
                if (*text != '.') {
                    mantissa += *text;
                }
            }
            // DigitsOfDouble is expected to return no trailing zeros: 1500 at 4 digits prints as
            // "1.500e+03", is collected as "1500" and is compared as "15". One digit is always
            // kept.
            while (mantissa.size() > 1 && mantissa.back() == '0') {
                mantissa.pop_back();
            }
            ASSERT_EQ(std::string(std::string_view(digits.digits)), mantissa)
                << value << " at " << significant;
            // The point is expected before the first digit, one place further left than printf
            // puts it: 1234.5 at 3 digits prints as "1.23e+03", which is 0.123 times 10^4, so the
            // exponent is 4.
            ASSERT_EQ(digits.exponent, std::atoi(text + 1) + 1) << value;
            ASSERT_EQ(digits.negative, value < 0.0);
        }
    }
}

// Reading a double through the empty mask against strtod on the same text: shortest and
// 17-digit forms of the sweep's doubles, their decimal halves, and 30-digit strings.
TEST_F(ValueTextSweepTest, ReadDoublesAreThoseOfStrtod) {
    BcvMask mask{};
    ASSERT_EQ(CompileMask(mask, "", kTypeFloat64, 0), 0);
    std::mt19937_64 random(99);
    std::vector<std::string> texts;
    char buffer[64];
    for (const double value : SweepDoubles(20000)) {
        const std::to_chars_result shortest = std::to_chars(buffer, buffer + sizeof buffer, value);
        // to_chars writes no terminator, so the end of the text has to come from the returned
        // pointer.
        texts.emplace_back(buffer, shortest.ptr);
        std::snprintf(buffer, sizeof buffer, "%.17g", value);
        texts.emplace_back(buffer);
        // Large values are cut at 63 characters here as well. That does no harm to the comparison,
        // because ReadValue and strtod get the same text.
        std::snprintf(buffer, sizeof buffer, "%.6f", value);
        texts.emplace_back(buffer);
    }
    // Thirty digits are more than a double can hold, so the result depends on rounding the tail
    // correctly. With exponents from -300 to 299 some of these texts also overflow.
    for (int round = 0; round < 5000; ++round) {
        std::string digits;
        for (int index = 0; index < 30; ++index) {
            digits += static_cast<char>('0' + random() % 10);
        }
        digits.insert(random() % 30, ".");
        texts.push_back(digits + "e" + std::to_string(static_cast<int>(random() % 600) - 300));
    }
    for (const std::string& text : texts) {
        if (text.find_first_of("ni") != std::string::npos) {
            continue;  // no such words in a number text
        }
        double read = 0;
        int32_t length = 0;
        const int16_t result =
            ReadValue(&read, &length, text.c_str(), static_cast<int32_t>(text.size()), mask);
        const double expected = std::strtod(text.c_str(), nullptr);
        // strtod returns infinity on overflow, where ReadValue has to report code 3513; the output
        // value is not looked at then.
        if (!std::isfinite(expected)) {
            EXPECT_EQ(result, 3513) << text;
            continue;
        }
        ASSERT_EQ(result, 0) << text;
        // Comparing bytes allows no tolerance and also tells -0.0 from 0.0, which == would treat
        // as equal.
        ASSERT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << text << " " << read;
    }
}

}  // namespace
}  // namespace krutil::convert
