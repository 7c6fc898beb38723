// Tests of the common string routines: unsigned comparisons, the ends the copy routines
// hand back, bounds, number text and the quote-aware search.
#include "common/strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace common {
namespace {

TEST(StringsTest, CompareBytesIsUnsignedAndBounded) {
    struct Case {
        const char* first;
        const char* second;
        size_t count;
        int expected;
    };

    // Count 1 stops before the differing byte of "ab" and "ac". The pairs around 0x80 would change
    // sign if bytes were compared as signed char. The embedded zeros show that the count, not a
    // terminator, ends the comparison: the difference lies at index 2.
    const Case cases[] = {
        {"ab", "ac", 2, -1},  {"ab", "ac", 1, 0},      {"ab", "ac", 0, 0},
        {"ac", "ab", 2, 1},   {"\x80", "\x7f", 1, 1},  {"\x7f", "\xff", 1, -1},
        {"abc", "abc", 3, 0}, {"a\0b", "a\0c", 3, -1},
    };
    for (const Case& c : cases) {
        // The trace treats both operands as C strings, so the pair with embedded zeros shows only
        // "a" on each side; the count helps to identify it.
        SCOPED_TRACE(std::string(c.first) + " / " + c.second + " over " + std::to_string(c.count));
        EXPECT_EQ(CompareBytes(c.first, c.second, c.count), c.expected);
    }
}

TEST(StringsTest, CompareStringsGivesSignsByUnsignedBytes) {
    struct Case {
        const char* first;
        const char* second;
        int expected;
        int expectedNoCase;
    };

    // The two expectations part where upper-casing changes the order: '[' is 0x5B, below 'a' at
    // 0x61, but above 'A' at 0x41. The sharp s literals are split because a hex escape takes in
    // every hex digit that follows, and 'e' and 'E' are such digits.
    const Case cases[] = {
        {"abc", "abc", 0, 0},
        {"abc", "abd", -1, -1},
        {"abd", "abc", 1, 1},
        {"ab", "abc", -1, -1},
        {"abc", "ab", 1, 1},
        {"", "", 0, 0},
        {"\xe9", "e", 1, 1},  // 0xE9 is above every ASCII letter
        {"abc", "ABC", 1, 0},
        {"Stra\xdf"
         "e",
         "STRA\xdf"
         "E",
         1, 0},                          // sharp s has no upper case: equal to itself
        {"\xe4pfel", "\xc4PFEL", 1, 0},  // a umlaut upper-cases to 0xC4
        {"\xff", "\x9f", 1, 1},          // y diaeresis stays, no upper case
        {"[", "a", -1, 1},               // '[' lies between 'Z' and 'a'
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        EXPECT_EQ(CompareStrings(c.first, c.second), c.expected);
        EXPECT_EQ(CompareStringsNoCase(c.first, c.second), c.expectedNoCase);
    }
}

TEST(StringsTest, CopyAndAppendReturnTheTerminator) {
    // Two characters are there already and three are appended, so the terminator lands at index 5.
    // The array has room for everything chained on below.
    char buffer[32] = "ab";
    char* end = AppendString(buffer, "cde");
    EXPECT_STREQ(buffer, "abcde");
    EXPECT_EQ(end, buffer + 5);
    EXPECT_EQ(*end, '\0');
    end = CopyString(end, "fg");  // chaining writes on at the end
    EXPECT_STREQ(buffer, "abcdefg");
    EXPECT_EQ(end, buffer + 7);
    // An empty source still writes its terminator at index 0, which cuts off the old text and
    // makes the returned end equal the start.
    EXPECT_EQ(CopyString(buffer, ""), buffer);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(AppendString(buffer, ""), buffer);
}

TEST(StringsTest, CopyBoundedKeepsWithinSize) {
    struct Case {
        const char* source;
        size_t size;
        const char* expected;
    };

    // Size 6 is the exact fit for five characters and a terminator, and size 5 is the first to
    // lose one. Each size must stay below the 12 bytes of the buffer, since the loop also looks at
    // the byte at index size.
    const Case cases[] = {
        {"hello", 10, "hello"}, {"hello", 6, "hello"}, {"hello", 5, "hell"},
        {"hello", 1, ""},       {"", 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " in " + std::to_string(c.size));
        char buffer[12];
        // The fill makes any byte written past the bound visible, and it ensures that a terminator
        // found afterwards came from the call.
        std::memset(buffer, 'X', sizeof buffer);
        EXPECT_EQ(CopyBounded(buffer, c.source, c.size), std::strlen(c.expected));
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(buffer[c.size], 'X');  // nothing written past size
    }
    // Size 0 stands apart from the table because no terminator is written, so the result could not
    // be read as a string.
    char untouched = 'X';
    EXPECT_EQ(CopyBounded(&untouched, "abc", 0), 0u);
    EXPECT_EQ(untouched, 'X');
}

TEST(StringsTest, FindCharCountsTheTerminator) {
    const char text[] = "a,b,c";
    EXPECT_EQ(FindChar(text, ','), text + 1);
    EXPECT_EQ(FindChar(text, 'c'), text + 4);
    EXPECT_EQ(FindChar(text, '\0'), text + 5);
    EXPECT_EQ(FindChar(text, 'x'), nullptr);
    EXPECT_EQ(StringLength(text), 5u);
}

TEST(StringsTest, FindSubstring) {
    struct Case {
        const char* text;
        const char* pattern;
        int expected;  // offset, -1 for null
    };

    // In "aab" the attempt at offset 0 fails on its second character, and the search must resume
    // at offset 1, not behind the characters already looked at. "abcabd" likewise needs a second
    // start after a partial match.
    const Case cases[] = {
        {"abcabd", "abd", 3}, {"abc", "", 0}, {"abc", "abcd", -1}, {"", "a", -1}, {"aab", "ab", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
        const char* found = FindSubstring(c.text, c.pattern);
        // Null is sorted out first, because subtracting pointers is only defined within one array.
        EXPECT_EQ(found == nullptr ? -1 : static_cast<int>(found - c.text), c.expected);
    }
}

TEST(StringsTest, NumberToTextHasNoLeadingZeros) {
    struct Case {
        uint32_t value;
        const char* expected;
    };

    // Zero must still give one digit, inner and trailing zeros must survive the reversal, and the
    // last value is the largest uint32_t, with ten digits.
    const Case cases[] = {
        {0, "0"}, {7, "7"}, {10, "10"}, {1000000, "1000000"}, {4294967295u, "4294967295"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        char buffer[12];
        std::memset(buffer, 'X', sizeof buffer);
        EXPECT_EQ(NumberToText(buffer, c.value), static_cast<int>(std::strlen(c.expected)));
        EXPECT_STREQ(buffer, c.expected);
    }
}

TEST(StringsTest, FindCharOutsideQuotes) {
    struct Case {
        const char* text;
        char c;
        const char* quotes;
        int expected;  // offset, -1 for null
    };

    // In the row expecting 13, the backtick pair spans 0 to 4, the single quotes 5 to 9 and the
    // double quotes 10 to 12, so the commas at 2, 7 and 11 are hidden. In the last row the single
    // quote comes fourth in the list and is ignored, which leaves the comma at 2 visible.
    const Case cases[] = {
        {"a'b,c',d", ',', "'", 6},
        {"a'b,c',d", ',', "", 3},     // no quote characters: the first comma
        {"a\"b,c\",d", ',', "'", 3},  // '"' is no quote here
        {"a\"b,c\",d", ',', "'\"", 6},
        {"'x\"y',\"a'b\",c", ',', "'\"", 5},  // each quote pairs only with its own kind
        {"[a,b],c", ',', "[]", -1},           // a quote closes only with the same character
        {"a'b,c", ',', "'", -1},              // an unclosed quote hides the rest
        {"abc", ',', "'", -1},
        {",x", ',', "'`\"", 0},
        {"`a,b`'c,d'\",\",e", ',', "`'\"", 13},
        {"'a,b',c", ',', "xyz'", 2},  // only three quote characters count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " quotes " + c.quotes);
        const char* found = FindCharOutsideQuotes(c.text, c.c, c.quotes);
        EXPECT_EQ(found == nullptr ? -1 : static_cast<int>(found - c.text), c.expected);
    }
}

TEST(StringsTest, LoadMessageDeliversAnsiAndEmptyForMissing) {
    const platform::StringResource table[] = {
        {100, "Zugriff verweigert"},
        {101, "Ungültig"},
    };
    char buffer[kMessageSize];
    // The u umlaut is the single byte 0xFC in 1252, so the length is 8.
    EXPECT_EQ(LoadMessage(table, 101, buffer), 8u);
    EXPECT_STREQ(buffer, "Ung\xfcltig");
    // Overwriting the text of the first load shows that the empty string comes from the call for
    // the missing number.
    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(LoadMessage(table, 102, buffer), 0u);
    EXPECT_STREQ(buffer, "");
}

TEST(StringsTest, LoadMessageCutsAtTheMessageSize) {
    const std::string longText(600, 'm');
    const platform::StringResource table[] = {{7, longText.c_str()}};
    // The extra byte behind the allowed size is a guard: a 600-character text must be cut to 511
    // characters, with its terminator at index 511 and the X at index 512 untouched.
    char buffer[kMessageSize + 1];
    buffer[kMessageSize] = 'X';
    EXPECT_EQ(LoadMessage(table, 7, buffer), kMessageSize - 1);
    EXPECT_EQ(buffer[kMessageSize - 1], '\0');
    EXPECT_EQ(buffer[kMessageSize], 'X');
}

}  // namespace
}  // namespace common
