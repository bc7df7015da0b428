#include "cli/live_run.h"

#include <algorithm>

#include "pages/page_dispatch.h"
#include "platform/comm.h"
#include "platform/messages.h"
#include "serial/receive_handler.h"
#include "window_record/ev_info.h"

namespace {

// Names a lost line: the program closes the port and says so in this box.
bool LineWasLost(const win::HeadlessHost& host, std::size_t from) {
    const auto& boxes = host.MessageBoxes();
    for (std::size_t i = from; i < boxes.size(); ++i) {
        if (boxes[i].caption == "CommPort Failure") {
            return true;
        }
    }
    return false;
}

} // namespace

LiveRun::LiveRun(ReceiveSession& session, std::optional<StopRequests::Clock::duration> limit,
                 std::function<void()> everySecond)
    : session_(session), everySecond_(std::move(everySecond)),
      requests_([this] { Wake(); },
                everySecond_ ? std::chrono::milliseconds(1000) : std::chrono::milliseconds(0),
                limit) {
    session_.Host().onPump = [this] { OnPump(); };
}

LiveRun::~LiveRun() {
    session_.Host().onPump = nullptr;
}

void LiveRun::ReconnectOnLoss(std::function<void(bool lost)> onChange) {
    reconnect_ = true;
    onChange_ = std::move(onChange);
}

// Watcher thread: the host's loop and a back-off wait both hear of it.
void LiveRun::Wake() {
    session_.Host().Wake();
    {
        std::lock_guard lock(wakeMutex_);
        wakePending_ = true;
    }
    woken_.notify_all();
}

void LiveRun::Stop() {
    stopped_ = true;
    OnPump();
}

bool LiveRun::StopAsked() const {
    return stopped_ || requests_.Signal() != 0 || requests_.TimeUp();
}

// Program thread, from every look at the queue: the quit message ends the
// loop once the messages before it are handled.
void LiveRun::OnPump() {
    if (!quitPosted_ && StopAsked()) {
        quitPosted_ = true;
        win::PostQuitMessage(0);
    }
    if (requests_.TakeTick() && everySecond_) {
        everySecond_();
    }
    if (pump_) {
        pump_();
    }
}

LiveRun::Gaps LiveRun::SourceGaps() const {
    Gaps g = gaps_;
    if (g.open) {
        g.seconds += std::chrono::duration<double>(StopRequests::Clock::now() - gapStart_).count();
    }
    return g;
}

std::uint64_t LiveRun::Overruns() const {
    const EVInfo* info = GetEVInfo(session_.Window());
    return earlierOverruns_ + (info != nullptr ? win::CommOverruns(info->idComDev) : 0);
}

LiveRun::End LiveRun::RunConnected() {
    boxesBefore_ = session_.Host().MessageBoxes().size();
    session_.Host().onPump = [this] { OnPump(); };
    OnPump();
    session_.Run();
    session_.Host().onPump = nullptr;
    // The loop can end on a line gone quiet for good before the loss was
    // handled: the rest is read and the user told, as the program does.
    const EVInfo* info = GetEVInfo(session_.Window());
    if (info != nullptr && info->fConnected && win::CommLineLost(info->idComDev)) {
        win::SendMessage(session_.Window(), win::WM_COMMNOTIFY,
                         static_cast<win::WPARAM>(info->idComDev), win::CN_RECEIVE);
    }
    // Stopped by a signal or the time limit: the whole frames already queued
    // are taken before the caller closes anything. A command that stopped
    // the run itself has had what it wanted.
    if (!stopped_) {
        ReadOutQueuedFrames(session_.Window(), nCurrentPage);
    }
    if (LineWasLost(session_.Host(), boxesBefore_)) {
        return End::Lost;
    }
    if (stopped_) {
        return End::Stopped;
    }
    if (requests_.Signal() != 0) {
        return End::Signal;
    }
    if (requests_.TimeUp()) {
        return End::TimeUp;
    }
    return End::SourceEnded;
}

bool LiveRun::Reconnect() {
    auto wait = kFirstRetry;
    for (;;) {
        const auto until = StopRequests::Clock::now() + wait;
        for (;;) {
            if (StopAsked()) {
                return false;
            }
            if (requests_.TakeTick() && everySecond_) {
                everySecond_();
            }
            std::unique_lock lock(wakeMutex_);
            if (!wakePending_ &&
                woken_.wait_until(lock, until, [this] { return wakePending_; }) == false) {
                break; // the wait is over
            }
            wakePending_ = false;
        }
        if (session_.Connect()) {
            return true;
        }
        wait = std::min(wait * 2, kLongestRetry);
    }
}

LiveRun::End LiveRun::Run() {
    for (;;) {
        const End end = RunConnected();
        if (end != End::Lost || !reconnect_) {
            return end;
        }
        // The next Connect counts afresh.
        earlierOverruns_ = Overruns();
        gaps_.open = true;
        ++gaps_.count;
        gapStart_ = StopRequests::Clock::now();
        if (onChange_) {
            onChange_(true);
        }
        const bool back = Reconnect();
        gaps_.seconds +=
            std::chrono::duration<double>(StopRequests::Clock::now() - gapStart_).count();
        gaps_.open = false;
        if (!back) {
            if (stopped_) {
                return End::Stopped;
            }
            return requests_.Signal() != 0 ? End::Signal : End::TimeUp;
        }
        if (onChange_) {
            onChange_(false);
        }
    }
}
