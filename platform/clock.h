// Time: the tick count (GetTickCount), the local date and time (DOS services 2Ah/2Ch) and
// waiting. Tests may freeze the local date and time.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/export.h"

namespace platform {

// Milliseconds from a monotonic clock, wrapping at 2^32.
KR_PLATFORM_API uint32_t TickCount();

struct LocalDateTime {
    int16_t year;    // 1980..
    uint8_t month;   // 1..12
    uint8_t day;     // 1..31
    uint8_t hour;    // 0..23
    uint8_t minute;  // 0..59
    uint8_t second;  // 0..59
    uint8_t hundredths;
};

// The host's local date and time, or the test override.
KR_PLATFORM_API LocalDateTime Now();
// Freezes Now() at value (std::nullopt: the host clock again).
KR_PLATFORM_API void SetNowOverride(std::optional<LocalDateTime> value);

// A replacement clock (tests): TickCount() answers Ticks(), and the window model's
// WaitMessage calls Wait, which may move the time on and inject input instead of blocking.
// SetTickSource(nullptr) brings the host clock back; it answers the previous source. The
// caller keeps ownership.
class KR_PLATFORM_API TickSource {
public:
    virtual ~TickSource();
    virtual uint32_t Ticks() = 0;
    virtual void Wait(uint32_t timeout) = 0;
};

KR_PLATFORM_API TickSource* SetTickSource(TickSource* source);
KR_PLATFORM_API TickSource* CurrentTickSource();

// Sleeps for milliseconds (no busy loop).
KR_PLATFORM_API void SleepMilliseconds(uint32_t milliseconds);

}  // namespace platform
