#include "sim/line_pacer.h"

#include <cmath>

namespace sim {

std::uint64_t LinePacer::BytesDueBy(std::chrono::nanoseconds elapsed) const {
    if (elapsed.count() <= 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(
        std::floor(static_cast<long double>(elapsed.count()) * bytesPerSecond_ / 1e9L));
}

std::chrono::nanoseconds LinePacer::TimeOfByte(std::uint64_t count) const {
    auto t = static_cast<std::int64_t>(
        std::ceil(static_cast<long double>(count) * 1e9L / bytesPerSecond_));
    // Rounding may leave the time a nanosecond short of the byte.
    while (BytesDueBy(std::chrono::nanoseconds(t)) < count) {
        ++t;
    }
    return std::chrono::nanoseconds(t);
}

std::chrono::nanoseconds SteadyPaceClock::Now() {
    return std::chrono::steady_clock::now().time_since_epoch();
}

void SteadyPaceClock::SleepUntil(std::chrono::nanoseconds until,
                                 const std::function<bool()>& stop) {
    std::unique_lock lock(mutex_);
    wake_.wait_until(lock, std::chrono::steady_clock::time_point(until), stop);
}

void SteadyPaceClock::Notify() {
    // Taking the lock orders the stop request before the sleeper's next look at it.
    { std::lock_guard lock(mutex_); }
    wake_.notify_all();
}

} // namespace sim
