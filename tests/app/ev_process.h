// EV --headless run as a process, as a user runs it: its transcript read line
// by line while it runs, its standard error and its exit status. The
// including test program defines EV_PATH.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/app/transcript.h"

extern char** environ;

class EvProcess {
  public:
    // Starts EV with the arguments; standard input from `stdinPath` (or
    // /dev/null).
    // A file-size limit, when given, is the program's (ulimit -f).
    explicit EvProcess(const std::vector<std::string>& args, const std::string& stdinPath = "",
                       rlim_t fileSizeLimit = RLIM_INFINITY) {
        static int runs = 0;
        errPath_ = testing::TempDir() + "ev_stderr_" + std::to_string(::getpid()) + "_" +
                   std::to_string(runs++) + ".txt";
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        std::vector<std::string> all = {EV_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(
            &actions, 0, stdinPath.empty() ? "/dev/null" : stdinPath.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The child takes the limit from this process, which has it only
        // while it spawns.
        rlimit before{};
        getrlimit(RLIMIT_FSIZE, &before);
        const rlimit limited{fileSizeLimit, before.rlim_max};
        if (fileSizeLimit != RLIM_INFINITY) {
            setrlimit(RLIMIT_FSIZE, &limited);
        }
        if (posix_spawn(&pid_, EV_PATH, &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        if (fileSizeLimit != RLIM_INFINITY) {
            setrlimit(RLIMIT_FSIZE, &before);
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out_ = fds[0];
    }
    ~EvProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) {
            close(out_);
        }
        std::remove(errPath_.c_str());
    }
    EvProcess(const EvProcess&) = delete;
    EvProcess& operator=(const EvProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // Reads transcript lines until an event that `match` accepts; nullptr
    // at the end of the output or after the timeout.
    const Json* WaitFor(const std::function<bool(const Json&)>& match,
                        std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (; checked_ < transcript.events.size(); ++checked_) {
                if (match(transcript.events[checked_])) {
                    return &transcript.events[checked_++];
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadMore(static_cast<int>(left.count()))) {
                return nullptr;
            }
        }
    }
    const Json* WaitForEvent(const std::string& name,
                             std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return WaitFor([&](const Json& e) { return e["event"].Str() == name; }, timeout);
    }
    // The step event of the script line that reads `text`.
    const Json* WaitForStep(const std::string& text,
                            std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return WaitFor(
            [&](const Json& e) { return e["event"].Str() == "step" && e["text"].Str() == text; },
            timeout);
    }

    // Reads the rest of the transcript and waits for the program to end.
    // Returns the exit status, -1 when it did not end normally in time.
    int Finish(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline && ReadMore(200)) {
        }
        for (; pid_ > 0 && std::chrono::steady_clock::now() < deadline;) {
            int status = 0;
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            ReadMore(50);
        }
        return -1;
    }

    std::string Stderr() const {
        std::ifstream in(errPath_);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    Transcript transcript;

  private:
    // False at the end of the output.
    bool ReadMore(int timeoutMs) {
        if (out_ < 0) {
            return false;
        }
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) {
            return true; // nothing yet
        }
        char buffer[65536];
        const ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) {
            close(out_);
            out_ = -1;
            return false;
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
            transcript.Add(pending_.substr(0, nl));
            pending_.erase(0, nl + 1);
        }
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    std::string errPath_;
    std::string pending_;
    std::size_t checked_ = 0;
};

// Writes the script to a file of the test's own and gives its path.
inline std::string ScriptFile(const std::string& dir, const std::string& text) {
    const std::string path = dir + "/script.txt";
    std::ofstream(path) << text;
    return path;
}
