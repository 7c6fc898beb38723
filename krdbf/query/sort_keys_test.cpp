// The sort key description: the part comparison in both directions with and without ANSI
// null handling, the national collation for character parts only, neighbours' first
// different part, and the limits of 64 parts and 2004 bytes (30100).
#include "krdbf/query/sort_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "platform/codepage.h"

namespace krdbf::query {
namespace {

uint16_t RaisedBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const DriverError& error) {
        return error.messageId;
    }
    return 0;
}

// A record of two 4-byte text parts a and b, zero-padded.
std::string Record(const char* a, const char* b) {
    std::string record(8, '\0');
    std::memcpy(record.data(), a, std::strlen(a));
    std::memcpy(record.data() + 4, b, std::strlen(b));
    return record;
}

int Sign(int value) {
    return (value > 0) - (value < 0);
}

const uint8_t* Bytes(const std::string& text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

TEST(SortKeyTest, DirectionAndAnsiNulls) {
    struct Case {
        uint8_t flagsA;  // of part a (offset 0)
        uint8_t flagsB;  // of part b (offset 4)
        const char* a1;
        const char* b1;
        const char* a2;
        const char* b2;
        int expected;  // sign of Compare(record 1, record 2)
    };

    const Case cases[] = {
        {0, 0, "AB", "", "AC", "", -1},
        {0, 0, "AB", "Z", "AB", "A", 1},  // the second part decides
        {0, 0, "AB", "Z", "AB", "Z", 0},
        {0, 0, "A", "", "A ", "", -1},  // a shorter value is padded with zeros
        {kKeyDescending, 0, "AB", "", "AC", "", 1},
        {0, kKeyDescending, "AB", "Y", "AB", "Z", 1},
        // Empty values: last in descending order without ANSI null handling, first with it.
        {kKeyDescending, 0, "", "", "AC", "", 1},
        {kKeyDescending | kKeyAnsiNulls, 0, "", "", "AC", "", -1},
        {kKeyDescending | kKeyAnsiNulls, 0, "AC", "", "", "", 1},
        {kKeyDescending | kKeyAnsiNulls, 0, "AB", "", "AC", "", 1},  // others still descend
        {kKeyAnsiNulls, 0, "", "", "AC", "", -1},
        {kKeyDescending | kKeyAnsiNulls, kKeyDescending, "AB", "", "AB", "C", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a1) + "|" + c.b1 + " vs " + c.a2 + "|" + c.b2);
        SortKey key;
        key.AddPart(0, 4, c.flagsA, KeyKind::Text);
        key.AddPart(4, 4, c.flagsB, KeyKind::Text);
        const std::string one = Record(c.a1, c.b1);
        const std::string two = Record(c.a2, c.b2);
        EXPECT_EQ(Sign(key.Compare(Bytes(one), Bytes(two))), c.expected);
        EXPECT_EQ(Sign(key.Compare(Bytes(two), Bytes(one))), -c.expected);
        EXPECT_EQ(key.Equal(Bytes(one), Bytes(two)), c.expected == 0);
    }
}

TEST(SortKeyTest, NationalCollationOrdersTextPartsOnly) {
    const std::string lower = platform::Utf8ToAnsi("a");
    const std::string upper = platform::Utf8ToAnsi("B");
    const std::string umlaut = platform::Utf8ToAnsi("ä");
    std::string a(4, '\0');
    std::string b(4, '\0');
    std::string c(4, '\0');
    a.replace(0, 1, lower);
    b.replace(0, 1, upper);
    c.replace(0, 1, umlaut);
    for (bool national : {false, true}) {
        SCOPED_TRACE(national ? "national" : "bytes");
        SortKey text(national);
        text.AddPart(0, 4, 0, KeyKind::Text);
        SortKey bytes(national);
        bytes.AddPart(0, 4, 0, KeyKind::Bytes);
        // "a" against "B": 0x61 > 0x42 by bytes; the collation puts a first.
        EXPECT_EQ(Sign(text.Compare(Bytes(a), Bytes(b))), national ? -1 : 1);
        EXPECT_EQ(Sign(bytes.Compare(Bytes(a), Bytes(b))), 1);
        // "ä" (0xE4) is before "B" in the collation, after it by bytes.
        EXPECT_EQ(Sign(text.Compare(Bytes(c), Bytes(b))), national ? -1 : 1);
        EXPECT_EQ(Sign(text.Compare(Bytes(a), Bytes(c))), -1);
    }
    // Different bytes never compare equal, even where the texts end at a zero byte.
    const std::string x("A\0x\0", 4);
    const std::string y("A\0y\0", 4);
    EXPECT_LT(CompareKeyBytes(Bytes(x), Bytes(y), 4, true), 0);
    EXPECT_EQ(CompareKeyBytes(Bytes(x), Bytes(x), 4, true), 0);
}

TEST(SortKeyTest, FirstDifferentPartFollowsTheOrderOfTheParts) {
    SortKey key;
    key.AddPart(4, 4);  // parts need not lie in record order
    key.AddPart(0, 4);
    key.SetRecordLength(12);
    std::string one = Record("AB", "CD") + "1111";
    std::string two = Record("AB", "CD") + "2222";  // carried bytes do not count
    EXPECT_EQ(key.FirstDifferentPart(Bytes(one), Bytes(two)), 2u);
    EXPECT_EQ(key.Compare(Bytes(one), Bytes(two)), 0);
    two = Record("XX", "CD") + "2222";
    EXPECT_EQ(key.FirstDifferentPart(Bytes(one), Bytes(two)), 1u);
    two = Record("AB", "CE") + "1111";
    EXPECT_EQ(key.FirstDifferentPart(Bytes(one), Bytes(two)), 0u);
    EXPECT_EQ(key.RecordLength(), 12u);
    EXPECT_EQ(key.KeyLength(), 8u);
}

TEST(SortKeyTest, LimitsRaiseSortStackOverflow) {
    SortKey parts;
    for (size_t index = 0; index < kMaxKeyParts; ++index) {
        parts.AppendPart(2);
    }
    EXPECT_EQ(parts.PartCount(), 64u);
    EXPECT_EQ(RaisedBy([&] { parts.AppendPart(2); }), kMsgSortStackOverflow);
    EXPECT_EQ(parts.PartCount(), 64u);

    SortKey wide;
    wide.AddPart(0, 2000);
    EXPECT_EQ(RaisedBy([&] { wide.SetRecordLength(2004); }), 0);
    EXPECT_EQ(RaisedBy([&] { wide.SetRecordLength(2005); }), kMsgSortStackOverflow);
    EXPECT_EQ(RaisedBy([&] { wide.AddPart(2000, 5); }), kMsgSortStackOverflow);
    EXPECT_EQ(RaisedBy([&] { wide.AddPart(2000, 4); }), 0);
    EXPECT_EQ(MessageText(kMsgSortStackOverflow), platform::Utf8ToAnsi("Sortierstapel-Überlauf"));
}

TEST(SortKeyTest, PositionsAreBigEndian) {
    uint8_t bytes[4];
    StorePosition(bytes, 0x01020304u);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[3], 4);
    EXPECT_EQ(LoadPosition(bytes), 0x01020304u);
    uint8_t other[4];
    StorePosition(other, 0x00FFFFFFu);
    EXPECT_GT(std::memcmp(bytes, other, 4), 0);
}

}  // namespace
}  // namespace krdbf::query
