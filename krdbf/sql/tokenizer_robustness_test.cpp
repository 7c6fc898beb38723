// Hostile text through the tokenizer and its small routines: random and structured texts,
// every byte value, tokens at and past the length limit, unclosed quotes and numbers past
// 2^16 and 2^32. Each text ends at the last readable byte of a guarded page, so a read past
// the terminator faults at once; results must be tokens or the driver's own messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "krdbf/sql/literals.h"
#include "krdbf/sql/tokenizer.h"
#include "krutil.h"
#include "tests/support/guarded_bytes.h"

namespace krdbf::sql {
namespace {

using kr_test::GuardedBytes;
using kr_test::GuardedText;

// Builds the corpus shared by the tokenizer test and the number-scanner test. The random part has
// a fixed seed, so a failing text comes back on the next run. No text holds a zero byte, since
// that would end it early for the functions under test.
std::vector<std::string> HostileTexts() {
    std::vector<std::string> texts;
    for (int c = 1; c <= 0xFF; ++c) {
        const char ch = static_cast<char>(c);
        texts.push_back(std::string(1, ch));
        // Puts the byte inside a possible word: a word character gives one token, while another
        // byte ends the word at "a", depending on the mode.
        texts.push_back(std::string("a") + ch + "1");
        // Doubling reaches the two-character operators such as || and **, and a doubled quote is a
        // closed, empty quoted token.
        texts.push_back(std::string(1, ch) + std::string(1, ch));
        texts.push_back(std::string("(") + ch + ")");
        texts.push_back(std::string("\\") + ch);
    }
    // The lengths lie around kMaxTokenLength (79): just below, at and just past it, then well past
    // it.
    for (size_t length : {78u, 79u, 80u, 85u, 300u}) {
        for (char fill : {'a', '9', '#', '.', '_', '\xE4', 'x'}) {
            texts.push_back(std::string(length, fill));
        }
        // The two quotes count toward the limit, so even 78 inner characters make 80 and need
        // kAllocateLong or kTruncateLong to be read.
        texts.push_back("'" + std::string(length, 'q') + "'");
        // With 78 letters the opening quote makes 79 characters, so the buffer is full but not
        // exceeded and the end of the text gives kMsgBadQuote. From 79 letters on, the limit is
        // met first unless a flag lifts it.
        texts.push_back("'" + std::string(length, 'q'));
        // Whether this closes depends on parity. After the opening quote, 78 inner quotes form 39
        // pairs stored once each and the last quote closes the token, 41 characters in all. With
        // 79, the remaining 80 quotes pair up completely and nothing closes it.
        texts.push_back("'" + std::string(length, '\'') + "'");
        texts.push_back("{" + std::string(length, 'b') + "}");
        texts.push_back("{" + std::string(length, 'b'));
        texts.push_back("?" + std::string(length, 'p'));
        texts.push_back("." + std::string(length, 'd') + ".");
        // With 78 digits the period takes the last free position; in kDbaseMode it is then given
        // back because a letter follows, leaving the 78 digits and .AND. as separate tokens.
        texts.push_back(std::string(length, '1') + ".AND.x");
        texts.push_back("1." + std::string(length, '5'));
        // A backslash pair is taken as two characters in one step of the tokenizer, so this word
        // reaches the limit through that path. It grows by three, so length 79 yields 81
        // characters.
        std::string sqlWord;
        while (sqlWord.size() < length) {
            sqlWord += "a\\-";
        }
        texts.push_back(sqlWord);
    }
    // Short edge cases: "''''" is a closed token holding one inner quote, while "'''" stays open
    // because its last two quotes form a pair. The plain numbers straddle 2^16, 2^32 and 2^64 for
    // the scanner test.
    for (const char* text : {"'",
                             "\"",
                             "`",
                             "{",
                             "'a''",
                             "''''",
                             "'''",
                             "(+",
                             "(+)",
                             "(",
                             "?",
                             "?1",
                             "\\",
                             "a\\",
                             "a\\-",
                             ".AND",
                             ".T",
                             "..",
                             "...",
                             "1..",
                             "1.a",
                             "1.AND.",
                             "||",
                             "|",
                             "<",
                             "!",
                             "=*",
                             "**",
                             "*",
                             "65535",
                             "65536",
                             "4294967295",
                             "4294967296",
                             "99999999999999999999",
                             "18446744073709551616",
                             "0.0000000000000000000000000001",
                             "\t\n\v\f\r \x01\x7F\xFF",
                             "SELECT * FROM \"t\" WHERE a = 'it''s' AND b <> {d '2026-01-01'} ;"}) {
        texts.push_back(text);
    }
    std::mt19937 random(20261222);
    const char structured[] = "'\"`{}()?+-*/\\.#$_|<>=!;, \t09azAZ\xC4\xFF";
    // Even rounds draw from the characters the tokenizer branches on, so that nested and broken
    // tokens are frequent; odd rounds draw from the full byte range. Lengths run from 0 to 319, so
    // the empty text is possible too.
    for (int round = 0; round < 1500; ++round) {
        const size_t length = random() % 320;
        std::string text;
        const bool fromAlphabet = round % 2 == 0;
        for (size_t index = 0; index < length; ++index) {
            if (fromAlphabet) {
                // The size of the array includes its terminating zero, which must not be drawn.
                text += structured[random() % (sizeof structured - 1)];
            } else {
                text += static_cast<char>(1 + random() % 255);
            }
        }
        texts.push_back(text);
    }
    return texts;
}

// 4 and 0xFFF are not named modes. ChooseClass treats them like kWordMode through its default
// case, and 0xFFF fills the mode mask without touching a flag bit.
const uint16_t kModes[] = {kWordMode, kFileNameMode, kSqlMode, kDbaseMode, 4, kConnectMode, 0xFFF};
// The eight combinations of the three flags that change how a token is stored. kReturnErrors is
// left out because ReadThrough adds it itself.
const uint16_t kFlagSets[] = {0,
                              kTruncateLong,
                              kAllocateLong,
                              kKeepCase,
                              kTruncateLong | kAllocateLong,
                              kTruncateLong | kKeepCase,
                              kAllocateLong | kKeepCase,
                              kTruncateLong | kAllocateLong | kKeepCase};

// Reads text to its end with kReturnErrors, stepping over one character after each failure,
// and checks what every call must hold.
void ReadThrough(const char* text, uint16_t modeAndFlags) {
    const char* const end = text + std::strlen(text);
    const char* cursor = text;
    Token token;
    // Each round ends the reading or moves the cursor at least one character, so a correct run
    // needs at most one call more than the text has characters. The bound turns a stalled cursor
    // into a failure instead of an endless loop.
    for (size_t guard = 0; guard <= 2 * static_cast<size_t>(end - text) + 2; ++guard) {
        const char* before = cursor;
        const int result = NextToken(token, cursor, modeAndFlags | kReturnErrors);
        ASSERT_TRUE(token.isLong || token.length <= kMaxTokenLength);
        // Holds after failures as well, since callers may read the buffer then. For a long token
        // length is 1, so the zero stands right behind the first character.
        ASSERT_EQ(token.buffer[token.length], '\0');
        if (token.isLong) {
            ASSERT_NE(modeAndFlags & kAllocateLong, 0);
            ASSERT_EQ(token.length, 1u);
            // The move to longText happens when the 80th character arrives, so a long token has at
            // least 80, even if it then fails for want of a closing quote.
            ASSERT_GT(token.longText.size(), kMaxTokenLength);
        }
        if (result != 0) {
            ASSERT_TRUE(result == kMsgTokenTooLong || result == kMsgBadQuote) << result;
            ASSERT_EQ(cursor, before) << "the cursor moved on a failure";
            if (result == kMsgTokenTooLong) {
                ASSERT_EQ(modeAndFlags & kTruncateLong, 0);
            }
            // NextToken skips blanks itself but leaves the cursor before them on failure. They are
            // passed here so that the step below enters the failed token rather than repeating the
            // same failure.
            while (*cursor != 0 && IsBlank(static_cast<uint8_t>(*cursor))) {
                ++cursor;
            }
            if (*cursor == 0) {
                return;
            }
            // Dropping one character can make the rest readable: 80 letters fail without
            // kTruncateLong, and the next call reads the remaining 79 as one word.
            ++cursor;
            continue;
        }
        ASSERT_GE(cursor, before);
        ASSERT_LE(cursor, end);
        if (token.empty()) {
            ASSERT_EQ(cursor, end);
            ASSERT_EQ(token.kind, TokenKind::End);
            return;
        }
        ASSERT_GT(cursor, before) << "a token without progress";
        // Quoted tokens are left out because doubled quotes are stored once, and tokens of full
        // length because truncation may have overwritten their last position. The search allows
        // for the skipped blanks in front.
        if ((modeAndFlags & kKeepCase) != 0 && token.kind != TokenKind::Quoted &&
            token.text().size() < kMaxTokenLength) {
            // An unchanged token stands in the text as it was read.
            const std::string_view read(before, static_cast<size_t>(cursor - before));
            ASSERT_NE(read.find(token.text()), std::string_view::npos);
        }
    }
    FAIL() << "no end of text";
}

TEST(TokenizerRobustnessTest, HostileTextsGiveTokensOrMessages) {
    const std::vector<std::string> texts = HostileTexts();
    for (const std::string& text : texts) {
        const GuardedText guarded(text);
        for (uint16_t mode : kModes) {
            for (uint16_t flags : kFlagSets) {
                SCOPED_TRACE("mode " + std::to_string(mode) + " flags " + std::to_string(flags) +
                             " text '" + text + "'");
                ReadThrough(guarded.c_str(), mode | flags);
                // A fatal assertion in ReadThrough leaves that helper alone, so the test has to
                // stop itself here.
                if (::testing::Test::HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

TEST(TokenizerRobustnessTest, RaisedFailuresCarryTheirMessage) {
    struct Case {
        std::string text;
        uint16_t modeAndFlags;
        int error;
        size_t argumentLength;
    };

    // The argument is the token as far as it was stored. The unclosed quote with 300 letters shows
    // the order of the checks: with kAllocateLong the end of the text is reached and all 301
    // characters are reported, without it the limit stops the token at 79 first.
    const Case cases[] = {
        {std::string(80, 'a'), kSqlMode, kMsgTokenTooLong, kMaxTokenLength},
        {std::string(300, '7'), kWordMode, kMsgTokenTooLong, kMaxTokenLength},
        {"'" + std::string(300, 'q'), kSqlMode | kAllocateLong, kMsgBadQuote, 301},
        {"'" + std::string(300, 'q'), kSqlMode, kMsgTokenTooLong, kMaxTokenLength},
        {"{" + std::string(10, 'b'), kWordMode, kMsgBadQuote, 11},
        {"'", kDbaseMode, kMsgBadQuote, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const GuardedText guarded(c.text);
        const char* cursor = guarded.c_str();
        Token token;
        try {
            NextToken(token, cursor, c.modeAndFlags);
            ADD_FAILURE() << "no raise";
        } catch (const DriverError& error) {
            EXPECT_EQ(error.messageId, c.error);
            EXPECT_EQ(error.text.size(), c.argumentLength);
        }
        EXPECT_EQ(cursor, guarded.c_str());
    }
}

TEST(TokenizerRobustnessTest, TruncatedTokensKeepTheLimit) {
    for (size_t length : {79u, 80u, 85u, 300u}) {
        SCOPED_TRACE(length);
        // The blank and the z show where reading stops: the cursor must rest on the blank, so the
        // letters past the 79th are consumed though not kept.
        const GuardedText guarded(std::string(length, 'w') + " z");
        const char* cursor = guarded.c_str();
        Token token;
        ASSERT_EQ(NextToken(token, cursor, kSqlMode | kTruncateLong), 0);
        EXPECT_EQ(token.text(), std::string(kMaxTokenLength, 'W'));
        EXPECT_EQ(cursor, guarded.c_str() + length);
    }
}

// The value a digit text stands for, or UINT64_MAX past 2^64 - 1.
uint64_t ReferenceValue(const std::string& digits) {
    uint64_t value = 0;
    for (char c : digits) {
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so nothing wraps. For 18446744073709551616 the last step has
        // value 1844674407370955161 and digit 6; the quotient is 1844674407370955160, so it
        // overflows. With a last digit of 5 the quotient equals value and the number is accepted.
        if (value > (UINT64_MAX - digit) / 10) {
            return UINT64_MAX;
        }
        value = value * 10 + digit;
    }
    return value;
}

TEST(TokenizerRobustnessTest, NumberScannersOnHostileTexts) {
    std::mt19937 random(4242);
    std::vector<std::string> texts = HostileTexts();
    // Leading zeros must not count as overflow, and 42949672950 would come out as 4294967286 if
    // the arithmetic wrapped at 32 bits.
    for (const char* edge : {"65535", "65536", "4294967295", "4294967296", "4294967300",
                             "42949672950", "00000000000000004294967295"}) {
        texts.push_back(edge);
    }
    for (int round = 0; round < 2000; ++round) {
        std::string digits;
        const size_t length = 1 + random() % 22;
        for (size_t index = 0; index < length; ++index) {
            digits += static_cast<char>('0' + random() % 10);
        }
        texts.push_back(digits);
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE("text '" + text + "'");
        const GuardedText guarded(text);
        const bool digitsOnly =
            !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        const uint64_t expected = digitsOnly ? ReferenceValue(text) : 0;
        // Called outside the try block: this form has to report trouble through its result, so an
        // exception from it fails the test.
        const uint32_t tried = TryScanUnsigned32(guarded.c_str());
        try {
            const uint32_t value = ScanUnsigned32(guarded.c_str());
            if (digitsOnly) {
                ASSERT_LE(expected, 0xFFFFFFFFu);
                ASSERT_EQ(value, expected);
            }
            ASSERT_EQ(tried, value);
        } catch (const DriverError& error) {
            ASSERT_TRUE(error.messageId == kMsgNumberTooLarge ||
                        error.messageId == kMsgNumberInvalid);
            if (digitsOnly) {
                ASSERT_GT(expected, 0xFFFFFFFFu);
                ASSERT_EQ(error.messageId, kMsgNumberTooLarge);
                // The same result is also the correct value of the text 4294967295, so a caller
                // cannot tell that number from an overflow by the result alone.
                ASSERT_EQ(tried, 0xFFFFFFFFu);
            }
        }
        try {
            const uint16_t value = ScanUnsigned16(guarded.c_str());
            if (digitsOnly) {
                // expected is 64 bits wide, so a value cut to its low 16 bits, such as 0 for
                // 65536, fails here.
                ASSERT_EQ(value, expected);
            }
        } catch (const DriverError& error) {
            ASSERT_TRUE(error.messageId == kMsgNumberTooLarge ||
                        error.messageId == kMsgNumberInvalid);
            if (digitsOnly) {
                ASSERT_GT(expected, 65535u);
            }
        }
    }
}

// The field FormatUnsignedField must write: blanks, the digits in the (at most 10) positions
// used, or '*' in all but the last of them when the digits do not fit.
std::string ReferenceField(uint32_t value, size_t width, bool left) {
    std::string field(width, ' ');
    // Ten positions hold the largest 32-bit value, 4294967295. A wider field keeps the surplus as
    // blanks, on the left when right-aligned: width 15 starts its used part at 5.
    const size_t used = std::min<size_t>(width, 10);
    const size_t start = left ? 0 : width - used;
    // Zero has no digits here, so its field stays blank.
    const std::string digits = value == 0 ? "" : std::to_string(value);
    if (digits.size() > used) {
        // Width 0 has no position to mark, and used - 1 would wrap. Otherwise 65535 in width 3
        // gives two stars and a blank.
        if (used > 0) {
            field.replace(start, used - 1, used - 1, '*');
        }
    } else {
        field.replace(left ? start : start + used - digits.size(), digits.size(), digits);
    }
    return field;
}

TEST(TokenizerRobustnessTest, NumberFieldsStayInTheirWidth) {
    std::mt19937 random(65536);
    for (int round = 0; round < 3000; ++round) {
        const size_t width = random() % 26;
        const uint32_t values[] = {0u,
                                   1u,
                                   9u,
                                   10u,
                                   65535u,
                                   65536u,
                                   4294967295u,
                                   static_cast<uint32_t>(random()),
                                   static_cast<uint32_t>(random() % 100000)};
        const uint32_t value = values[random() % std::size(values)];
        const bool left = random() % 2 == 0;
        SCOPED_TRACE("value " + std::to_string(value) + " width " + std::to_string(width));
        // Room for the field and its terminating zero, nothing more; width 0 still needs that one
        // byte.
        GuardedBytes output(width + 1);
        char* text = reinterpret_cast<char*>(output.data());
        const size_t written = FormatUnsignedField(text, value, width, left);
        ASSERT_EQ(std::string(text, width), ReferenceField(value, width, left));
        ASSERT_EQ(text[width], '\0');
        ASSERT_LE(written, std::min<size_t>(width, 10));
    }
}

TEST(TokenizerRobustnessTest, QuoteSearchStaysInTheText) {
    std::mt19937 random(77);
    const char alphabet[] = "'\"`,;=()ab \x01\xFF";
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const size_t length = random() % 120;
        for (size_t index = 0; index < length; ++index) {
            text += alphabet[random() % (sizeof alphabet - 1)];
        }
        const GuardedText guarded(text);
        const char wanted = alphabet[random() % (sizeof alphabet - 1)];
        // The three quote arguments are drawn independently, so they can repeat or be zero, and
        // the wanted character can itself be a quote.
        const char quotes[] = {'\'', '"', '`', 0};
        const char* found = FindOutsideQuotes(guarded.c_str(), wanted, quotes[random() % 4],
                                              quotes[random() % 4], quotes[random() % 4]);
        // Null is an accepted answer. A match must lie before the terminator, which is never
        // itself the wanted character.
        if (found != nullptr) {
            ASSERT_GE(found, guarded.c_str());
            ASSERT_LT(found, guarded.c_str() + length);
            ASSERT_EQ(*found, wanted);
        }
    }
}

TEST(TokenizerRobustnessTest, BoundedCopyNeverPassesItsSize) {
    std::mt19937 random(99);
    for (int round = 0; round < 2000; ++round) {
        const size_t size = random() % 100;
        const std::string source(random() % 120, static_cast<char>(1 + random() % 255));
        const GuardedText guardedSource(source);
        GuardedBytes destination(size);
        char* out = reinterpret_cast<char*>(destination.data());
        ASSERT_EQ(CopyBounded(out, guardedSource.c_str(), size), out);
        // With size 0 there is no room even for a terminator, so only the returned pointer can be
        // checked. Otherwise one byte is kept for the zero: size 10 takes 9 characters of a longer
        // source.
        if (size > 0) {
            const size_t copied = std::min(source.size(), size - 1);
            ASSERT_EQ(std::string(out), source.substr(0, copied));
        }
    }
}

TEST(TokenizerRobustnessTest, BackwardCopyMatchesMemmoveUpwards) {
    std::mt19937 random(5);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> bytes(200);
        for (uint8_t& byte : bytes) {
            byte = static_cast<uint8_t>(random());
        }
        std::vector<uint8_t> expected = bytes;
        const size_t from = random() % 100;
        const size_t shift = random() % 50;
        // Keeps the shifted range inside the 200 bytes: from 99 and shift 49 allow at most 52
        // bytes, ending exactly at 200.
        const size_t count = random() % (200 - from - shift + 1);
        // When count exceeds shift the ranges overlap, and an ascending copy would overwrite
        // source bytes before reading them. memmove gives the reference result, and comparing
        // whole vectors also catches writes outside the range.
        std::memmove(expected.data() + from + shift, expected.data() + from, count);
        CopyBackward(bytes.data() + from + shift, bytes.data() + from, count);
        ASSERT_EQ(bytes, expected);
    }
}

TEST(TokenizerRobustnessTest, GrownTextBufferHoldsEveryByteAskedFor) {
    std::mt19937 random(31);
    char* buffer = nullptr;
    char* position = nullptr;
    size_t capacity = 0;
    std::string written;
    for (int round = 0; round < 300; ++round) {
        const size_t needed = random() % 3000;
        // Growing may move the block, so buffer and position are both passed by address and must
        // be read again afterwards.
        GrowTextBuffer(&buffer, &position, &capacity, needed);
        ASSERT_NE(buffer, nullptr);
        ASSERT_GE(capacity - static_cast<size_t>(position - buffer), needed);
        ASSERT_GE(MEMSIZE(nullptr, buffer), capacity);
        // Fill all the room asked for, then keep part of it as used.
        std::memset(position, 'a' + round % 26, needed);
        // Keeping a third leaves unused room behind position, so later rounds meet both a buffer
        // that still suffices and one that must grow with its used part preserved.
        const size_t kept = needed / 3;
        written.append(needed / 3, static_cast<char>('a' + round % 26));
        position += kept;
        ASSERT_EQ(std::string(buffer, static_cast<size_t>(position - buffer)), written);
    }
    MEMFREE(nullptr, buffer);
}

TEST(TokenizerRobustnessTest, GrowTextBufferRefusesSizesPastTheBlockLimit) {
    struct Case {
        size_t needed;
    };

    // Sizes at which narrow or unchecked arithmetic goes wrong: 2^32 becomes 0 when cut to 32
    // bits, and SIZE_MAX - 511 becomes 0 when 512 is added.
    const Case cases[] = {{size_t{0xFFFFFFFFu}}, {size_t{1} << 32}, {SIZE_MAX}, {SIZE_MAX - 511}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.needed);
        char* buffer = nullptr;
        char* position = nullptr;
        size_t capacity = 0;
        // A small request first, so the refused call starts from a live block of capacity 512 that
        // it could lose.
        GrowTextBuffer(&buffer, &position, &capacity, 10);
        char* const before = buffer;
        try {
            GrowTextBuffer(&buffer, &position, &capacity, c.needed);
            ADD_FAILURE() << "no raise";
        } catch (const DriverError& error) {
            EXPECT_EQ(error.messageId, kMsgOutOfMemoryCommand);
        }
        // A refused request must leave block and capacity as they were, because the caller still
        // owns the block and frees it below.
        EXPECT_EQ(buffer, before);
        EXPECT_EQ(capacity, 512u);
        MEMFREE(nullptr, buffer);
    }
}

}  // namespace
}  // namespace krdbf::sql
