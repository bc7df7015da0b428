#include "sim/line_pacer.h"

#include <cmath>
#include <limits>

namespace sim {

// Both directions saturate: a time or a count beyond what the types hold is
// their largest value, never a conversion that overflows.
std::uint64_t LinePacer::BytesDueBy(std::chrono::nanoseconds elapsed) const {
    if (elapsed.count() <= 0 || !(bytesPerSecond_ > 0)) {
        return 0;
    }
    const long double due =
        std::floor(static_cast<long double>(elapsed.count()) * bytesPerSecond_ / 1e9L);
    if (!(due < static_cast<long double>(std::numeric_limits<std::uint64_t>::max()))) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(due);
}

std::chrono::nanoseconds LinePacer::TimeOfByte(std::uint64_t count) const {
    constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
    const long double exact =
        bytesPerSecond_ > 0 ? std::ceil(static_cast<long double>(count) * 1e9L / bytesPerSecond_)
                            : static_cast<long double>(kNever);
    if (!(exact < static_cast<long double>(kNever))) {
        return std::chrono::nanoseconds(kNever);
    }
    auto t = static_cast<std::int64_t>(exact);
    // Rounding may leave the time a nanosecond short of the byte.
    while (t < kNever && BytesDueBy(std::chrono::nanoseconds(t)) < count) {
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
