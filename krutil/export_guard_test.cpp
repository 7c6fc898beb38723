// Tests of the one guard at KRUTIL's C edge: whatever escapes an export's body (an
// allocation failure, a failed assertion, any other exception) ends in that export's failure
// answer, and only the recording form leaves the out-of-memory message for the task.
#include "krutil/export_guard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>

#include "common/assert.h"
#include "krutil/messages.h"
#include "krutil/runtime/error_store.h"
#include "platform/task.h"

namespace krutil {
namespace {

const std::function<void()> kEscapes[] = {
    [] { throw std::bad_alloc(); },
    [] { throw common::AssertionFailure("broken", __FILE__, __LINE__); },
    [] { throw 7; },
};

int16_t LastCode() {
    int16_t code = 0;
    char text[8];
    (void)GetLastError(&code, text, sizeof text);
    return code;
}

TEST(ExportGuardTest, AnsweredBodyPassesThrough) {
    EXPECT_EQ(ExportGuard(int16_t{-1}, [] { return int16_t{5}; }), 5);
    EXPECT_EQ(ExportGuard(kRecordOutOfMemory, [] { return int16_t{0}; }), 0);
    int ran = 0;
    ExportGuard(kNoResult, [&] { ++ran; });
    EXPECT_EQ(ran, 1);
}

TEST(ExportGuardTest, EscapeGivesThePlainFailureAnswerAndRecordsNothing) {
    platform::ScopedTask task(41901);
    ASSERT_EQ(RecordError(3511), 0);
    for (const auto& escape : kEscapes) {
        EXPECT_EQ(ExportGuard(nullptr,
                              [&]() -> void* {
                                  escape();
                                  return &task;
                              }),
                  nullptr);
        EXPECT_EQ(ExportGuard(int16_t{-1},
                              [&] {
                                  escape();
                                  return int16_t{0};
                              }),
                  -1);
        ExportGuard(kNoResult, [&] { escape(); });
        EXPECT_EQ(LastCode(), 3511);
    }
}

TEST(ExportGuardTest, EscapeFromARecordingExportRecordsOutOfMemory) {
    for (const auto& escape : kEscapes) {
        platform::ScopedTask task(41902);
        ASSERT_EQ(RecordError(3511), 0);
        EXPECT_EQ(ExportGuard(kRecordOutOfMemory,
                              [&] {
                                  escape();
                                  return int16_t{0};
                              }),
                  static_cast<int16_t>(kMsgOutOfMemory));
        EXPECT_EQ(LastCode(), static_cast<int16_t>(kMsgOutOfMemory));
    }
}

}  // namespace
}  // namespace krutil
