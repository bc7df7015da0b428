// When the bytes of the controller's line fall due: 9600 baud with ten bit
// times a byte (8N1) is 960 bytes a second (3.75 frames), times a speed factor.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace sim {

inline constexpr double kLineBytesPerSecond = 960.0;

class LinePacer {
  public:
    explicit LinePacer(double speed) : bytesPerSecond_(kLineBytesPerSecond * speed) {}

    // How many bytes have arrived `elapsed` after the line started.
    std::uint64_t BytesDueBy(std::chrono::nanoseconds elapsed) const;
    // The earliest time after the start by which `count` bytes have arrived.
    std::chrono::nanoseconds TimeOfByte(std::uint64_t count) const;

  private:
    double bytesPerSecond_;
};

// The time the pacing goes by, so that tests can drive it.
class PaceClock {
  public:
    virtual ~PaceClock() = default;
    // Time since an origin of the clock's own.
    virtual std::chrono::nanoseconds Now() = 0;
    // Sleeps until Now() reaches `until` or `stop` answers true; `stop` is
    // asked again after each Notify.
    virtual void SleepUntil(std::chrono::nanoseconds until, const std::function<bool()>& stop) = 0;
    // Wakes a sleeper to ask its `stop` again. Any thread.
    virtual void Notify() = 0;
};

// The steady clock of the machine.
class SteadyPaceClock : public PaceClock {
  public:
    std::chrono::nanoseconds Now() override;
    void SleepUntil(std::chrono::nanoseconds until, const std::function<bool()>& stop) override;
    void Notify() override;

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
};

} // namespace sim
