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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(Delivered(Field('N', c.width, c.decimals), c.stored), c.packed);
        EXPECT_EQ(Delivered(Field('F', c.width, c.decimals), c.stored), c.packed);
    }
    EXPECT_EQ(PackedPrecision(Field('N', 10, 2)), 0x80020009u);
    EXPECT_EQ(PackedPrecision(Field('N', 5, 0)), 0x80000005u);
}

TEST(FieldDeliveryTest, BadNumberTextIsRefused) {
    DeliveredValue value;
    EXPECT_EQ(RaisedBy([&] { DeliverField(Field('N', 5), "12a45", "FTNY", value); }),
              kMsgBadDecimalFormat);
    EXPECT_EQ(RaisedBy([&] { DeliverField(Field('N', 5), "*****", "FTNY", value); }),
              kMsgBadDecimalFormat);
    EXPECT_EQ(RaisedBy([&] { DeliverField(Field('N', 6, 2), "1234.5", "FTNY", value); }),
              kMsgConversion);  // the mask reading overflows the packed precision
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
