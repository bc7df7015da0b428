// The program's message loop over a live source until the source ends or is
// lost, the user stops it (SIGINT, SIGTERM), a time limit passes or the
// command itself has had enough.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "cli/receive_session.h"
#include "cli/stop_requests.h"

class LiveRun {
  public:
    enum class End { SourceEnded, Signal, TimeUp, Stopped, Lost };

    // Watches for the signals from now on. `everySecond` runs on the program's
    // thread about once a second while the loop runs (none when empty).
    LiveRun(ReceiveSession& session, std::optional<StopRequests::Clock::duration> limit,
            std::function<void()> everySecond = {});
    ~LiveRun();
    LiveRun(const LiveRun&) = delete;
    LiveRun& operator=(const LiveRun&) = delete;

    // Runs the loop; returns how it ended. The port stays as the loop left it.
    End Run();
    // Program thread: ends the loop once the handler now running returns.
    void Stop();
    // Runs on the program's thread each time the program looks at its queue,
    // for a command that acts on what its other threads only flag (keys).
    void OnEveryPump(std::function<void()> pump) { pump_ = std::move(pump); }

  private:
    void OnPump();

    ReceiveSession& session_;
    std::function<void()> everySecond_;
    std::function<void()> pump_;
    StopRequests requests_;
    bool stopped_ = false;
    bool quitPosted_ = false;
};
