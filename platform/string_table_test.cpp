// Tests of LoadString: 1252 bytes out of UTF-8 sources, cutting, unknown numbers.
#include "platform/string_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace platform {
namespace {

constexpr StringResource kTable[] = {
    {4100, "Ungültiges Handle"},
    {1227, "Vorgang abgebrochen!"},
    {20103, "Datei nicht gefunden: "},
    {7, ""},
    {65535, "last"},
};

TEST(StringTableTest, LoadsConvertsAndCuts) {
    struct Case {
        uint16_t id;
        size_t size;
        std::string text;  // 1252
        int count;
    };

    const Case cases[] = {
        {4100, 512, "Ung\xFCltiges Handle", 17},
        {4100, 5, "Ung\xFC", 4},  // the umlaut is one byte
        {4100, 4, "Ung", 3},
        {4100, 1, "", 0},  // room for the terminator only
        {1227, 512, "Vorgang abgebrochen!", 20},
        {20103, 23, "Datei nicht gefunden: ", 22},  // exactly fits
        {20103, 22, "Datei nicht gefunden:", 21},
        {7, 10, "", 0},
        {65535, 10, "last", 4},  // a table sorted or not
        {4101, 10, "", 0},       // unknown number
        {0, 10, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " size " << c.size);
        char buffer[600];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(LoadString(kTable, c.id, buffer, c.size), c.count);
        EXPECT_EQ(std::string(buffer), c.text);
        EXPECT_EQ(buffer[c.size], 'x');  // nothing written past the buffer
    }
}

TEST(StringTableTest, EmptyTableAndZeroSize) {
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(LoadString({}, 4100, buffer, sizeof buffer), 0);
    EXPECT_EQ(buffer[0], 0);
    buffer[0] = 'x';
    EXPECT_EQ(LoadString(kTable, 4100, buffer, 0), 0);
    EXPECT_EQ(buffer[0], 'x');
}

}  // namespace
}  // namespace platform
