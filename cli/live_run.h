// The program's message loop over a live source until the source ends or is
// lost, the user stops it (SIGINT, SIGTERM), a time limit passes or the
// command itself has had enough. Under ReconnectOnLoss a lost source is opened
// again with back-off instead, and the loop goes on with the same log.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "cli/receive_session.h"
#include "cli/stop_requests.h"

class LiveRun {
  public:
    enum class End { SourceEnded, Signal, TimeUp, Stopped, Lost };

    // The first wait after a loss, doubled after each failed attempt up to the
    // longest.
    static constexpr std::chrono::milliseconds kFirstRetry{1000};
    static constexpr std::chrono::milliseconds kLongestRetry{30000};

    // Times the source was away and for how long, the gap now open included.
    struct Gaps {
        std::uint32_t count = 0;
        double seconds = 0;
        bool open = false; // the source is away now
    };

    // Watches for the signals from now on. `everySecond` runs on the program's
    // thread about once a second while the loop runs or waits to reconnect
    // (none when empty).
    LiveRun(ReceiveSession& session, std::optional<StopRequests::Clock::duration> limit,
            std::function<void()> everySecond = {});
    ~LiveRun();
    LiveRun(const LiveRun&) = delete;
    LiveRun& operator=(const LiveRun&) = delete;

    // A lost source is reopened (1 s, doubling to 30 s between attempts) until
    // it is back or the run is stopped; `onChange` runs on the program's thread
    // when it is lost (true) and when it is back (false).
    void ReconnectOnLoss(std::function<void(bool lost)> onChange = {});

    // Runs the loop; returns how it ended (never Lost under ReconnectOnLoss).
    // The port stays as the loop left it.
    End Run();
    // Program thread: ends the loop once the handler now running returns.
    void Stop();
    // Program thread.
    Gaps SourceGaps() const;
    // Program thread: the times received bytes found the input queue full,
    // over every connection of the run.
    std::uint64_t Overruns() const;
    // Runs on the program's thread each time the program looks at its queue,
    // for a command that acts on what its other threads only flag (keys).
    void OnEveryPump(std::function<void()> pump) { pump_ = std::move(pump); }

  private:
    void OnPump();
    void Wake();
    End RunConnected();
    bool StopAsked() const;
    // Waits out the back-off and reopens; false when the run was stopped first.
    bool Reconnect();

    ReceiveSession& session_;
    std::function<void()> everySecond_;
    std::mutex wakeMutex_;
    std::condition_variable woken_;
    bool wakePending_ = false;
    std::function<void()> pump_;
    StopRequests requests_;
    bool stopped_ = false;
    bool quitPosted_ = false;
    bool reconnect_ = false;
    std::function<void(bool)> onChange_;
    std::size_t boxesBefore_ = 0;
    Gaps gaps_;
    std::uint64_t earlierOverruns_ = 0; // of the connections before this one
    StopRequests::Clock::time_point gapStart_;
};
