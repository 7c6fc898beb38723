// Tests of the 1252 case tables, the collation, the OEM tables (checked byte by byte against
// the host's iconv as an independent reference) and the UTF-8 bridge.
#include "platform/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

// Texts in these tests are written in UTF-8 and turned into 1252 bytes here.
std::string A(const char* utf8) {
    // The inputs come from the converter under test, so a character 1252 lacks would reach a test
    // as '?'. Tests that need exact bytes spell them as hex escapes instead.
    return Utf8ToAnsi(utf8);
}

// Each byte becomes two digits and a space, so 0xE4 gives "E4 " and an expected text needs the
// trailing space too. The four-byte cell holds just that and the terminator.
std::string Hex(const std::string& bytes) {
    std::string out;
    char cell[4];
    for (char c : bytes) {
        // Without the cast a signed char 0xE4 would widen to FFFFFFE4, and the cell would cut it
        // to "FFF".
        snprintf(cell, sizeof cell, "%02X ", static_cast<uint8_t>(c));
        out += cell;
    }
    return out;
}

// One byte through the host's converter; nullopt when it has no mapping.
std::optional<uint8_t> Iconv(const char* to, const char* from, uint8_t byte) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    char in[1] = {static_cast<char>(byte)};
    // There is room for more than one byte, so that a longer result shows up as a wrong length
    // below instead of an overrun or an error of space.
    char out[8];
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // Only a result of exactly one byte counts as a mapping. The descriptor is already closed
    // here, so neither return leaks it.
    if (done == static_cast<size_t>(-1) || outPtr - out != 1) {
        return std::nullopt;
    }
    return static_cast<uint8_t>(out[0]);
}

// The OEM page is process-wide state, so each test that changes it holds one of these. The
// destructor puts the old page back even when a failed ASSERT or a skip leaves the test early.
class OemPageScope {
public:
    // The member initializer runs before the body, so the old page is read before it is replaced.
    explicit OemPageScope(OemCodePage page) : previous_(GetOemCodePage()) { SetOemCodePage(page); }

    ~OemPageScope() { SetOemCodePage(previous_); }

private:
    OemCodePage previous_;
};

TEST(CodepageTest, CaseTableEdges) {
    struct Case {
        uint8_t byte;
        uint8_t upper;
        uint8_t lower;
    };

    // The rows sit on both sides of each letter range. Case differs by 0x20, as in 0xE0 to 0xC0,
    // and a plain subtraction over the whole upper range would turn 0xF7 into 0xD7 and 0xFF into
    // 0xDF (sharp s); these rows catch that.
    const Case cases[] = {
        {'a', 'A', 'a'},    {'z', 'Z', 'z'},    {'A', 'A', 'a'},    {'Z', 'Z', 'z'},
        {'@', '@', '@'},    {'[', '[', '['},    {'`', '`', '`'},    {'{', '{', '{'},
        {0xE0, 0xC0, 0xE0}, {0xFE, 0xDE, 0xFE}, {0xC0, 0xC0, 0xE0}, {0xDE, 0xDE, 0xFE},
        {0xF7, 0xF7, 0xF7},  // division sign is no letter
        {0xD7, 0xD7, 0xD7},  // nor is the multiplication sign
        {0xFF, 0xFF, 0xFF},  // y diaeresis keeps its case
        {0xDF, 0xDF, 0xDF},  // sharp s has no capital
        {0x9A, 0x9A, 0x9A},  // s caron: 0x80-0x9F unchanged
        {0x8A, 0x8A, 0x8A}, {0x9C, 0x9C, 0x9C}, {0x9F, 0x9F, 0x9F}, {0xBF, 0xBF, 0xBF},
        {0x00, 0x00, 0x00},
    };
    for (const Case& c : cases) {
        // The byte is widened to int because a uint8_t would be streamed as a character, not as a
        // number.
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int{c.byte});
        EXPECT_EQ(AnsiUpperChar(c.byte), c.upper);
        EXPECT_EQ(AnsiLowerChar(c.byte), c.lower);
    }
}

TEST(CodepageTest, StringFormsStopAtTerminatorBufferFormsDoNot) {
    std::string text = A("straße über");
    EXPECT_EQ(AnsiUpper(text.data()), text.data());
    EXPECT_EQ(text, A("STRAßE ÜBER"));
    EXPECT_EQ(AnsiLower(text.data()), A("straße über"));

    // The array has no terminator at its end. The zero at index 1 is what stops AnsiUpper, so that
    // byte must stay for the call to remain inside the array.
    char buffer[] = {'a', 0, 'b', static_cast<char>(0xE9), 'c'};
    AnsiUpper(buffer);
    EXPECT_EQ(buffer[2], 'b');
    AnsiUpperBuff(buffer, sizeof buffer);
    // The length 5 is passed because a string built from the literal alone would end at the
    // embedded zero. The literal is split since "\xC9C" would be read as one longer hex escape.
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string("A\0B\xC9"
                                                              "C",
                                                              5));
    // Length 4 leaves out the last byte, so the final 'C' must stay upper case while 0xC9 before
    // it becomes 0xE9.
    AnsiLowerBuff(buffer, 4);
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string("a\0b\xE9"
                                                              "C",
                                                              5));
}

TEST(CodepageTest, GermanUmlautsToOem) {
    for (OemCodePage page : {OemCodePage::Cp437, OemCodePage::Cp850}) {
        SCOPED_TRACE(static_cast<int>(page));
        OemPageScope scope(page);
        std::string ansi = A("äöüßÄÖÜ");
        char oem[16] = {};
        AnsiToOem(ansi.c_str(), oem);
        // Both pages give these seven letters the same codes, so one expectation serves both
        // passes of the loop: ä is 84 and ß is E1.
        EXPECT_EQ(Hex(oem), "84 94 81 E1 8E 99 9A ");
        char back[16] = {};
        OemToAnsi(oem, back);
        EXPECT_EQ(std::string(back), ansi);
    }
}

TEST(CodepageTest, LettersRoundTripWherePageHoldsThem) {
    struct Case {
        OemCodePage page;
        const char* text;
    };

    // A round trip works only for characters that both 1252 and the chosen page hold. À therefore
    // stands only in a Cp850 row: under Cp437 it becomes a plain A and could not come back.
    const Case cases[] = {
        {OemCodePage::Cp437, "Grüße aus Köln: Öl, Äpfel, Übermaß"},
        {OemCodePage::Cp437, "àâæçéèêëîïôùûüÿ ÇÉÆÄÅÑÖÜ ñáíóú"},
        {OemCodePage::Cp850, "Grüße aus Köln: Öl, Äpfel, Übermaß"},
        {OemCodePage::Cp850, "àâæçéèêëîïôùûüÿ ÀÂÆÇÉÈÊËÎÏÔÙÛÜ ãõøÃÕØ ÁÍÓÚÝýÞþÐð"},
        {OemCodePage::Cp850, "§ ¶ © ® ± ² ³ ¼ ½ ¾ µ ° ¤ ¦"},
        {OemCodePage::Cp437, "§ ¶ ± ² ¼ ½ µ ° ¢ £ ¥ ¿ ¡ « » ª º ¬"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        OemPageScope scope(c.page);
        std::string ansi = A(c.text);
        // Both directions map one byte to one byte, so the output is sized like the input. The
        // Buff forms write no terminator and need none here.
        std::string oem(ansi.size(), '\0');
        AnsiToOemBuff(ansi.data(), oem.data(), ansi.size());
        std::string back(ansi.size(), '\0');
        OemToAnsiBuff(oem.data(), back.data(), oem.size());
        EXPECT_EQ(AnsiToUtf8(back), c.text);
    }
}

TEST(CodepageTest, BestFitForCharactersWithoutMatch) {
    struct Case {
        OemCodePage page;
        bool toOem;
        std::string source;  // 1252 or OEM bytes
        std::string expected;
    };

    // These mappings lose information, so each row checks one direction only. The five bytes 1252
    // leaves undefined become '?'. In OEM text 0x14 and 0x15 are the signs ¶ and §, unlike the
    // control bytes in the last two rows, and 0xFF is the no-break space, written as its UTF-8
    // bytes.
    const Case cases[] = {
        {OemCodePage::Cp437, true, A("ÀÈÌÒÙ"), "AEIOU"},
        {OemCodePage::Cp437, true, A("ãõøÝ"), "aooY"},
        {OemCodePage::Cp437, true, A("€ „quoted“ – ‘x’ Š Ž"), "E \"quoted\" - 'x' S Z"},
        {OemCodePage::Cp437, true, A("©®"), "cr"},
        {OemCodePage::Cp437, true, "\x81\x8D\x8F\x90\x9D", "?????"},
        {OemCodePage::Cp850, true, A("€ œ Ÿ"), "E o Y"},
        // box drawing: corners and crossings, horizontal, vertical lines
        {OemCodePage::Cp437, false, "\xC9\xCD\xBB\xBA\xC5\xC4\xB3\xDA\xD9", "+-+|+-|++"},
        {OemCodePage::Cp850, false, "\xC9\xCD\xBB\xBA\xC5\xC4\xB3", "+-+|+-|"},
        {OemCodePage::Cp437, false, "\xE0\xE3\xF2\xF3", "ap><"},
        {OemCodePage::Cp437, false, "\xE1\xE6\xF8\xFA\xFF", A("ßµ°·\xC2\xA0")},
        {OemCodePage::Cp437, false, "\x14\x15", A("¶§")},
        {OemCodePage::Cp437, true, A("¶§"), "\x14\x15"},
        // control bytes pass unchanged
        {OemCodePage::Cp437, true, "\t\r\n\x01\x1F\x7F", "\t\r\n\x01\x1F\x7F"},
        {OemCodePage::Cp437, false, "\t\r\n\x01\x1F\x7F", "\t\r\n\x01\x1F\x7F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.source));
        OemPageScope scope(c.page);
        std::string out(c.source.size(), '\0');
        if (c.toOem) {
            AnsiToOemBuff(c.source.data(), out.data(), c.source.size());
        } else {
            OemToAnsiBuff(c.source.data(), out.data(), c.source.size());
        }
        EXPECT_EQ(Hex(out), Hex(c.expected));
    }
}

// A buffer converted at once reads as its bytes converted one by one, wherever printable runs
// and other bytes fall in it, and in place as well as into another buffer.
TEST(CodepageTest, BufferConversionMatchesCharacterConversion) {
    // The fixed seed makes a failure repeatable. It is not reset between pages, so the second page
    // gets other texts than the first.
    uint32_t seed = 7;
    for (const OemCodePage page : {OemCodePage::Cp437, OemCodePage::Cp850}) {
        OemPageScope scope(page);
        // Lengths 0 to 69 cover the empty buffer and those just below, at and above 16, 32 and 64,
        // where a conversion working in blocks would have its edges.
        for (size_t length = 0; length < 70; ++length) {
            std::string source(length, ' ');
            for (char& c : source) {
                // Unsigned arithmetic wraps at 32 bits by definition, which this generator relies
                // on.
                seed = seed * 1103515245u + 12345u;
                // Mostly printable ASCII, with the bytes around its edges now and then.
                const uint32_t pick = (seed >> 16) % 16;
                // One pick in 16 gives 0x14, one a byte from 0x80 to 0xFF and one 0x7F. The other
                // 13 give 0x20 plus at most 0x5E, which ends at 0x7E, the last printable ASCII
                // byte.
                c = static_cast<char>(pick == 0   ? 0x14
                                      : pick == 1 ? 0x80 + (seed >> 8) % 0x80
                                      : pick == 2 ? 0x7F
                                                  : 0x20 + (seed >> 8) % 0x5F);
            }
            // The expected bytes are worked out first, because the in-place conversion below
            // overwrites source.
            std::string expected(length, '\0');
            for (size_t index = 0; index < length; ++index) {
                expected[index] =
                    static_cast<char>(OemToAnsiChar(static_cast<uint8_t>(source[index])));
            }
            std::string out(length, '\0');
            OemToAnsiBuff(source.data(), out.data(), length);
            EXPECT_EQ(Hex(out), Hex(expected));
            OemToAnsiBuff(source.data(), source.data(), length);
            EXPECT_EQ(Hex(source), Hex(expected));
        }
    }
}

// Wherever the host converter knows an exact mapping, ours must agree with it.
TEST(CodepageTest, ExactMappingsAgreeWithIconv) {
    struct Case {
        OemCodePage page;
        const char* name;
    };

    const Case cases[] = {{OemCodePage::Cp437, "CP437"}, {OemCodePage::Cp850, "CP850"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OemPageScope scope(c.page);
        // 'A' exists in each of these pages, so a missing answer means that the host lacks the
        // converter, not the character.
        if (!Iconv(c.name, "CP1252", 'A')) {
            GTEST_SKIP() << "iconv lacks " << c.name;
        }
        int exact = 0;
        for (int byte = 0x80; byte < 0x100; ++byte) {
            SCOPED_TRACE(byte);
            // A byte without an exact counterpart yields nullopt and is passed over, since a
            // best-fit choice has no reference to be held against.
            if (auto oem = Iconv(c.name, "CP1252", static_cast<uint8_t>(byte))) {
                EXPECT_EQ(AnsiToOemChar(static_cast<uint8_t>(byte)), *oem);
                ++exact;
            }
            // The same number is now read as an OEM byte, so this checks the reverse table on its
            // own and not the round trip of the byte above.
            if (auto ansi = Iconv("CP1252", c.name, static_cast<uint8_t>(byte))) {
                EXPECT_EQ(OemToAnsiChar(static_cast<uint8_t>(byte)), *ansi);
            }
        }
        // If the converter refused every byte, the loop would pass without comparing anything;
        // more than 50 of the 128 bytes must have been compared.
        EXPECT_GT(exact, 50);  // the comparison did run
    }
}

TEST(CodepageTest, AnsiUtf8RoundTripOfEveryByte) {
    std::string all;
    for (int byte = 1; byte < 0x100; ++byte) {
        all.push_back(static_cast<char>(byte));
    }
    std::string utf8 = AnsiToUtf8(all);
    // This includes the bytes 1252 leaves undefined: 0x81 goes out as U+0081 and must come back as
    // 0x81.
    EXPECT_EQ(Utf8ToAnsi(utf8), all);
    if (Iconv("CP1252", "CP1252", 'A')) {
        // Only 0x80 to 0x9F need the reference table; from 0xA0 up a 1252 byte equals its Unicode
        // code point.
        for (int byte = 0x80; byte < 0xA0; ++byte) {
            SCOPED_TRACE(byte);
            std::string one(1, static_cast<char>(byte));
            iconv_t cd = iconv_open("UTF-8", "CP1252");
            char out[8];
            char* inPtr = one.data();
            char* outPtr = out;
            size_t inLeft = 1;
            size_t outLeft = sizeof out;
            // The host may refuse the undefined bytes, which are then passed over. 0x80, the euro
            // sign, gives the three bytes E2 82 AC.
            if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1)) {
                EXPECT_EQ(AnsiToUtf8(one), std::string(out, outPtr));
            }
            iconv_close(cd);
        }
    }
}

TEST(CodepageTest, Utf8ToAnsiReplacesWhatDoesNotFit) {
    struct Case {
        const char* utf8;
        std::string ansi;
    };

    const Case cases[] = {
        {"Grüße €",
         "Gr\xFC\xDF"
         "e \x80"},
        {"\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D", "\x81\x8D\x8F\x90\x9D"},
        {"\xC2\x80", "?"},  // a C1 control 1252 does not hold
        {"\xC5\x82ód\xC5\xBA",
         "?\xF3"
         "d?"},                       // Polish letters outside 1252
        {"\xF0\x9F\x98\x80!", "?!"},  // one character, one '?'
        {"\xFF"
         "a",
         "?a"},  // invalid lead byte
        {"\x80"
         "a",
         "?a"},         // stray continuation
        {"\xC3", "?"},  // cut short at the end
        {"\xE2\x82"
         "A",
         "??A"},                       // cut short before a letter
        {"\xC0\xAF", "??"},            // overlong form
        {"\xED\xA0\x80", "???"},       // surrogate
        {"\xF4\x90\x80\x80", "????"},  // beyond U+10FFFF
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.utf8));
        EXPECT_EQ(Hex(Utf8ToAnsi(c.utf8)), Hex(c.ansi));
    }
}

TEST(CodepageTest, CollationOrderOfWordList) {
    // Expected order: punctuation, digits, letters; accents after the plain letter; lower
    // case before upper case; sharp s as "ss".
    const char* expected[] = {
        "",        "!",      "-",       "1",      "10",     "2",      "a",      "A",
        "á",       "Á",      "à",       "â",      "ä",      "Ä",      "a-",     "a1",
        "aa",      "ab",     "Ab",      "Ärger",  "Arzt",   "b",      "cote",   "coté",
        "côte",    "côté",   "Mueller", "muller", "Muller", "müller", "Müller", "Mumm",
        "Strasse", "Straße", "Strasze", "zebra",  "Zebra",  "Zürich",
    };
    // In the list above, base letters decide first over the whole word, so "Ärger" precedes "Arzt"
    // by g before z. Accents come next, from the left: "coté" precedes "côte" because o and ô
    // differ first. Case decides last, so "Muller" still precedes "müller".
    std::vector<std::string> words;
    for (const char* word : expected) {
        words.push_back(A(word));
    }
    // Reversing and then rotating by 7 gives a fixed disorder, so the sort has real work and its
    // outcome can be repeated.
    std::vector<std::string> shuffled(words.rbegin(), words.rend());
    std::rotate(shuffled.begin(), shuffled.begin() + 7, shuffled.end());
    // std::sort needs a strict order, hence "< 0". It is not stable, but only equal strings
    // compare as 0 and the list has no duplicates, so just one result is possible.
    std::sort(shuffled.begin(), shuffled.end(), [](const std::string& a, const std::string& b) {
        return AnsiCompare(a.c_str(), b.c_str()) < 0;
    });
    std::vector<std::string> sorted;
    for (const std::string& word : shuffled) {
        sorted.push_back(AnsiToUtf8(word));
    }
    std::vector<std::string> want(std::begin(expected), std::end(expected));
    EXPECT_EQ(sorted, want);
}

TEST(CodepageTest, CompareSignsWithAndWithoutCase) {
    struct Case {
        const char* first;
        const char* second;
        int withCase;  // sign of AnsiCompare
        int noCase;    // sign of AnsiCompareNoCase
    };

    // In the "Straße" row the mark of the sharp s outweighs case: lower before upper alone would
    // give -1, yet both columns expect 1.
    const Case cases[] = {
        {"abc", "abc", 0, 0},
        {"abc", "ABC", -1, 0},
        {"ÄPFEL", "äpfel", 1, 0},
        {"ÿ", "Ÿ", -1, 0},  // capital Y diaeresis sorts as the capital
        {"šal", "Šal", -1, 0},
        {"Straße", "STRASSE", 1, 1},  // sharp s differs from "ss" in its mark
        {"apfel", "Zebra", -1, -1},   // not byte order
        {"Zebra", "apfelbaum", 1, 1},
        {"a", "ab", -1, -1},    // a prefix sorts first
        {"a!", "a1", -1, -1},   // punctuation before digits
        {"a9", "aa", -1, -1},   // digits before letters
        {"\x01", " ", -1, -1},  // controls before space
        {"ae", "æ", -1, -1},    // plain before ligature
        {"æ", "af", -1, -1},    // ligature counts as "ae"
        {"de", "ðf", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " / " << c.second);
        std::string first = A(c.first);
        std::string second = A(c.second);
        // Only the sign is compared, so these rows do not depend on the size of the returned
        // value.
        auto sign = [](int value) { return (value > 0) - (value < 0); };
        EXPECT_EQ(sign(AnsiCompare(first.c_str(), second.c_str())), c.withCase);
        // Swapping the arguments must flip the sign; a comparison that broke this would give a
        // sort contradictory answers.
        EXPECT_EQ(sign(AnsiCompare(second.c_str(), first.c_str())), -c.withCase);
        EXPECT_EQ(sign(AnsiCompareNoCase(first.c_str(), second.c_str())), c.noCase);
        EXPECT_EQ(sign(AnsiCompareNoCase(second.c_str(), first.c_str())), -c.noCase);
    }
}

// Distinct strings never compare equal with case: the order is total, as sorting needs.
TEST(CodepageTest, EveryPairOfDistinctBytesIsOrdered) {
    // Zero is left out because it is the terminator and would make an empty string.
    for (int first = 1; first < 0x100; ++first) {
        for (int second = 1; second < 0x100; ++second) {
            char a[2] = {static_cast<char>(first), 0};
            char b[2] = {static_cast<char>(second), 0};
            int forward = AnsiCompare(a, b);
            int backward = AnsiCompare(b, a);
            if (first == second) {
                // ASSERT ends the test at the first bad pair, where EXPECT could report thousands
                // out of 65025.
                ASSERT_EQ(forward, 0);
            } else {
                ASSERT_NE(forward, 0) << first << " " << second;
                // A backward result of 0 with a negative forward one would pass here, but the
                // check for nonzero catches it when the loops reach the same pair swapped.
                ASSERT_EQ(forward > 0, backward < 0) << first << " " << second;
            }
        }
    }
}

}  // namespace
}  // namespace platform
