// SIGINT and SIGTERM as a user's request to stop a command that runs until it
// is stopped, and the times such a command acts on by itself (a status line
// each second, the end of a --duration). The signal handler only writes to a
// pipe; a watcher thread reads it and calls `wake`, so that the program's
// thread, asleep in its host, looks at the flags below.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

class StopRequests {
  public:
    using Clock = std::chrono::steady_clock;

    // Installs the handlers (one StopRequests at a time) and blocks the two
    // signals in the calling thread and in the threads it starts from now on:
    // only the watcher takes them. `wake` runs on the watcher thread after a
    // signal, every `tick` (none when zero) and when `limit` has passed since
    // now. Throws std::system_error when the pipe or the thread cannot be made.
    StopRequests(std::function<void()> wake, std::chrono::milliseconds tick,
                 std::optional<Clock::duration> limit = std::nullopt);
    // Ends the watcher and puts the handlers and the signal mask back.
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    // Any thread. The signal that asked to stop, 0 while none has.
    int Signal() const { return signal_.load(); }
    // Any thread. Whether the limit has passed.
    bool TimeUp() const { return timeUp_.load(); }
    // Any thread. True once for each tick that has come since the last call.
    bool TakeTick() { return tick_.exchange(false); }

  private:
    void Watch();

    std::function<void()> wake_;
    std::chrono::milliseconds tickPeriod_;
    std::optional<Clock::time_point> deadline_;
    int pipe_[2] = {-1, -1};
    std::atomic<int> signal_{0};
    std::atomic<bool> timeUp_{false};
    std::atomic<bool> tick_{false};
    std::thread watcher_;
};
