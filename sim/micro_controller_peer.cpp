/*
 * Runs a MicroController on its own thread against a file descriptor: poll waits for a byte, the
 * target takes it, and its answer, if there is one, is written back. The target is shared with
 * callers, so the thread changes it and Target copies it under one mutex. A pipe wakes the thread
 * out of its endless poll when Stop is called.
 */
#include "sim/micro_controller_peer.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace sim {

MicroControllerPeer::MicroControllerPeer(int fd, int lineFd, const MicroControllerSetup& setup)
    : fd_(fd), lineFd_(lineFd), target_(setup) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        wake_[0] = wake_[1] = -1;
    }
    // Started last, because Run copies the pipe's read end into its poll set as soon as it begins.
    thread_ = std::thread([this] { Run(); });
}

MicroControllerPeer::~MicroControllerPeer() {
    // The thread must be joined before the pipe closes, since it polls the read end until it
    // returns. The two descriptors passed in stay open.
    Stop();
    for (int& end : wake_) {
        if (end >= 0) {
            ::close(end);
        }
    }
}

void MicroControllerPeer::Stop() {
    // After the join the thread is no longer joinable, so the destructor's call does nothing when
    // Stop was already called.
    if (thread_.joinable()) {
        const char stop = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_[1], &stop, 1);
        thread_.join();
    }
}

MicroController MicroControllerPeer::Target() const {
    std::lock_guard lock(mutex_);
    return target_;
}

void MicroControllerPeer::Run() {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Tested before the data, so a stop wins over bytes still waiting to be read.
        if (fds[1].revents) {
            return;
        }
        if (fds[0].revents & POLLIN) {
            std::uint8_t byte = 0;
            const ssize_t n = ::read(fd_, &byte, 1);
            if (n != 1) {
                continue;
            }
            std::optional<std::uint8_t> answer;
            int slowMs = 0;
            {
                // The lock ends before the sleep and the write, so Target does not wait out
                // `slowMs`.
                std::lock_guard lock(mutex_);
                if (lineFd_ >= 0) {
                    const std::string wrong = CheckLoadLineSettings(lineFd_);
                    if (!wrong.empty()) {
                        target_.NoteProtocolError(wrong);
                    }
                }
                answer = target_.Receive(byte);
                slowMs = target_.setup().slowMs;
            }
            if (answer) {
                if (slowMs > 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(slowMs));
                }
                [[maybe_unused]] ssize_t written = ::write(fd_, &*answer, 1);
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            // No one holds the near end for now; wait for the next opener.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

} // namespace sim
