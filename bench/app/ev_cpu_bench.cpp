// CPU time over wall time of EV --headless connected to a pty: idle for a
// stretch, then receiving frames at 9600 baud (960 bytes/s) for as long. The
// program must sleep while nothing arrives and wake only for what does.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/process_cpu.h"

// POSIX leaves this declaration to the program; it hands EV the benchmark's own environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStretch = std::chrono::seconds(10);

// Reads EV's output until a line holds `text`; false at its end.
bool ReadUntil(int fd, const std::string& text, std::string& seen) {
    char buffer[4096];
    // Searches all the output gathered so far, so a text split over two reads is found, and one
    // that came earlier returns at once without reading.
    while (seen.find(text) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        // The 30 seconds apply to each wait for output, not to the whole search. A timeout and a
        // poll error both give false.
        if (poll(&p, 1, 30000) <= 0) {
            return false;
        }
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

std::vector<unsigned char> Frame(unsigned number) {
    std::vector<unsigned char> f(256, 0);
    f[0] = 0xFA;
    f[1] = 0xF3;
    f[2] = 0x20;
    // The low 8 bits of the number make neighbouring frames differ; frame 256 carries 0 again.
    f[133] = static_cast<unsigned char>(number);
    return f;
}

void EvHeadlessOnAPty(benchmark::State& state) {
    for (auto _ : state) {
        termios raw{};
        // Raw mode keeps the terminal layer from echoing or translating the binary bytes.
        cfmakeraw(&raw);
        int master = -1;
        int slave = -1;
        char name[128] = {};
        if (openpty(&master, &slave, name, &raw, nullptr) != 0) {
            state.SkipWithError("no pty");
            return;
        }
        // EV must not inherit the master: with a copy open in the child, closing it here would not
        // hang up the line. EV opens the slave by its name instead.
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        const std::string script = "/tmp/ev_cpu_bench_" + std::to_string(getpid()) + ".txt";
        // The unnamed stream is closed at the end of this statement, so the script is complete on
        // disk before EV starts.
        std::ofstream(script)
            << "timeout 120000\nmenu Connect\nwait frames 0\nanswer Ok\nshow frames\n";

        int out[2];
        if (pipe(out) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string port = std::string("COM1=") + name;
        std::vector<std::string> args = {EV_PATH, "--headless", "--port", port, "--script", script};
        std::vector<char*> argv;
        for (std::string& a : args) {
            // These pointers lead into the strings of args, which must stay unchanged until the
            // spawn.
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        pid_t pid = -1;
        posix_spawn(&pid, EV_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // With this copy of the write end closed, reading the pipe can reach its end once EV
        // exits.
        close(out[1]);

        std::string seen;
        // A failed spawn leaves pid at -1. The echoed answer step marks the end of connecting, so
        // start-up cost stays out of the idle figure.
        if (pid <= 0 || !ReadUntil(out[0], "\"text\":\"answer Ok\"", seen)) {
            state.SkipWithError("EV did not connect");
            return;
        }
        // Idle: connected, nothing arrives.
        const double idleStart = benchsupport::ProcessCpuSeconds(pid);
        std::this_thread::sleep_for(kStretch);
        // CPU seconds per second of waiting: 0.05 s used over the 10 s stretch gives 0.005,
        // reported as 0.5 percent.
        const double idle = (benchsupport::ProcessCpuSeconds(pid) - idleStart) / kStretch.count();

        // Receiving: 16-byte pieces at 960 bytes/s, frame after frame.
        const double rxStart = benchsupport::ProcessCpuSeconds(pid);
        const auto begin = Clock::now();
        std::vector<unsigned char> line;
        std::size_t sent = 0;
        for (unsigned f = 0; Clock::now() < begin + kStretch; ++f) {
            // The time is checked for each piece as well, so sending may stop in the middle of a
            // frame: 10 s at 960 bytes/s is 9600 bytes, or 37.5 frames.
            for (std::size_t at = 0; at < 256 && Clock::now() < begin + kStretch; at += 16) {
                const std::vector<unsigned char> frame = Frame(f);
                // Each piece has a due time counted from the start, so late wake-ups do not add
                // up: after 16 bytes the next is due at 16666 microseconds, after 960 at one
                // second.
                std::this_thread::sleep_until(begin +
                                              std::chrono::microseconds(sent * 1'000'000 / 960));
                // Only a piece written whole counts as sent and moves the schedule on.
                if (write(master, frame.data() + at, 16) == 16) {
                    sent += 16;
                }
            }
        }
        // Measured, not assumed to be kStretch, because the last sleep and write can run past the
        // end.
        const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
        const double receiving = (benchsupport::ProcessCpuSeconds(pid) - rxStart) / wall;

        // The line goes: the program says so, the script answers and ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        close(master);
        // Draining the pipe up to the exit event lets EV finish writing its transcript and
        // collects the text that is searched below.
        ReadUntil(out[0], "\"event\":\"exit\"", seen);
        int status = 0;
        waitpid(pid, &status, 0);
        close(out[0]);
        close(slave);
        std::remove(script.c_str());

        // Reports the nominal length of both stretches, 20 s; the results of interest are the
        // counters.
        state.SetIterationTime(2.0 * static_cast<double>(kStretch.count()));
        state.counters["idle_cpu_percent"] = 100.0 * idle;
        state.counters["receiving_cpu_percent"] = 100.0 * receiving;
        state.counters["bytes_sent"] = static_cast<double>(sent);
        // The last count in the transcript is the final one. The key with its quotes and colon is
        // 11 characters long, so the number begins at accepted + 11; -1 means that no count was
        // printed.
        const std::size_t accepted = seen.rfind("\"accepted\":");
        state.counters["frames_accepted"] =
            accepted == std::string::npos ? -1.0 : std::stod(seen.substr(accepted + 11));
    }
}
// A fixed single iteration, since one pass already takes over 20 seconds and the library would
// otherwise choose the number itself.
BENCHMARK(EvHeadlessOnAPty)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
