// Delivered forms of every field type, with the null rules and the packed-decimal layout.
#include "krdbf/frame/field_delivery.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "krdbf/driver_error.h"
#include "krdbf/driver_error_testing.h"
#include "krdbf/messages.h"

namespace krdbf {
namespace {

FieldEntry Field(char type, uint8_t length, uint8_t decimals = 0) {
    FieldEntry field;
    field.type = type;
    field.length = length;
    field.decimals = decimals;
    return field;
}

std::vector<uint8_t> Delivered(const FieldEntry& field, const std::string& stored) {
    DeliveredValue value;
    DeliverField(field, stored.data(), "FTNY", value);
    if (value.length == kDeliveredNull) {
        return {0xEE};  // stands for null in the tables below
    }
    return std::vector<uint8_t>(value.bytes.begin(), value.bytes.begin() + value.length);
}

using testing::RaisedBy;

TEST(FieldDeliveryTest, NumbersArePackedRightAlignedWithTheSignLast) {
    struct Case {
        uint8_t width;
        uint8_t decimals;
        const char* stored;
        std::vector<uint8_t> packed;
    };

    const Case cases[] = {
        {6, 2, " -1.50", {0x00, 0x15, 0x0D}},
        {5, 0, "  123", {0x00, 0x12, 0x3C}},
        {5, 0, "123  ", {0x00, 0x12, 0x3C}},  // trailing blanks move to the front
        {4, 0, "-042", {0x00, 0x04, 0x2D}},
        {1, 0, "7", {0x7C}},
        {10, 2, "   1234.56", {0x00, 0x01, 0x23, 0x45, 0x6C}},
        {6, 2, "      ", {0xEE}},  // all blanks: null
        // A point elsewhere, or none where decimals are declared: read through a mask.
        {6, 2, "  12.5", {0x01, 0x25, 0x0C}},
        {6, 2, "   150", {0x15, 0x00, 0x0C}},
        {5, 0, " 12.5", {0x00, 0x01, 0x2C}},  // as the mask reads it
        {5, 3, "1.234", {0x01, 0x23, 0x4C}},
        {4, 0, "- 5 ", {0x00, 0x00, 0x5D}},    // a minus anywhere marks the number negative
        {6, 2, "1.5   ", {0x00, 0x15, 0x0C}},  // right-aligned, its point stands elsewhere
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_LE(c.packed.size(), DeliveredRoom(Field('N', c.width, c.decimals)));
        EXPECT_EQ(Delivered(Field('N', c.width, c.decimals), c.stored), c.packed);
        EXPECT_EQ(Delivered(Field('F', c.width, c.decimals), c.stored), c.packed);
    }
    EXPECT_EQ(PackedPrecision(Field('N', 10, 2)), 0x80020009u);
    EXPECT_EQ(PackedPrecision(Field('N', 5, 0)), 0x80000005u);
}

// Field texts as dBASE programs write them (right-aligned or left-aligned, leading zeros or
// blanks, a minus, every width and decimals) pack to exactly their digits.
TEST(FieldDeliveryTest, EveryWellFormedNumberTextPacksToItsDigits) {
    uint64_t seed = 12345;
    auto next = [&seed](uint64_t bound) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (seed >> 33) % bound;
    };
    for (uint8_t width = 1; width <= 20; ++width) {
        for (uint8_t decimals = 0; decimals <= 6 && decimals + 2 <= width; ++decimals) {
            const size_t digitCount = decimals > 0 ? width - 1u : width;
            for (int round = 0; round < 40; ++round) {
                // The digits of the number, leading zeros shown as blanks or zeros.
                std::string digits(digitCount, '0');
                const size_t significant = next(digitCount + 1);
                for (size_t index = digitCount - significant; index < digitCount; ++index) {
                    digits[index] = static_cast<char>('0' + next(10));
                }
                const bool negative = next(2) == 0 && digitCount > decimals + 1u;
                std::string text = digits;
                if (decimals > 0) {
                    text.insert(text.end() - decimals, '.');
                }
                size_t lead = 0;
                while (lead + 1 < text.size() - (decimals > 0 ? decimals + 1u : 0u) &&
                       text[lead] == '0' && next(3) != 0) {
                    text[lead++] = ' ';
                }
                if (negative) {
                    if (lead == 0) {
                        continue;  // no room for the sign
                    }
                    text[--lead] = '-';
                }
                if (next(4) == 0) {
                    text = text.substr(lead) + std::string(lead, ' ');  // left-aligned
                }
                if (text.find_first_not_of(' ') == std::string::npos) {
                    continue;
                }
                std::string nibbles = digits + (negative ? 'D' : 'C');
                if (nibbles.size() % 2 != 0) {
                    nibbles.insert(nibbles.begin(), '0');
                }
                std::vector<uint8_t> packed;
                for (size_t index = 0; index < nibbles.size(); index += 2) {
                    auto half = [](char c) {
                        return static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'A' + 10);
                    };
                    packed.push_back(
                        static_cast<uint8_t>(half(nibbles[index]) << 4 | half(nibbles[index + 1])));
                }
                SCOPED_TRACE("\"" + text + "\" width " + std::to_string(width) + " decimals " +
                             std::to_string(decimals));
                EXPECT_EQ(Delivered(Field('N', width, decimals), text), packed);
            }
        }
    }
}

TEST(FieldDeliveryTest, BadNumberTextIsRefused) {
    DeliveredValue value;
    EXPECT_EQ(RaisedBy([&] { DeliverField(Field('N', 5), "12a45", "FTNY", value); }),
              kMsgBadDecimalFormat);
    EXPECT_EQ(RaisedBy([&] { DeliverField(Field('N', 5), "*****", "FTNY", value); }),
              kMsgBadDecimalFormat);
    EXPECT_EQ(RaisedBy([&] { DeliverField(Field('N', 6, 2), "1x3.45", "FTNY", value); }),
              kMsgBadDecimalFormat);
    EXPECT_EQ(RaisedBy([&] { DeliverField(Field('N', 6, 2), "1234.5", "FTNY", value); }),
              kMsgConversion);  // the mask reading overflows the packed precision
    EXPECT_EQ(RaisedBy([&] { DeliverField(Field('N', 3, 3), "  1", "FTNY", value); }),
              kMsgConversion);  // decimals filling the width leave no room for the digit
}

TEST(FieldDeliveryTest, TextDatesAndLogicals) {
    struct Case {
        FieldEntry field;
        const char* stored;
        std::string delivered;  // "\xEE": null
    };

    const Case cases[] = {
        {Field('C', 6), "AB    ", "AB    "},
        {Field('C', 6), "      ", "\xEE"},
        {Field('D', 8), "19990131", "1999-01-31 00:00:00.000000"},
        {Field('D', 8), "        ", "\xEE"},
        {Field('D', 8), "1999  31", "\xEE"},  // not a date: null, never garbage text
        {Field('D', 8), "19990230", "\xEE"},
        {Field('L', 1), "Y", std::string("\x01\x00", 2)},
        {Field('L', 1), "t", std::string("\x01\x00", 2)},
        {Field('L', 1), "N", std::string("\x00\x00", 2)},
        {Field('L', 1), "?", std::string("\x00\x00", 2)},
        {Field('L', 1), " ", "\xEE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const std::vector<uint8_t> bytes = Delivered(c.field, c.stored);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.delivered);
    }
}

}  // namespace
}  // namespace krdbf
