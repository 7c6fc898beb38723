// Number scanners and formatters, copies, the quote-aware search, the growable buffer and
// case-insensitive comparison.
#include "krdbf/sql/literals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "krdbf/driver_error.h"
#include "krutil.h"

namespace krdbf::sql {
namespace {

// Shared by both scanner tests. tryValue is read only in the ScanUnsigned32 test; the 16-bit rows
// leave it at 0.
struct ScanCase {
    const char* text;
    // Compared only when the scanner returns, so the 0 in rows with an error is a filler.
    uint32_t value;
    int error;             // message raised by ScanUnsigned32, 0 for none
    const char* argument;  // its argument text
    uint32_t tryValue;     // what TryScanUnsigned32 answers
};

TEST(LiteralsTest, ScanUnsigned32) {
    // The rows stand on both sides of the 32-bit limit, and 429496729 ends exactly on the prefix
    // where the overflow test begins to look at the next digit. "  12 3" shows that a blank ends
    // the number and that the argument loses its leading blanks.
    const ScanCase cases[] = {
        {"4294967295", 4294967295u, 0, "", 4294967295u},
        {"4294967296", 0, 2701, "4294967296", 4294967295u},
        {"99999999999", 0, 2701, "99999999999", 4294967295u},
        {" +12 ", 12, 0, "", 12},
        {"+ +\t7", 7, 0, "", 7},
        {"12a", 0, 2702, "12a", 0},
        {"  12 3", 0, 2702, "12 3", 0},
        {"-5", 0, 2702, "-5", 0},
        {"", 0, 0, "", 0},
        {"   ", 0, 0, "", 0},
        {"+", 0, 0, "", 0},
        {"007", 7, 0, "", 7},
        {"429496729", 429496729u, 0, "", 429496729u},
        {"4294967290", 4294967290u, 0, "", 4294967290u},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(std::string("text: '") + c.text + "'");
        // Kept outside the try block because this scanner must not raise for any row.
        EXPECT_EQ(TryScanUnsigned32(c.text), c.tryValue);
        try {
            EXPECT_EQ(ScanUnsigned32(c.text), c.value);
            // Reached only when nothing was raised, so a row that expects an error fails here. An
            // unexpected error fails in the handler, where its id is compared with 0.
            EXPECT_EQ(c.error, 0);
        } catch (const DriverError& error) {
            EXPECT_EQ(error.messageId, c.error);
            EXPECT_EQ(error.text, c.argument);
        }
    }
}

TEST(LiteralsTest, ScanUnsigned16) {
    // The two overflow rows take different paths: " 65536" passes the 32-bit scan and raises with
    // its leading blank kept, while "4294967296" already raises in ScanUnsigned32.
    const ScanCase cases[] = {
        {"65535", 65535, 0, "", 0}, {" 65536", 0, 2701, " 65536", 0},
        {"0", 0, 0, "", 0},         {"4294967296", 0, 2701, "4294967296", 0},
        {"x", 0, 2702, "x", 0},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            EXPECT_EQ(ScanUnsigned16(c.text), c.value);
            EXPECT_EQ(c.error, 0);
        } catch (const DriverError& error) {
            EXPECT_EQ(error.messageId, c.error);
            EXPECT_EQ(error.text, c.argument);
        }
    }
}

TEST(LiteralsTest, FormatUnsignedField) {
    struct FieldCase {
        uint32_t value;
        size_t width;
        bool left;
        const char* field;
        size_t digits;
    };

    // Width 3 with 999 and 1000 marks the step from a full field to asterisks. Width 12 is wider
    // than the ten usable positions, so 5 lands in the last column when right-aligned and in the
    // first when left-aligned.
    const FieldCase cases[] = {
        {42, 5, false, "   42", 2},
        {42, 5, true, "42   ", 2},
        {0, 5, false, "     ", 0},
        {0, 5, true, "     ", 0},
        {123456, 3, false, "** ", 0},
        {123456, 3, true, "** ", 0},
        {999, 3, false, "999", 3},
        {1000, 3, false, "** ", 0},
        {7, 1, false, "7", 1},
        {10, 1, false, " ", 0},
        {4294967295u, 12, false, "  4294967295", 10},
        {4294967295u, 12, true, "4294967295  ", 10},
        {5, 12, false, "           5", 1},
        {5, 12, true, "5           ", 1},
        {5, 0, false, "", 0},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " width " + std::to_string(c.width) +
                     (c.left ? " left" : " right"));
        char output[32];
        // The filler makes a position that was not blanked, or a missing terminator, show up as
        // '#' in the comparison.
        std::memset(output, '#', sizeof output);
        EXPECT_EQ(FormatUnsignedField(output, c.value, c.width, c.left), c.digits);
        EXPECT_EQ(std::string(output), c.field);
    }
}

TEST(LiteralsTest, FormatUnsigned) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "0"}, {7, "7"}, {1000, "1000"}, {4294967295u, "4294967295"}};
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(text);
        // Exactly the ten digits of 4294967295 and the terminator.
        char output[11];
        EXPECT_EQ(FormatUnsigned(output, value), std::strlen(text));
        EXPECT_STREQ(output, text);
    }
}

TEST(LiteralsTest, CopyBoundedAlwaysTerminates) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    CopyBounded(buffer, "abcdefghij", 4);
    EXPECT_STREQ(buffer, "abc");
    // Size 4 may touch indexes 0 to 3 only, so the filler behind them must survive.
    EXPECT_EQ(buffer[4], '#');
    CopyBounded(buffer, "ab", 8);
    EXPECT_STREQ(buffer, "ab");
    CopyBounded(buffer, "xyz", 1);
    EXPECT_STREQ(buffer, "");
    // The call before left a terminator here; the marker is set again to show that size 0 writes
    // nothing.
    buffer[0] = '#';
    CopyBounded(buffer, "xyz", 0);
    EXPECT_EQ(buffer[0], '#');
}

TEST(LiteralsTest, CopyBackwardIsSafeUpwards) {
    char text[] = "abcdef";
    // Source and destination share "cd". A bytewise copy from the front would read bytes it had
    // already replaced and give "ababab".
    CopyBackward(text + 2, text, 4);
    EXPECT_STREQ(text, "ababcd");
}

TEST(LiteralsTest, FindOutsideQuotes) {
    struct FindCase {
        const char* text;
        char wanted;
        int position;  // -1: not found
    };

    // In the third row the apostrophe stands inside double quotes and must not open a stretch of
    // its own, so the brace at 9 is found. "'{" has an unclosed quote and finds nothing.
    const FindCase cases[] = {
        {"a{b", '{', 1},   {"'{' {", '{', 4}, {"\"it's {\" {", '{', 9},
        {"`'` {", '{', 4}, {"'{", '{', -1},   {"'a''{'", '{', -1},
        {"", '{', -1},     {"abc", '{', -1},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.text);
        const char* found = FindOutsideQuotes(c.text, c.wanted, '\'', '"', '`');
        // Positions are compared as offsets, with -1 standing for nullptr.
        EXPECT_EQ(found == nullptr ? -1 : static_cast<int>(found - c.text), c.position);
    }
}

TEST(LiteralsTest, GrowTextBufferKeepsTheUsedPart) {
    char* buffer = nullptr;
    char* position = nullptr;
    size_t capacity = 0;
    // 10 rounds down to 0 steps, so the first block is just the extra 512 bytes.
    GrowTextBuffer(&buffer, &position, &capacity, 10);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(capacity, 512u);
    EXPECT_EQ(position, buffer);
    std::memcpy(position, "hello", 5);
    position += 5;
    // Five bytes are used, which leaves 512 - 5 = 507.
    GrowTextBuffer(&buffer, &position, &capacity, 507);  // fits exactly
    EXPECT_EQ(capacity, 512u);
    GrowTextBuffer(&buffer, &position, &capacity, 1100);
    EXPECT_EQ(capacity, 512u + 1024u + 512u);
    // The block may have moved, so the position is checked relative to the new start.
    EXPECT_EQ(position - buffer, 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    MEMFREE(nullptr, buffer);
}

TEST(LiteralsTest, CompareNoCase) {
    struct CompareCase {
        const char* first;
        const char* second;
        int result;
    };

    // The literals are split after the hex escape because 'b' and 'B' are hex digits and would be
    // read as part of it. "z" against 0xE0 expects -1, which holds only if bytes are compared as
    // unsigned.
    const CompareCase cases[] = {
        {"abc", "ABC", 0},
        {"\xE4"
         "b",
         "\xC4"
         "B",
         0},
        {"abc", "abd", -1},
        {"abd", "ABC", 1},
        {"ab", "abc", -1},
        {"", "", 0},
        {"\xFF", "\xDF", 1},
        {"z", "\xE0", -1},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        EXPECT_EQ(CompareNoCase(c.first, c.second), c.result);
    }
    EXPECT_FALSE(CharDiffersNoCase('a', 'A'));
    EXPECT_FALSE(CharDiffersNoCase('\xF6', '\xD6'));
    EXPECT_TRUE(CharDiffersNoCase('a', 'b'));
    // 0xF7 and 0xD7 are the division and multiplication signs in 1252. They lie 0x20 apart like a
    // letter pair but are not one.
    EXPECT_TRUE(CharDiffersNoCase('\xF7', '\xD7'));
}

}  // namespace
}  // namespace krdbf::sql
