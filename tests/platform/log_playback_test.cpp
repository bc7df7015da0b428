/*
 * Plays fixture logs through a win::LogPlaybackSource into a FrameSink and checks order, pacing,
 * pausing, speed limits, closing and reopening. WriteLog puts a header record and numbered frames
 * on disk, and Frames builds the same bytes in memory for comparison. The source delivers while
 * the test thread waits, so the sink keeps its state under a mutex and signals each change. A test
 * opens the source, blocks in WaitFor until enough bytes or the end have come, then compares
 * copies taken from the sink.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/log_playback_source.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kRecord = win::LogPlaybackSource::kRecordSize;

class FrameSink : public win::CommSink {
  public:
    void Deliver(const std::uint8_t* bytes, std::size_t n) override {
        std::lock_guard lock(mutex_);
        got_.insert(got_.end(), bytes, bytes + n);
        // Recorded after the insert, so the total includes this delivery: two deliveries of 10
        // bytes give totals 10 and 20.
        arrivals_.push_back({Clock::now(), got_.size()});
        changed_.notify_all();
    }
    // The room does not shrink as bytes arrive, so any pacing a test sees comes from the source
    // and not from a full sink.
    std::size_t Room() const override { return 8192; }
    void InputEnded() override {
        std::lock_guard lock(mutex_);
        // A count rather than a flag, so that a second end would show up in the tests that expect
        // exactly one.
        ++ended_;
        changed_.notify_all();
    }

    // Waits (generously) until `done` holds of what has come.
    bool WaitFor(const std::function<bool(const Bytes&, int ended)>& done) {
        std::unique_lock lock(mutex_);
        // The predicate runs with the mutex held, so it gets the state as arguments; calling Got()
        // or Ended() from it would lock the same mutex twice. It is also tested before the first
        // wait, so bytes that came earlier are not missed. False means that 20 s passed without it
        // holding.
        return changed_.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return done(got_, ended_); });
    }
    // Returns a copy, so the caller can compare at leisure while the source may still be
    // delivering.
    Bytes Got() {
        std::lock_guard lock(mutex_);
        return got_;
    }
    int Ended() {
        std::lock_guard lock(mutex_);
        return ended_;
    }
    std::vector<std::pair<Clock::time_point, std::size_t>> Arrivals() {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Bytes got_;
    int ended_ = 0;
    std::vector<std::pair<Clock::time_point, std::size_t>> arrivals_;
};

// Frame i of a fixture log is 256 bytes of the value i (the header: 0xEE).
Bytes Frame(int i) {
    // The cast keeps the low eight bits, so values repeat every 256 frames: frame 400 is filled
    // with 144.
    return Bytes(kRecord, static_cast<std::uint8_t>(i));
}

// Both ends are included, and a first above last gives no bytes: Frames(1, 0) is what a log with
// only a header should play.
Bytes Frames(int first, int last) {
    Bytes all;
    for (int i = first; i <= last; ++i) {
        const Bytes f = Frame(i);
        all.insert(all.end(), f.begin(), f.end());
    }
    return all;
}

// A header, `frames` frames, then `tail` bytes of a record cut short.
std::string WriteLog(const std::string& name, int frames, std::size_t tail = 0) {
    const std::string path = testing::TempDir() + name;
    std::ofstream out(path, std::ios::binary);
    const Bytes header(kRecord, 0xEE);
    out.write(reinterpret_cast<const char*>(header.data()), kRecord);
    const Bytes body = Frames(1, frames);
    out.write(reinterpret_cast<const char*>(body.data()),
              static_cast<std::streamsize>(body.size()));
    out.write(std::string(tail, 'x').data(), static_cast<std::streamsize>(tail));
    // The stream is closed as the function returns, so the bytes are flushed before the caller
    // opens the path.
    return path;
}

TEST(LogPlayback, PlaysTheFramesAfterTheHeaderInOrderAndEndsOnce) {
    struct Row {
        const char* name;
        int frames;
        std::size_t tail;
    };
    // A frame count of -1 selects a two-byte file instead of WriteLog. In the cut row 868 bytes
    // follow the header, which is three whole records of 256 and 100 bytes that must not be
    // delivered.
    constexpr Row rows[] = {
        {"header alone", 0, 0},
        {"one frame", 1, 0},
        {"three frames and a cut record", 3, 100},
        {"shorter than a header", -1, 0},
    };
    for (const Row& row : rows) {
        std::string path;
        if (row.frames < 0) {
            path = testing::TempDir() + "short.EV";
            std::ofstream(path, std::ios::binary) << "EV";
        } else {
            path = WriteLog("playback.EV", row.frames, row.tail);
        }
        const int frames = std::max(row.frames, 0);
        win::LogPlaybackSource source(path, 64);
        FrameSink sink;
        ASSERT_TRUE(source.Open(sink)) << row.name;
        EXPECT_EQ(source.Records(), static_cast<std::uint64_t>(frames)) << row.name;
        ASSERT_TRUE(sink.WaitFor([](const Bytes&, int ended) { return ended > 0; })) << row.name;
        EXPECT_EQ(sink.Got(), Frames(1, frames)) << row.name;
        EXPECT_EQ(source.Record(), static_cast<std::uint64_t>(frames)) << row.name;
        EXPECT_TRUE(source.Exhausted()) << row.name;
        source.Close();
        // Checked after Close, so an end reported a second time by closing would be counted too.
        EXPECT_EQ(sink.Ended(), 1) << row.name;
    }
}

TEST(LogPlayback, PacesAtTheLineRateTimesTheSpeed) {
    const std::string path = WriteLog("paced.EV", 3);
    // 960 bytes/s times 4: the three frames take at least 0.2 s.
    win::LogPlaybackSource source(path, 4);
    FrameSink sink;
    // Taken before Open, so the measured time can only be longer than the playing time and the
    // limit below stays fair.
    const Clock::time_point opened = Clock::now();
    ASSERT_TRUE(source.Open(sink));
    ASSERT_TRUE(sink.WaitFor([](const Bytes&, int ended) { return ended > 0; }));
    const auto arrivals = sink.Arrivals();
    // The bound is 3 * 256 / 32 = 24 deliveries, so they must average less than 32 bytes each.
    EXPECT_GT(arrivals.size(), 3u * kRecord / 32) << "a trickle within each frame";
    for (const auto& [at, total] : arrivals) {
        const double seconds = std::chrono::duration<double>(at - opened).count();
        // After 0.1 s at most 0.1 * 3840 + 1 = 385 bytes may have come; the one extra byte allows
        // for rounding.
        EXPECT_LE(static_cast<double>(total), seconds * 960 * 4 + 1) << "ahead of the line";
    }
}

TEST(LogPlayback, PausedItSendsOnlyWholeFramesAndOnlyWhenStepped) {
    const std::string path = WriteLog("paused.EV", 4);
    win::LogPlaybackSource source(path, 1);
    // Atomic because the callback can run while the test thread is busy elsewhere.
    std::atomic<int> changes{0};
    source.SetOnChange([&] { ++changes; });
    FrameSink sink;
    ASSERT_TRUE(source.Open(sink));
    // Paused on its way through the first frame: that frame is finished.
    ASSERT_TRUE(sink.WaitFor([](const Bytes& got, int) { return !got.empty(); }));
    source.SetPaused(true);
    EXPECT_TRUE(source.Paused());
    ASSERT_TRUE(sink.WaitFor([](const Bytes& got, int) { return got.size() >= kRecord; }));
    const auto until = Clock::now() + std::chrono::seconds(20);
    // The last byte of the frame can reach the sink before the source reports that it is held, so
    // this polls, with a deadline to keep a failure from hanging.
    while (!source.Held() && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(source.Held());
    std::this_thread::sleep_for(std::chrono::milliseconds(400)); // a frame and a half
    EXPECT_EQ(sink.Got(), Frame(1)) << "nothing more while paused";
    EXPECT_EQ(source.Record(), 1u);

    source.Step();
    ASSERT_TRUE(sink.WaitFor([](const Bytes& got, int) { return got.size() >= 2 * kRecord; }));
    // Gives a third frame time to show itself: at 960 bytes/s about 96 bytes of it would arrive in
    // 100 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sink.Got(), Frames(1, 2)) << "one step, one frame";
    EXPECT_EQ(source.Record(), 2u);

    source.SetSpeed(64);
    source.SetPaused(false);
    ASSERT_TRUE(sink.WaitFor([](const Bytes&, int ended) { return ended > 0; }));
    EXPECT_EQ(sink.Got(), Frames(1, 4));
    source.Step(); // not paused, and nothing left: ignored
    source.Close();
    // A lower bound: four frames and at least three control calls, so extra notifications do not
    // fail the test.
    EXPECT_GE(changes, 4 + 3) << "each frame and each control is told";
}

TEST(LogPlayback, KeepsTheSpeedWithinItsBoundsAndFailsOnWhatIsNoFile) {
    // Not opened in this test; the speed can be set and read back without a file.
    win::LogPlaybackSource source("unused.EV", 8);
    const std::pair<double, double> rows[] = {{2, 2},
                                              {5000, win::LogPlaybackSource::kMaxSpeed},
                                              {0, win::LogPlaybackSource::kMinSpeed},
                                              {0.001, win::LogPlaybackSource::kMinSpeed}};
    for (const auto& [asked, kept] : rows) {
        source.SetSpeed(asked);
        EXPECT_DOUBLE_EQ(source.Speed(), kept) << asked;
    }
    // The second path exists but is a directory, so finding something at the path is not enough
    // for Open to succeed.
    for (const std::string& path : {testing::TempDir() + "no-such-log.EV", testing::TempDir()}) {
        win::LogPlaybackSource missing(path);
        FrameSink sink;
        EXPECT_FALSE(missing.Open(sink)) << path;
    }
}

TEST(LogPlayback, CloseStopsAPausedOrPacedPlayAtOnceAndOpenStartsOver) {
    const std::string path = WriteLog("long.EV", 400); // 107 s at the line rate
    for (const bool paused : {false, true}) {
        win::LogPlaybackSource source(path);
        // Set before Open, so one pass closes a source that is pacing its bytes and the other one
        // that has been paused from the start.
        source.SetPaused(paused);
        FrameSink sink;
        ASSERT_TRUE(source.Open(sink));
        const Clock::time_point closing = Clock::now();
        source.Close();
        EXPECT_LT(Clock::now() - closing, std::chrono::seconds(2));
        // Stopping early is not the end of the log, so the sink must not be told that input ended.
        EXPECT_EQ(sink.Ended(), 0);

        // At the line rate the log would outlast the 20 s limit of WaitFor, so the speed is raised
        // before reopening.
        source.SetSpeed(1024);
        source.SetPaused(false);
        FrameSink again;
        ASSERT_TRUE(source.Open(again));
        ASSERT_TRUE(again.WaitFor([](const Bytes&, int ended) { return ended > 0; }));
        EXPECT_EQ(again.Got(), Frames(1, 400)) << "from the first frame";
    }
}

} // namespace
