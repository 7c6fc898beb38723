// The growable text buffer: growth by step or shortfall, terminator room, out of memory.
#include "krlib/text_buffer.h"

#include <gtest/gtest.h>

#include <string>

#include "krlib/fault_injection.h"

namespace krlib {
namespace {

// Checks TextBuffer's capacity arithmetic, contents and behaviour on refused memory through its
// public methods. Each test builds its own buffer, but the armed failure count is shared by the
// whole process. A test that arms it must therefore use it up, or an allocation in a later test
// would be refused.
TEST(TextBufferTest, AppendGrowsByStepOrShortfall) {
    struct Case {
        size_t capacity;
        size_t growth;
        size_t held;      // bytes appended first
        size_t added;     // bytes appended then
        size_t expected;  // capacity afterwards
    };

    // In the last case 8 of 16 bytes are free and 9 are needed; the shortfall of 1 loses to the
    // step: 16 + 256 = 272.
    const Case cases[] = {
        {10, 128, 0, 9, 10},    // 9 + terminator fit exactly
        {10, 128, 0, 10, 138},  // one byte short: grows by the step
        {10, 4, 0, 30, 31},     // shortfall 21 beats step 4
        {16, 256, 8, 7, 16},   {16, 256, 8, 8, 272},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.added);
        auto buffer = TextBuffer::Create(c.capacity, c.growth);
        ASSERT_TRUE(buffer);
        const std::string first(c.held, 'x');
        const std::string second(c.added, 'y');
        ASSERT_TRUE(buffer->Append(first.data(), first.size()));
        ASSERT_TRUE(buffer->Append(second.data(), second.size()));
        EXPECT_EQ(buffer->capacity(), c.expected);
        EXPECT_EQ(buffer->length(), c.held + c.added);
        EXPECT_EQ(std::string(buffer->data()), first + second);
    }
}

TEST(TextBufferTest, TextPast64KiloBytesKeepsItsLength) {
    auto buffer = TextBuffer::Create(16);
    ASSERT_TRUE(buffer);
    const std::string piece(1000, 'a');
    for (int round = 0; round < 70; ++round) {
        // Each append needs more than the default step of 128, so the shortfall decides: capacity
        // goes 16, 1001, 2001 and so on. A 16-bit length would wrap to 4464 at the end.
        ASSERT_TRUE(buffer->Append(piece.data(), piece.size()));
    }
    EXPECT_EQ(buffer->length(), 70000u);
    EXPECT_EQ(buffer->data()[70000], '\0');
}

TEST(TextBufferTest, SetReplacesTheContents) {
    auto buffer = TextBuffer::Create(4);
    ASSERT_TRUE(buffer->Set("long text", 9));
    // The shorter text reuses the grown array; its new terminator hides what remains of the longer
    // one.
    ASSERT_TRUE(buffer->Set("ab", 2));
    EXPECT_EQ(std::string(buffer->data()), "ab");
    EXPECT_EQ(buffer->length(), 2u);
}

TEST(TextBufferTest, ReserveLeavesRoomForTheTerminator) {
    auto buffer = TextBuffer::Create(8);
    ASSERT_TRUE(buffer->Reserve(40));
    EXPECT_EQ(buffer->capacity(), 41u);
    // 21 bytes already fit in 41, and Reserve does not shrink.
    ASSERT_TRUE(buffer->Reserve(20));
    EXPECT_EQ(buffer->capacity(), 41u);
}

TEST(TextBufferTest, FailedGrowthKeepsTheContents) {
    auto buffer = TextBuffer::Create(4, 4);
    ASSERT_TRUE(buffer->Set("abc", 3));
    // Armed only now, because Create would have used up the failure; Set needed no memory, as
    // "abc" and its terminator fill the 4 bytes.
    FailAllocations(AllocationSite::TextBuffer, 1);
    EXPECT_FALSE(buffer->Append("defg", 4));
    EXPECT_EQ(std::string(buffer->data()), "abc");
    // The single failure is spent, so the same append now grows the capacity from 4 to 8.
    EXPECT_TRUE(buffer->Append("defg", 4));
    EXPECT_EQ(std::string(buffer->data()), "abcdefg");
}

}  // namespace
}  // namespace krlib
