// A pseudo-terminal pair for the source tests.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "program_side.h"

// A pty pair in raw mode: the test writes on the master as the controller
// would, the source opens the slave by its path.
class Pty {
  public:
    Pty() {
        termios raw{};
        cfmakeraw(&raw);
        char name[128] = {};
        if (openpty(&master_, &slave_, name, &raw, nullptr) == 0) {
            path_ = name;
            // Not inherited by a server the test starts, which would keep the
            // line up after the test hangs up.
            fcntl(master_, F_SETFD, FD_CLOEXEC);
            fcntl(slave_, F_SETFD, FD_CLOEXEC);
        }
    }
    ~Pty() {
        CloseMaster();
        if (slave_ >= 0) {
            close(slave_);
        }
    }
    const std::string& Path() const { return path_; }
    int Slave() const { return slave_; }

    // Writes in 16-byte pieces at 960 bytes/s, as the line delivers them.
    void WriteAtLinePace(const Bytes& bytes) {
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at < bytes.size(); at += 16) {
            const std::size_t n = std::min<std::size_t>(16, bytes.size() - at);
            std::this_thread::sleep_until(start + std::chrono::microseconds(at * 1'000'000 / 960));
            ASSERT_EQ(write(master_, bytes.data() + at, n), static_cast<ssize_t>(n));
        }
    }
    void CloseMaster() {
        if (master_ >= 0) {
            close(master_);
            master_ = -1;
        }
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};
