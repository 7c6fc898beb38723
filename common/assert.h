// KR_ASSERT: the check of an invariant that the code itself guarantees (a programmer error
// when it fails, never bad input: input gets a message of its own). Checked in debug and
// sanitizer builds (KR_ASSERTIONS), compiled away otherwise. A failed check throws
// AssertionFailure; the library's guard at its C edge turns it into its internal-fault answer
// (the driver shows its assertion box with the condition, file and line and answers 3).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace common {

class AssertionFailure : public std::logic_error {
public:
    AssertionFailure(const char* condition, const char* file, uint32_t line)
        : std::logic_error(std::string("assertion failed: ") + condition),
          condition_(condition),
          file_(file),
          line_(line) {}

    const char* Condition() const noexcept { return condition_; }

    const char* File() const noexcept { return file_; }

    uint32_t Line() const noexcept { return line_; }

private:
    const char* condition_;
    const char* file_;
    uint32_t line_;
};

[[noreturn]] inline void AssertionFailed(const char* condition, const char* file, uint32_t line) {
    throw AssertionFailure(condition, file, line);
}

}  // namespace common

#if defined(KR_ASSERTIONS)
#define KR_ASSERT(condition) \
    ((condition) ? void(0) : ::common::AssertionFailed(#condition, __FILE__, __LINE__))
#else
#define KR_ASSERT(condition) ((void)sizeof(!(condition)))
#endif
