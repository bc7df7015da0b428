// evtool started as a process of its own, for commands that run until they
// are stopped: its standard output read line by line as it comes, signals
// sent to it, its exit status. The including test program defines EVTOOL_PATH.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class EvtoolProcess {
  public:
    explicit EvtoolProcess(const std::vector<std::string>& arguments) {
        errPath_ = testing::TempDir() + "evtool_process_" + std::to_string(::getpid()) + "_" +
                   std::to_string(++count_) + ".txt";
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        // Everything the child needs is made before the fork.
        std::string path = EVTOOL_PATH;
        std::vector<std::string> copy = arguments;
        std::vector<char*> argv{path.data()};
        for (std::string& a : copy) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(err, 2);
            ::execv(path.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(err);
        ::close(out[1]);
        out_ = out[0];
    }
    ~EvtoolProcess() {
        if (pid_ > 0 && status_ == kRunning) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
        if (out_ >= 0) {
            ::close(out_);
        }
        std::remove(errPath_.c_str());
    }
    EvtoolProcess(const EvtoolProcess&) = delete;
    EvtoolProcess& operator=(const EvtoolProcess&) = delete;

    // The next line of standard output, without its newline; empty when none
    // came within the timeout or the output ended.
    std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const std::size_t nl = pending_.find('\n');
            if (nl != std::string::npos) {
                std::string line = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                return line;
            }
            if (!ReadSome(until)) {
                return {};
            }
        }
    }
    void Signal(int signo) { ::kill(pid_, signo); }
    // Waits for the process (up to the timeout, then kills it) and returns its
    // exit status, or -1 when it did not exit by itself.
    int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        if (status_ != kRunning) {
            return status_;
        }
        const auto until = std::chrono::steady_clock::now() + timeout;
        int raw = 0;
        while (::waitpid(pid_, &raw, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &raw, 0);
                status_ = -1;
                return status_;
            }
            ::usleep(10'000);
        }
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return status_;
    }
    // What is left of standard output once the process has ended.
    std::string RestOfOutput() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (ReadSome(until)) {
        }
        std::string rest = pending_;
        pending_.clear();
        return rest;
    }
    std::string Err() const {
        std::ifstream err(errPath_);
        return {std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>()};
    }

  private:
    static constexpr int kRunning = -2;

    bool ReadSome(std::chrono::steady_clock::time_point until) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (out_ < 0 || left.count() <= 0) {
            return false;
        }
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    static inline int count_ = 0;
    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = kRunning;
    std::string pending_;
    std::string errPath_;
};
