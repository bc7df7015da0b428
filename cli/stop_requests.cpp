/*
 * Turns SIGINT, SIGTERM, a periodic tick and a time limit into atomic flags and a wake-up call.
 * The handler writes the signal's number to a non-blocking pipe; a watcher thread polls that pipe
 * with a timeout set to the next tick or deadline, updates the flags, then calls wake. The
 * handler, its pipe descriptor and the saved actions and mask are process-wide, so objects must
 * not overlap in time.
 */
#include "cli/stop_requests.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <system_error>
#include <unistd.h>

namespace {

// The handler's only state: where it writes. Set before the handlers are in
// place and cleared after they are gone.
volatile std::sig_atomic_t stopPipe = -1;
struct sigaction previousInt {};
struct sigaction previousTerm {};
sigset_t previousMask;

// Async-signal-safe: one write of the signal's number.
extern "C" void OnStopSignal(int signo) {
    // The handler may interrupt code between a failed call and its look at errno, so write must
    // not leave its own value there.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    if (stopPipe >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(stopPipe, &byte, 1);
    }
    errno = saved;
}

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// What the watcher reads to end, rather than a signal number.
constexpr unsigned char kEndWatch = 0;

} // namespace

StopRequests::StopRequests(std::function<void()> wake, std::chrono::milliseconds tick,
                           std::optional<Clock::duration> limit)
    : wake_(std::move(wake)), tickPeriod_(tick) {
    if (limit) {
        deadline_ = Clock::now() + *limit;
    }
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    stopPipe = pipe_[1];
    const sigset_t set = StopSignals();
    // Blocked before the watcher starts, since a new thread inherits the mask; the watcher
    // unblocks the signals for itself.
    pthread_sigmask(SIG_BLOCK, &set, &previousMask);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
    watcher_ = std::thread([this] { Watch(); });
}

StopRequests::~StopRequests() {
    // Signal numbers start at 1, so 0 cannot be mistaken for one. The watcher is joined first,
    // then the handlers go, and the pipe is closed last, when neither uses it.
    const unsigned char end = kEndWatch;
    while (::write(pipe_[1], &end, 1) < 0 && errno == EINTR) {
    }
    watcher_.join();
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
    stopPipe = -1;
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void StopRequests::Watch() {
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    Clock::time_point nextTick = Clock::now() + tickPeriod_;
    for (;;) {
        const Clock::time_point now = Clock::now();
        Clock::time_point until = Clock::time_point::max();
        if (tickPeriod_.count() > 0) {
            until = nextTick;
        }
        // Once the limit has been reported the deadline no longer counts; otherwise the timeout
        // would stay 0 and the loop would spin.
        if (deadline_ && !timeUp_ && *deadline_ < until) {
            until = *deadline_;
        }
        int timeoutMs = -1;
        if (until != Clock::time_point::max()) {
            // Rounded up: with 0.4 ms left, rounding down would poll with 0 again and again until
            // the time came.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
            timeoutMs = static_cast<int>(std::max<long long>(0, left.count()));
        }
        pollfd p{pipe_[0], POLLIN, 0};
        const int r = ::poll(&p, 1, timeoutMs);
        // A signal taken on this thread interrupts poll with EINTR; its byte is then already in
        // the pipe, so go on and read.
        if (r < 0 && errno != EINTR) {
            return;
        }
        bool woke = false;
        unsigned char bytes[16];
        ssize_t n;
        while ((n = ::read(pipe_[0], bytes, sizeof bytes)) > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                if (bytes[i] == kEndWatch) {
                    return;
                }
                int expected = 0;
                // Only the first signal is kept: after SIGINT, a later SIGTERM still wakes but
                // does not replace it.
                signal_.compare_exchange_strong(expected, bytes[i]);
                woke = true;
            }
        }
        const Clock::time_point after = Clock::now();
        if (tickPeriod_.count() > 0 && after >= nextTick) {
            tick_ = true;
            woke = true;
            // Missed ticks merge into one and the rhythm stays: with a 1000 ms period, a tick due
            // at 1000 but seen at 3200 sets the next to 4000.
            while (nextTick <= after) {
                nextTick += tickPeriod_;
            }
        }
        if (deadline_ && !timeUp_ && after >= *deadline_) {
            timeUp_ = true;
            woke = true;
        }
        if (woke && wake_) {
            wake_();
        }
    }
}
