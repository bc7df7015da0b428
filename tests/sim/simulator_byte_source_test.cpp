// Pacing at the line rate, driven by a clock the test moves: what is due is
// delivered, nothing more, and the driver sleeps in between.
#include <gtest/gtest.h>

#include <limits>

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/comm.h"
#include "sim/line_pacer.h"
#include "sim/simulated_line.h"
#include "sim/simulator_byte_source.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using Bytes = std::vector<std::uint8_t>;

// Generous bounds on waiting for the driver thread, never a measure of time.
constexpr auto kPatience = 20s;

class ManualClock : public sim::PaceClock {
  public:
    nanoseconds Now() override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void SleepUntil(nanoseconds until, const std::function<bool()>& stop) override {
        std::unique_lock lock(mutex_);
        sleeping_ = true;
        until_ = until;
        changed_.notify_all();
        changed_.wait(lock, [&] { return now_ >= until || stop(); });
        sleeping_ = false;
    }
    void Notify() override {
        { std::lock_guard lock(mutex_); }
        changed_.notify_all();
    }
    void Advance(nanoseconds by) {
        std::lock_guard lock(mutex_);
        now_ += by;
        changed_.notify_all();
    }
    // Waits until the driver has done everything due and sleeps again;
    // answers the time it sleeps until.
    nanoseconds AwaitSleep() {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, kPatience, [&] { return sleeping_ && now_ < until_; }));
        return until_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    nanoseconds now_{1s};
    nanoseconds until_{};
    bool sleeping_ = false;
};

class RecordingSink : public win::CommSink {
  public:
    void Deliver(const std::uint8_t* bytes, std::size_t count) override {
        std::lock_guard lock(mutex_);
        bytes_.insert(bytes_.end(), bytes, bytes + count);
        ++deliveries_;
        changed_.notify_all();
    }
    // Keeps everything, as the line that simulate --pty serves does.
    std::size_t Room() const override { return SIZE_MAX; }
    void InputEnded() override {
        std::lock_guard lock(mutex_);
        ++ended_;
        changed_.notify_all();
    }
    Bytes Received() {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    int Ended() {
        std::lock_guard lock(mutex_);
        return ended_;
    }
    void AwaitEnd() {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, kPatience, [&] { return ended_ > 0; }));
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Bytes bytes_;
    int deliveries_ = 0;
    int ended_ = 0;
};

TEST(LinePacer, GivesNineHundredSixtyBytesASecondTimesTheSpeed) {
    struct Case {
        double speed;
        nanoseconds elapsed;
        std::uint64_t due;
    };
    const Case cases[] = {
        {1, 0s, 0},      {1, 1ms, 0},    {1, 1042ms, 1000}, {1, 1s, 960},     {1, 266667us, 256},
        {20, 1s, 19200}, {0.5, 2s, 960}, {1, -5s, 0},       {1000, 1ms, 960}, {1, 3600s, 3456000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sim::LinePacer(c.speed).BytesDueBy(c.elapsed), c.due)
            << c.speed << " x, " << c.elapsed.count() << " ns";
    }
    // The time of a byte is the first moment at which it is due.
    for (const double speed : {1.0, 3.0, 20.0, 0.7}) {
        const sim::LinePacer pacer(speed);
        for (std::uint64_t n = 1; n < 3000; n += 7) {
            const nanoseconds t = pacer.TimeOfByte(n);
            EXPECT_EQ(pacer.BytesDueBy(t), n);
            EXPECT_EQ(pacer.BytesDueBy(t - 1ns), n - 1);
        }
    }
}

// Times and counts beyond what their types hold saturate: a pause that
// would overflow is "never", not a wrapped number that spins a core.
TEST(LinePacer, SaturatesInsteadOfOverflowing) {
    constexpr auto kNever = nanoseconds::max();
    constexpr auto kAll = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        double speed;
        std::uint64_t byte;
        nanoseconds time; // of the byte
    };
    const Case cases[] = {
        {1e-13, 1, kNever},                // ~1e19 ns
        {sim::kMinSpeed, kAll, kNever},    // ~1.9e28 ns
        {sim::kMaxSpeed, kAll, kNever},    // ~1.9e13 s
        {sim::kMinSpeed, 1, 1041666667ns}, // a byte a second, a little over
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sim::LinePacer(c.speed).TimeOfByte(c.byte), c.time) << c.speed;
    }
    EXPECT_EQ(sim::LinePacer(sim::kMaxSpeed).BytesDueBy(kNever), 8854437155380584ull);
    EXPECT_EQ(sim::LinePacer(1e300).BytesDueBy(kNever), kAll);
    EXPECT_EQ(sim::LinePacer(1e-13).BytesDueBy(kNever), 0u);
}

sim::SimulatorOptions Options(double speed, std::uint64_t frames = 0) {
    sim::SimulatorOptions o;
    o.speed = speed;
    o.seed = 5;
    o.faults = sim::kAllFaults;
    o.frames = frames;
    return o;
}

TEST(SimulatorByteSource, DeliversWhatIsDueAndSleepsUntilMoreIs) {
    for (const double speed : {1.0, 20.0}) {
        auto clock = std::make_shared<ManualClock>();
        sim::SimulatorByteSource source(Options(speed), clock);
        RecordingSink sink;
        const sim::LinePacer pacer(speed);
        ASSERT_TRUE(source.Open(sink));
        const nanoseconds start = clock->Now();
        EXPECT_GE(clock->AwaitSleep() - start, 20ms) << "no wake-ups closer than a period";
        EXPECT_TRUE(sink.Received().empty());

        nanoseconds elapsed{};
        for (const nanoseconds step : {nanoseconds(1s), nanoseconds(250ms), nanoseconds(3s)}) {
            clock->Advance(step);
            elapsed += step;
            const nanoseconds wake = clock->AwaitSleep();
            const std::uint64_t due = pacer.BytesDueBy(elapsed);
            EXPECT_EQ(sink.Received().size(), due) << speed << " x after " << elapsed.count();
            // Asleep until the next byte at the earliest.
            EXPECT_GE(wake - start, pacer.TimeOfByte(due + 1));
        }
        source.Close();
        clock->Advance(10s);
        const Bytes received = sink.Received();
        EXPECT_EQ(received.size(), pacer.BytesDueBy(elapsed)) << "nothing after Close";

        // The same bytes as the unpaced capture of the same options.
        Bytes capture = sim::SimulatedCapture(Options(speed), received.size() / 256 + 2);
        capture.resize(received.size());
        EXPECT_EQ(received, capture);
    }
}

// A queue of little room that the program empties now and then.
class SmallQueue : public win::CommSink {
  public:
    explicit SmallQueue(std::size_t size) : size_(size) {}
    void Deliver(const std::uint8_t* bytes, std::size_t count) override {
        std::lock_guard lock(mutex_);
        overrun_ = overrun_ || held_ + count > size_;
        held_ += count;
        bytes_.insert(bytes_.end(), bytes, bytes + count);
    }
    std::size_t Room() const override {
        std::lock_guard lock(mutex_);
        return size_ - std::min(held_, size_);
    }
    void InputEnded() override {}
    void Empty() {
        std::lock_guard lock(mutex_);
        held_ = 0;
    }
    Bytes Received() {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    bool Overrun() {
        std::lock_guard lock(mutex_);
        return overrun_;
    }

  private:
    mutable std::mutex mutex_;
    std::size_t size_;
    std::size_t held_ = 0;
    bool overrun_ = false;
    Bytes bytes_;
};

TEST(SimulatorByteSource, WaitsForRoomInTheQueueInsteadOfLosingBytes) {
    auto clock = std::make_shared<ManualClock>();
    sim::SimulatorByteSource source(Options(1000), clock);
    SmallQueue queue(1000);
    ASSERT_TRUE(source.Open(queue));
    clock->AwaitSleep();
    // Ten seconds at 960,000 bytes a second are due at once; the queue takes
    // 1000 at a time, and the program empties it between deliveries.
    clock->Advance(10s);
    clock->AwaitSleep();
    EXPECT_EQ(queue.Received().size(), 1000u);
    for (int i = 0; i < 20; ++i) {
        queue.Empty();
        clock->Advance(20ms);
        clock->AwaitSleep();
    }
    source.Close();
    const Bytes received = queue.Received();
    EXPECT_EQ(received.size(), 21000u);
    EXPECT_FALSE(queue.Overrun());
    Bytes capture = sim::SimulatedCapture(Options(1000), received.size() / 256 + 2);
    capture.resize(received.size());
    EXPECT_EQ(received, capture);
}

TEST(SimulatorByteSource, EndsAfterItsFramesAndSaysSo) {
    auto clock = std::make_shared<ManualClock>();
    sim::SimulatorByteSource source(Options(1, 5), clock);
    RecordingSink sink;
    ASSERT_TRUE(source.Open(sink));
    clock->AwaitSleep();
    EXPECT_FALSE(source.Exhausted());
    clock->Advance(60s);
    sink.AwaitEnd();
    EXPECT_TRUE(source.Exhausted());
    EXPECT_EQ(sink.Ended(), 1);
    EXPECT_EQ(sink.Received(), sim::SimulatedCapture(Options(1), 5));
    source.Close();
}

TEST(SimulatorByteSource, StandsBehindAComPortOfThePortMap) {
    auto clock = std::make_shared<ManualClock>();
    auto source = std::make_shared<sim::SimulatorByteSource>(Options(1), clock);
    win::ResetComm();
    win::MapCommPort("COM2", source);
    const int cid = win::OpenComm("COM2", 8192, 16);
    ASSERT_EQ(cid, 1);
    clock->AwaitSleep();
    clock->Advance(1s);
    clock->AwaitSleep();
    win::COMSTAT stat;
    win::GetCommError(cid, &stat);
    EXPECT_EQ(stat.cbInQue, 960u);
    std::uint8_t frame[256];
    EXPECT_EQ(win::ReadComm(cid, frame, 256), 256);
    EXPECT_EQ(frame[0], kHeader0);
    EXPECT_EQ(frame[1], kHeader1);
    EXPECT_EQ(frame[2], kHeader2);
    EXPECT_EQ(win::CloseComm(cid), 0);
    win::ResetComm();
}

} // namespace
