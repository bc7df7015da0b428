#include "cli/live_run.h"

#include "pages/page_dispatch.h"
#include "platform/comm.h"
#include "platform/messages.h"
#include "serial/receive_handler.h"
#include "window_record/ev_info.h"

namespace {

// Names a lost line: the program closes the port and says so in this box.
bool LineWasLost(const win::HeadlessHost& host) {
    for (const auto& box : host.MessageBoxes()) {
        if (box.caption == "CommPort Failure") {
            return true;
        }
    }
    return false;
}

} // namespace

LiveRun::LiveRun(ReceiveSession& session, std::optional<StopRequests::Clock::duration> limit,
                 std::function<void()> everySecond)
    : session_(session), everySecond_(std::move(everySecond)),
      requests_([&host = session.Host()] { host.Wake(); },
                everySecond_ ? std::chrono::milliseconds(1000) : std::chrono::milliseconds(0),
                limit) {
    session_.Host().onPump = [this] { OnPump(); };
}

LiveRun::~LiveRun() {
    session_.Host().onPump = nullptr;
}

void LiveRun::Stop() {
    stopped_ = true;
    OnPump();
}

// Program thread, from every look at the queue: the quit message ends the
// loop once the messages before it are handled.
void LiveRun::OnPump() {
    if (!quitPosted_ && (stopped_ || requests_.Signal() != 0 || requests_.TimeUp())) {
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

LiveRun::End LiveRun::Run() {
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
    if (LineWasLost(session_.Host())) {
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
