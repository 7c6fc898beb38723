// Tick count, local time with a test override, and sleeping.
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// Supplies ticks, local time and sleeping, with two separate test hooks. The mutex guards only the
// frozen date, while the tick source is an atomic pointer read without a lock. Freezing one leaves
// the other running, and SleepMilliseconds heeds neither.
std::mutex overrideMutex;
std::optional<LocalDateTime> nowOverride;
std::atomic<TickSource*> tickSource{nullptr};

}  // namespace

TickSource::~TickSource() = default;

TickSource* SetTickSource(TickSource* source) {
    return tickSource.exchange(source);
}

TickSource* CurrentTickSource() {
    return tickSource.load();
}

uint32_t TickCount() {
    // Loaded once, so the pointer tested is the one called even if another thread swaps the source
    // in between.
    if (TickSource* source = tickSource.load()) {
        return source->Ticks();
    }
    auto elapsed = std::chrono::steady_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    // Keeps the low 32 bits: 4294967296 ms, about 49.7 days, gives 0 again.
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

LocalDateTime Now() {
    {
        std::lock_guard lock(overrideMutex);
        if (nowOverride) {
            return *nowOverride;
        }
    }
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    LocalDateTime result{};
    result.year = static_cast<int16_t>(local.tm_year + 1900);
    result.month = static_cast<uint8_t>(local.tm_mon + 1);
    result.day = static_cast<uint8_t>(local.tm_mday);
    result.hour = static_cast<uint8_t>(local.tm_hour);
    result.minute = static_cast<uint8_t>(local.tm_min);
    // A leap second can arrive as 60 and is held at 59, the top of the field's range.
    result.second = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    result.hundredths = static_cast<uint8_t>(ts.tv_nsec / 10000000);
    return result;
}

void SetNowOverride(std::optional<LocalDateTime> value) {
    std::lock_guard lock(overrideMutex);
    nowOverride = value;
}

void SleepMilliseconds(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace platform
