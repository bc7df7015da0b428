/*
 * Replays capture files through the two byte sources and checks what reaches a RecordingSink.
 * PacedReplaySource delivers by itself at a given byte rate after Open, while FastReplaySource
 * delivers only when polled, as much as the sink has room for. WriteCapture and Pattern produce
 * the same byte sequence, one on disk and one in memory, so a lost, repeated or reordered byte
 * shows in the comparison. The sink's results are public and read without its lock, so the paced
 * tests first wait for the end or close the source.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/replay_byte_source.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Records when each delivery came and how much had come by then.
class RecordingSink : public win::CommSink {
  public:
    struct Delivery {
        Clock::time_point at;
        // Bytes received so far, including this delivery, which lets a test compare progress with
        // elapsed time directly.
        std::size_t total;
    };

    void Deliver(const std::uint8_t* bytes, std::size_t n) override {
        std::lock_guard lock(mutex_);
        got.insert(got.end(), bytes, bytes + n);
        deliveries.push_back({Clock::now(), got.size()});
        changed_.notify_all();
    }
    // Reads a plain field without the lock. The tests that change it do so between polls of a
    // FastReplaySource, not while a paced source is running.
    std::size_t Room() const override { return room; }
    void InputEnded() override {
        std::lock_guard lock(mutex_);
        ++ended;
        changed_.notify_all();
    }
    // Only counts and wakes no waiter, so a lost line would not end WaitEnded.
    void LineLost() override { ++lost; }

    bool WaitEnded(std::chrono::seconds timeout) {
        std::unique_lock lock(mutex_);
        // The condition is tested before waiting, so an end that came before the call is not
        // missed; false means the timeout ran out.
        return changed_.wait_for(lock, timeout, [this] { return ended > 0; });
    }

    std::size_t room = 8192;
    Bytes got;
    std::vector<Delivery> deliveries;
    int ended = 0;
    int lost = 0;

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

std::string WriteCapture(const std::string& name, std::size_t size) {
    const std::string path = testing::TempDir() + name;
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < size; ++i) {
        // 251 does not divide the usual power-of-two chunk sizes, so chunks start on different
        // values: offset 8192 holds 160, not 0, and a repeated or skipped chunk is noticed.
        out.put(static_cast<char>(i % 251));
    }
    return path;
}

// Must follow the same formula as WriteCapture, or the content checks compare against the wrong
// bytes.
Bytes Pattern(std::size_t size) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) {
        b[i] = static_cast<std::uint8_t>(i % 251);
    }
    return b;
}

TEST(PacedReplay, NeverRunsAheadOfTheLineAndEndsOnce) {
    const std::string path = WriteCapture("paced.bin", 600);
    // 600 bytes at 2000 bytes/s take about 0.3 s, well inside the ten-second wait.
    win::PacedReplaySource source(path, 2000); // quicker than the line, same pacing
    RecordingSink sink;
    const Clock::time_point opened = Clock::now();
    ASSERT_TRUE(source.Open(sink));
    ASSERT_TRUE(sink.WaitEnded(std::chrono::seconds(10)));
    EXPECT_TRUE(source.Exhausted());
    // Closed before the sink's fields are read, since they are read below without the mutex.
    source.Close();

    EXPECT_EQ(sink.got, Pattern(600));
    EXPECT_EQ(sink.ended, 1);
    EXPECT_EQ(sink.lost, 0) << "a capture that ends is no lost line";
    // More than ten deliveries for 600 bytes means fewer than 60 bytes in each on average.
    EXPECT_GT(sink.deliveries.size(), 10u) << "a trickle, not one lump";
    for (const auto& d : sink.deliveries) {
        const double seconds = std::chrono::duration<double>(d.at - opened).count();
        // At 0.1 s the limit is 0.1 * 2000 + 1 = 201 bytes. The clock was started before Open, so
        // a slow start only loosens it.
        EXPECT_LE(static_cast<double>(d.total), seconds * 2000 + 1) << "ahead of the line";
    }
}

TEST(PacedReplay, CloseStopsTheThreadAtOnceAndOpenStartsOver) {
    const std::string path = WriteCapture("long.bin", 96000); // 100 s at the line rate
    win::PacedReplaySource source(path);
    RecordingSink sink;
    ASSERT_TRUE(source.Open(sink));
    const Clock::time_point closing = Clock::now();
    source.Close();
    EXPECT_LT(Clock::now() - closing, std::chrono::seconds(2));
    EXPECT_FALSE(source.Exhausted());
    EXPECT_EQ(sink.ended, 0);

    RecordingSink again;
    ASSERT_TRUE(source.Open(again));
    source.Close();
    // Close may come before the first byte, so an empty sink is accepted; otherwise the first byte
    // must be the 0 that stands at offset 0.
    EXPECT_TRUE(again.got.empty() || again.got.front() == 0) << "from the capture's start";
}

TEST(FastReplay, DeliversWhatFitsAtEachPoll) {
    const std::string path = WriteCapture("fast.bin", 20000);
    win::FastReplaySource source(path);
    RecordingSink sink;
    EXPECT_FALSE(source.Poll()) << "nothing before Open";
    ASSERT_TRUE(source.Open(sink));
    sink.room = 8192;
    EXPECT_TRUE(source.Poll());
    EXPECT_EQ(sink.got.size(), 8192u);
    // With no room a poll delivers nothing and returns false, though 11808 bytes are still left.
    sink.room = 0;
    EXPECT_FALSE(source.Poll());
    // More room than the rest of the file needs, so a single poll delivers the remaining 11808
    // bytes and also reports the end.
    sink.room = 1u << 20;
    EXPECT_TRUE(source.Poll());
    EXPECT_TRUE(source.Exhausted());
    EXPECT_EQ(sink.got, Pattern(20000));
    EXPECT_EQ(sink.ended, 1);
}

TEST(Replay, WhatIsNoRegularFileFailsToOpenWithTheReason) {
    const std::string fifo = testing::TempDir() + "capture.fifo";
    ::unlink(fifo.c_str());
    // mkfifo fails on an existing name, so a fifo left by an earlier run is unlinked first.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {testing::TempDir() + "no-such-capture.bin", "No such file or directory"},
        {testing::TempDir(), "Is a directory"},
        {"/dev/zero", "not a regular file"}, // never ends
        {fifo, "not a regular file"},        // would block the open without a writer
    };
    for (const auto& c : cases) {
        RecordingSink sink;
        win::PacedReplaySource paced(c.path);
        win::FastReplaySource fast(c.path);
        EXPECT_FALSE(paced.Open(sink)) << c.path;
        EXPECT_FALSE(fast.Open(sink)) << c.path;
        // Looks for the reason inside the message, so the text may carry more, such as the path.
        EXPECT_NE(paced.OpenFailure().find(c.reason), std::string::npos) << paced.OpenFailure();
        EXPECT_NE(fast.OpenFailure().find(c.reason), std::string::npos) << fast.OpenFailure();
    }
    ::unlink(fifo.c_str());
}

// A capture is streamed, never read whole: a sparse file of 64 GiB opens at
// once, and each poll reads only what the queue takes.
TEST(Replay, AHugeCaptureIsStreamedInChunks) {
    const std::string path = testing::TempDir() + "huge.bin";
    { std::ofstream(path, std::ios::binary).put('\xFA'); }
    std::error_code ec;
    // The wide type matters: 64 << 30 does not fit in a 32-bit integer. Growing the file adds a
    // hole that reads as zeros, so 0xFA stays the only nonzero byte and marks the start.
    std::filesystem::resize_file(path, std::uintmax_t{64} << 30, ec);
    if (ec) {
        GTEST_SKIP() << "no sparse file of 64 GiB here: " << ec.message();
    }
    RecordingSink sink;
    win::FastReplaySource fast(path);
    ASSERT_TRUE(fast.Open(sink));
    sink.room = 8192;
    EXPECT_TRUE(fast.Poll());
    EXPECT_TRUE(fast.Poll());
    EXPECT_EQ(sink.got.size(), 2u * 8192);
    EXPECT_EQ(sink.got[0], 0xFA);
    EXPECT_FALSE(fast.Exhausted());
    fast.Close();
    EXPECT_FALSE(fast.Poll()) << "nothing after Close";

    // Even at a million bytes per second 64 GiB would take about 19 hours, so Close has to
    // interrupt the replay rather than wait for it.
    win::PacedReplaySource paced(path, 1'000'000);
    RecordingSink lined;
    ASSERT_TRUE(paced.Open(lined));
    const Clock::time_point closing = Clock::now();
    paced.Close();
    EXPECT_LT(Clock::now() - closing, std::chrono::seconds(2));
    std::filesystem::remove(path);
}

} // namespace
