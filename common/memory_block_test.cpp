// Tests of the handle-prefixed blocks: contents kept over a resize, failures raised through
// the library's raise with 30043 and the old block left intact.
#include "common/memory_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "common/file_messages.h"

namespace common {
namespace {

struct Raised {
    uint16_t messageId;
};

// Throwing meets the rule that a raise function must not return; if it did return, the allocator
// would call abort and end the test program.
[[noreturn]] void ThrowRaise(uint16_t messageId) {
    throw Raised{messageId};
}

// Answers 0 when nothing was raised. It takes a plain function pointer, so the lambdas passed in
// cannot capture.
uint16_t RaisedBy(void (*action)()) {
    try {
        action();
    } catch (const Raised& raised) {
        return raised.messageId;
    }
    return 0;
}

TEST(MemoryBlockTest, ResizeKeepsTheContents) {
    struct Case {
        size_t from;
        size_t to;
    };

    // Covers growing, shrinking, and size 0 in both directions; an empty block is still a real one
    // because of its 16-byte prefix.
    const Case cases[] = {{16, 4096}, {4096, 10}, {0, 33}, {33, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        auto* block = static_cast<unsigned char*>(AllocateBlock(c.from, &ThrowRaise));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
        EXPECT_EQ(BlockSize(block), c.from);
        for (size_t index = 0; index < c.from; ++index) {
            // The pattern wraps at 256 (index 37 gives 259, stored as 3), so shifted contents
            // would show.
            block[index] = static_cast<unsigned char>(index * 7);
        }
        block = static_cast<unsigned char*>(ResizeBlock(block, c.to, &ThrowRaise));
        EXPECT_EQ(BlockSize(block), c.to);
        for (size_t index = 0; index < std::min(c.from, c.to); ++index) {
            ASSERT_EQ(block[index], static_cast<unsigned char>(index * 7)) << index;
        }
        FreeBlock(block);
    }
    FreeBlock(nullptr);
}

TEST(MemoryBlockTest, FailuresRaiseOutOfMemory) {
    // Adding the prefix to SIZE_MAX would wrap to 15, so the size is refused before malloc is
    // called.
    EXPECT_EQ(RaisedBy([] { AllocateBlock(SIZE_MAX, &ThrowRaise); }), kMsgOutOfMemory);
    // Static so that the captureless lambda below can use it.
    static void* kept = nullptr;
    kept = AllocateBlock(4, &ThrowRaise);
    std::memcpy(kept, "abc", 4);
    EXPECT_EQ(RaisedBy([] { ResizeBlock(kept, SIZE_MAX, &ThrowRaise); }), kMsgOutOfMemory);
    EXPECT_STREQ(static_cast<char*>(kept), "abc");  // the old block is still there
    EXPECT_EQ(BlockSize(kept), 4u);
    FreeBlock(kept);
}

}  // namespace
}  // namespace common
