// evtool stats and evtool decode --log over a log of 1,000,000 frames, and
// evtool decode over the same frames as a raw stream, each as the process a
// user runs (output to /dev/null). Aims: stats well under 10 ms, since it
// reads the header only; decode --log within 2x of decode on the stream.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "telemetry/telemetry_frame.h"

// Writes one set of generated frames to two temporary files, once behind a 256-byte header and
// once bare, then times child processes that read them. The first benchmark to ask for the files
// builds them before its timing loop starts, and the later ones share them until the process
// exits. Each timed iteration spawns one child and waits for it, so process start-up is part of
// the figure.
extern char** environ;

namespace {

// Has to stay a compile-time constant: double{kFrames} below would otherwise be a narrowing
// conversion and not compile.
constexpr std::uint32_t kFrames = 1'000'000;

TelemetryFrame Frame(std::uint32_t n) {
    static const std::uint8_t kModes[] = {1, 2, 3, 4, 254, 255, 0};
    TelemetryFrame f{};
    f[0] = kHeader0;
    f[1] = kHeader1;
    f[2] = kHeader2;
    const char name[] = "EVMON7";
    std::copy(name, name + 6, f.begin() + kProgramNameOffset);
    const char date[] = "010296";
    std::copy(date, date + 6, f.begin() + kRevisionDateOffset);
    // The mode changes every 1000 frames and repeats after 7000: n = 999 gives index 0, n = 1000
    // index 1, n = 7000 index 0 again.
    f[kChargeModeOffset] = kModes[(n / 1000) % 7];
    // The remainder stays at or below 0xEF. For i = 89 and n = 1, 2760 % 240 gives 120.
    for (std::size_t i = 89; i < 213; ++i) {
        f[i] = static_cast<std::uint8_t>((i * 31 + n) % 0xF0); // no FA: no false header
    }
    return f;
}

struct Files {
    std::string log = "/tmp/evlog-bench-1m.ev";
    std::string stream = "/tmp/evlog-bench-1m.bin";
    Files() {
        std::FILE* l = std::fopen(log.c_str(), "wb");
        std::FILE* s = std::fopen(stream.c_str(), "wb");
        std::uint8_t header[256] = {14, 0, 4, 3};
        // One less than the frames written, stored high byte first: 999,999 is 00 0F 42 3F in
        // bytes 5 to 8.
        const std::uint32_t count = kFrames - 1;
        header[5] = static_cast<std::uint8_t>(count >> 24);
        header[6] = static_cast<std::uint8_t>(count >> 16);
        header[7] = static_cast<std::uint8_t>(count >> 8);
        header[8] = static_cast<std::uint8_t>(count);
        std::fwrite(header, 1, sizeof header, l);
        std::vector<std::uint8_t> chunk;
        for (std::uint32_t n = 1; n <= kFrames; ++n) {
            const TelemetryFrame f = Frame(n);
            chunk.insert(chunk.end(), f.begin(), f.end());
            // Frames are written in blocks of about 1 MiB; the test for the last n flushes the
            // partly filled block.
            if (chunk.size() >= (1u << 20) || n == kFrames) {
                std::fwrite(chunk.data(), 1, chunk.size(), l);
                std::fwrite(chunk.data(), 1, chunk.size(), s);
                chunk.clear();
            }
        }
        std::fclose(l);
        std::fclose(s);
    }
    ~Files() {
        ::unlink(log.c_str());
        ::unlink(stream.c_str());
    }
};

// Built on the first call and destroyed at normal exit, which removes both files.
Files& TheFiles() {
    static Files files;
    return files;
}

// Runs evtool with its output thrown away; false when it did not exit 0.
bool Evtool(std::vector<std::string> args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv{const_cast<char*>(EVTOOL_PATH)};
    // argv points into the strings of args, which therefore must stay unchanged until the spawn.
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int r = posix_spawn(&pid, EVTOOL_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // A failed spawn stops here, before waitpid could run on a pid that was never set. A child
    // ended by a signal also counts as failure.
    return r == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

void BM_Stats(benchmark::State& state) {
    const Files& f = TheFiles();
    for (auto _ : state) {
        if (!Evtool({"stats", f.log})) {
            state.SkipWithError("evtool stats failed");
        }
    }
}
// Wall time, because the work is done in the child while this process only waits.
BENCHMARK(BM_Stats)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeLog(benchmark::State& state) {
    const Files& f = TheFiles();
    for (auto _ : state) {
        if (!Evtool({"decode", "--log", f.log})) {
            state.SkipWithError("evtool decode --log failed");
        }
    }
    state.counters["frames/s"] =
        benchmark::Counter(double{kFrames}, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DecodeLog)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_DecodeStream(benchmark::State& state) {
    const Files& f = TheFiles();
    for (auto _ : state) {
        if (!Evtool({"decode", f.stream})) {
            state.SkipWithError("evtool decode failed");
        }
    }
    state.counters["frames/s"] =
        benchmark::Counter(double{kFrames}, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DecodeStream)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
