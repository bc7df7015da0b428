// evtool as the process a user runs, over a simulated charge session of
// 1,000,000 frames by default: each figure next to its reference from the
// same run (cat of the same output to /dev/null for decode, decode --log and
// export; cp of the capture for record; a process that does nothing for
// stats and --help), plot's peak memory at several log sizes, what decode
// --port keeps of the simulator at its top speed, and the processor time of
// a live record --port tcp: at the line rate beside a socat logger of the
// same line. With --baseline OLD_EVTOOL the same runs of another build, so
// that a change shows as a ratio. Every run's maximum resident size is shown.
//
//   evtool_bench [--frames N] [--repeat R] [--baseline PATH] [--dir DIR]
//                [--plot-frames N,N,...] [--live-seconds S] [--live-rounds N]
//                [--only live]
//
// --only live measures the live row alone; --live-rounds runs it N times,
// record and socat one after the other each round, since the figure moves
// with the machine's load.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Options {
    std::uint32_t frames = 1'000'000;
    int repeat = 3;
    std::string evtool = EVTOOL_PATH;
    std::string baseline;
    std::string dir;
    std::vector<std::uint32_t> plotFrames = {10'000, 1'000'000};
    double liveSeconds = 20;
    int liveRounds = 1;
    bool onlyLive = false;
};

struct Timing {
    double seconds = 0;
    double cpuSeconds = 0; // of the best run
    long maxRssKb = 0;
    bool ok = false;
};

// Runs argv with stdout to `out` (a path), best of `repeat` wall times.
// Starts argv with stdout into `out`; its pid.
pid_t Start(const std::vector<std::string>& argv, const std::string& out) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        const int quiet = ::open("/dev/null", O_RDWR);
        ::dup2(quiet, 0);
        ::dup2(quiet, 2);
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

// `fresh`, when named, is removed before each run: a command that writes a
// file of its own writes a new one, as a user's first run does (on ext4 a
// file cut to nothing is flushed in full when it is closed).
Timing Run(const std::vector<std::string>& argv, const std::string& out, int repeat,
           const std::string& fresh = {}) {
    Timing best;
    for (int r = 0; r < repeat; ++r) {
        if (!fresh.empty()) {
            std::remove(fresh.c_str());
        }
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = Start(argv, out);
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!ok) {
            std::fprintf(stderr, "evtool_bench: '%s' failed\n", argv[0].c_str());
            return {};
        }
        if (r == 0 || s < best.seconds) {
            best.seconds = s;
            best.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
                              usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
        }
        best.maxRssKb = std::max(best.maxRssKb, usage.ru_maxrss);
        best.ok = true;
    }
    return best;
}

bool SameFile(const std::string& a, const std::string& b) {
    std::FILE* fa = std::fopen(a.c_str(), "rb");
    std::FILE* fb = std::fopen(b.c_str(), "rb");
    bool same = fa != nullptr && fb != nullptr;
    std::vector<char> ba(1 << 16), bb(1 << 16);
    while (same) {
        const std::size_t na = std::fread(ba.data(), 1, ba.size(), fa);
        const std::size_t nb = std::fread(bb.data(), 1, bb.size(), fb);
        same = na == nb && std::memcmp(ba.data(), bb.data(), na) == 0;
        if (na == 0) {
            break;
        }
    }
    if (fa != nullptr) {
        std::fclose(fa);
    }
    if (fb != nullptr) {
        std::fclose(fb);
    }
    return same;
}

// One figure: the command after the evtool path, where its output goes while
// it is timed, and its reference.
struct Figure {
    const char* name;
    std::vector<std::string> args;
    const char* reference;
    // The reference's command; "OUT" stands for a file of the command's own
    // output, "COPY" for a scratch file.
    std::vector<std::string> referenceArgs;
    bool keepsOutput; // the command writes a file of its own (record)
};

struct Timed {
    Timing run, reference;
};

std::vector<std::string> Substitute(std::vector<std::string> args, const std::string& out,
                                    const std::string& copy) {
    for (auto& a : args) {
        a = a == "OUT" ? out : a == "COPY" ? copy : a;
    }
    return args;
}

// The figure for one evtool: best of `repeat`, then its reference over what
// that evtool printed (so each floor is of the same bytes).
Timed MeasureOne(const Options& o, const Figure& f, const std::string& evtool,
                 const std::string& tag) {
    std::vector<std::string> argv{evtool};
    const std::string log = o.dir + "/" + tag + ".recorded.ev";
    for (const auto& a : f.args) {
        argv.push_back(a == "LOG" ? log : a);
    }
    const std::string out = o.dir + "/" + tag + ".out", copy = o.dir + "/" + tag + ".copy";
    Timed t;
    t.run = Run(argv, "/dev/null", o.repeat, f.keepsOutput ? log : std::string());
    if (!f.keepsOutput) {
        Run(argv, out, 1);
    }
    t.reference = Run(Substitute(f.referenceArgs, out, copy), "/dev/null", o.repeat, copy);
    std::remove(out.c_str());
    std::remove(copy.c_str());
    return t;
}

void Line(const char* what, const Timing& t, std::uint32_t frames, const char* reference,
          const Timing& ref) {
    if (std::strcmp(what, "stats") == 0 || std::strcmp(what, "--help") == 0) {
        std::printf("  %-14s %8.1f ms %18s %7.1f MB RSS | %-22s %8.1f ms  x%.2f\n", what,
                    t.seconds * 1e3, "", t.maxRssKb / 1024.0, reference, ref.seconds * 1e3,
                    t.seconds / ref.seconds);
        return;
    }
    std::printf("  %-14s %8.3f s %11.0f frames/s %7.1f MB RSS | %-22s %8.3f s  x%.2f\n", what,
                t.seconds, frames / t.seconds, t.maxRssKb / 1024.0, reference, ref.seconds,
                t.seconds / ref.seconds);
}

} // namespace

// Runs argv once and answers what it printed (its last line), or "".
std::string LastLine(const std::vector<std::string>& argv, const std::string& dir) {
    const std::string out = dir + "/last.out";
    if (!Run(argv, out, 1).ok) {
        return {};
    }
    std::ifstream in(out);
    std::string line, last;
    while (std::getline(in, line)) {
        last = line;
    }
    std::remove(out.c_str());
    return last;
}

long JsonNumber(const std::string& text, const std::string& key) {
    const std::size_t at = text.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::atol(text.c_str() + at + key.size() + 3);
}

// The shared libraries the dynamic loader maps for argv, and how many of
// them are Qt's, from its own account (LD_DEBUG=files).
struct Libraries {
    int all = 0;
    int qt = 0;
};
Libraries LibrariesMapped(const std::vector<std::string>& argv, const std::string& dir) {
    const std::string trace = dir + "/ld";
    std::string command = "LD_DEBUG=files LD_DEBUG_OUTPUT=" + trace;
    for (const auto& a : argv) {
        command += " '" + a + "'";
    }
    command += " >/dev/null 2>&1";
    Libraries libraries;
    if (std::system(command.c_str()) != 0) {
        return libraries;
    }
    const std::string list = "ls " + dir + " | grep '^ld\\.'";
    FILE* names = popen(list.c_str(), "r");
    char name[256];
    while (names != nullptr && std::fgets(name, sizeof name, names) != nullptr) {
        name[std::strcspn(name, "\n")] = '\0';
        const std::string path = dir + "/" + name;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            if (line.find("generating link map") != std::string::npos) {
                ++libraries.all;
                libraries.qt += line.find("libQt6") != std::string::npos ? 1 : 0;
            }
        }
        std::remove(path.c_str());
    }
    if (names != nullptr) {
        pclose(names);
    }
    return libraries;
}

// The processor time a process has used so far, the sum over its threads
// in nanoseconds from /proc/PID/task/*/schedstat, in seconds.
double CpuSoFar(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double seconds = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream in(task.path() / "schedstat");
        double ns = 0;
        if (in >> ns) {
            seconds += ns / 1e9;
        }
    }
    return seconds;
}

// Processor time over wall time of argv while it runs steadily: from two
// seconds after its start (its start-up left out) for `seconds`; then it is
// stopped by SIGTERM. As a share of one core.
double CoreShare(const std::vector<std::string>& argv, double seconds, const std::string& dir) {
    const pid_t pid = Start(argv, dir + "/live.out");
    ::usleep(2'000'000);
    const double cpu0 = CpuSoFar(pid);
    const auto start = std::chrono::steady_clock::now();
    ::usleep(static_cast<useconds_t>(seconds * 1e6));
    const double cpu1 = CpuSoFar(pid);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return (cpu1 - cpu0) / wall;
}

std::string ReadWhenThere(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(path);
        std::string line;
        if (std::getline(in, line) && !line.empty()) {
            return line;
        }
        ::usleep(10000);
    }
    return {};
}

// A live record --port tcp: at the line's own rate against socat logging the
// same line, each for `seconds`, from evtool simulate --tcp.
void LiveRecordShare(const Options& o, const std::string& evtool) {
    if (::access("/usr/bin/socat", X_OK) != 0) {
        std::printf("  live record: socat is not installed, not measured\n");
        return;
    }
    const std::string served = o.dir + "/served";
    std::remove(served.c_str());
    const pid_t server = Start({evtool, "simulate", "--tcp", "0"}, served);
    const std::string source = ReadWhenThere(served);
    if (source.rfind("tcp:", 0) != 0) {
        std::printf("  live record: simulate --tcp did not start\n");
        ::kill(server, SIGTERM);
        ::waitpid(server, nullptr, 0);
        return;
    }
    const std::string log = o.dir + "/live.ev", copy = o.dir + "/live.copy";
    const std::string address = source.substr(4);
    std::vector<double> ratios;
    for (int round = 0; round < o.liveRounds; ++round) {
        const double record =
            CoreShare({evtool, "record", "--port", source, "--out", log, "--force"},
                      o.liveSeconds, o.dir);
        const double socat =
            CoreShare({"socat", "-u", "TCP:" + address, "CREATE:" + copy}, o.liveSeconds, o.dir);
        std::printf("  %-22s %6.3f %% of a core | %-26s %6.3f %%  x%.2f\n",
                    "record --port tcp:", record * 100, "socat -u TCP: CREATE:", socat * 100,
                    socat > 0 ? record / socat : 0.0);
        std::fflush(stdout);
        ratios.push_back(socat > 0 ? record / socat : 0.0);
        std::remove(log.c_str());
        std::remove(copy.c_str());
    }
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    if (ratios.size() > 1) {
        std::sort(ratios.begin(), ratios.end());
        const std::size_t n = ratios.size();
        const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
        std::printf("  live record over %zu rounds: x%.2f median, x%.2f to x%.2f\n", n, median,
                    ratios.front(), ratios.back());
    }
}

// A simulated session of `frames` as a capture and as the log record makes of it.
bool MakeSession(const std::string& evtool, std::uint32_t frames, const std::string& capture,
                 const std::string& log, const std::string& dir) {
    return Run({evtool, "simulate", "--out", capture, "--frames", std::to_string(frames)},
               "/dev/null", 1)
               .ok &&
           Run({evtool, "record", "--from", capture, "--out", log, "--force"}, dir + "/rec.out", 1)
               .ok;
}

// Everything beyond the timed figures, for one evtool.
void Extras(const Options& o, const std::string& evtool, const std::string& log) {
    for (const char* command : {"stats", "--help"}) {
        std::vector<std::string> argv{evtool, command};
        if (std::string(command) == "stats") {
            argv.push_back(log);
        }
        const Libraries l = LibrariesMapped(argv, o.dir);
        std::printf("  %-22s %d shared libraries mapped, %d of them Qt's\n",
                    (std::string(command) + " start-up").c_str(), l.all, l.qt);
    }
    for (const std::uint32_t frames : o.plotFrames) {
        const std::string capture = o.dir + "/plot.bin", plotLog = o.dir + "/plot.ev";
        if (!MakeSession(evtool, frames, capture, plotLog, o.dir)) {
            std::printf("  plot of %u frames: could not make its log\n", frames);
            continue;
        }
        std::remove(capture.c_str());
        const Timing t = Run({evtool, "plot", plotLog, "-o", o.dir + "/plot.png"}, "/dev/null",
                             o.repeat);
        std::printf("  %-22s %8.3f s %7.1f MB RSS\n",
                    ("plot of " + std::to_string(frames) + " frames").c_str(), t.seconds,
                    t.maxRssKb / 1024.0);
        std::remove(plotLog.c_str());
    }
    const std::uint32_t portFrames = std::min<std::uint32_t>(o.frames, 20'000);
    const std::string last =
        LastLine({evtool, "decode", "--port",
                  "sim:speed=1000,frames=" + std::to_string(portFrames), "--fields", "chargeMode"},
                 o.dir);
    std::printf("  %-22s %ld accepted, %ld unlocked of %u frames sent\n",
                "decode --port sim:speed=1000", JsonNumber(last, "lockedOn"),
                JsonNumber(last, "unLocked"), portFrames);
    LiveRecordShare(o, evtool);
}

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help") {
            std::printf("usage: evtool_bench [--frames N] [--repeat R] [--baseline PATH] [--dir DIR]\n"
                        "                    [--plot-frames N,N,...] [--live-seconds S]\n"
                        "                    [--live-rounds N] [--only live]\n");
            return 0;
        }
    }
    if (argc % 2 == 0) {
        std::fprintf(stderr, "evtool_bench: '%s' needs a value\n", argv[argc - 1]);
        return 2;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--frames") {
            o.frames = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
        } else if (a == "--repeat") {
            o.repeat = std::max(1, std::atoi(argv[i + 1]));
        } else if (a == "--baseline") {
            o.baseline = argv[i + 1];
        } else if (a == "--evtool") {
            o.evtool = argv[i + 1];
        } else if (a == "--dir") {
            o.dir = argv[i + 1];
        } else if (a == "--plot-frames") {
            o.plotFrames.clear();
            std::stringstream list(argv[i + 1]);
            for (std::string n; std::getline(list, n, ',');) {
                o.plotFrames.push_back(static_cast<std::uint32_t>(std::strtoul(n.c_str(), nullptr, 10)));
            }
        } else if (a == "--live-seconds") {
            o.liveSeconds = std::atof(argv[i + 1]);
        } else if (a == "--live-rounds") {
            o.liveRounds = std::max(1, std::atoi(argv[i + 1]));
        } else if (a == "--only") {
            if (std::string(argv[i + 1]) != "live") {
                std::fprintf(stderr, "evtool_bench: --only takes 'live'\n");
                return 2;
            }
            o.onlyLive = true;
        } else {
            std::fprintf(stderr, "evtool_bench: unknown option '%s'\n", a.c_str());
            return 2;
        }
    }
    if (o.frames < 2) {
        std::fprintf(stderr, "evtool_bench: --frames takes 2 or more\n");
        return 2;
    }
    const bool ownDir = o.dir.empty();
    if (ownDir) {
        char scratch[] = "/tmp/evtool-bench-XXXXXX";
        if (::mkdtemp(scratch) == nullptr) {
            std::perror("evtool_bench: mkdtemp");
            return 1;
        }
        o.dir = scratch;
    } else {
        std::error_code ec;
        std::filesystem::create_directories(o.dir, ec);
    }
    if (o.onlyLive) {
        std::printf("evtool (%s):\n", o.evtool.c_str());
        LiveRecordShare(o, o.evtool);
        if (!o.baseline.empty()) {
            std::printf("baseline (%s):\n", o.baseline.c_str());
            LiveRecordShare(o, o.baseline);
        }
        if (ownDir) {
            std::system(("rm -rf '" + o.dir + "'").c_str());
        }
        return 0;
    }
    const std::string capture = o.dir + "/capture.bin", log = o.dir + "/input.ev";
    if (!MakeSession(o.evtool, o.frames, capture, log, o.dir)) {
        std::fprintf(stderr, "evtool_bench: cannot write the inputs into %s\n", o.dir.c_str());
        return 1;
    }
    std::printf("a simulated session of %u frames (%.0f MB capture), best of %d\n", o.frames,
                o.frames * 256.0 / 1e6, o.repeat);
    const std::vector<Figure> figures = {
        {"decode", {"decode", capture}, "cat of its JSON", {"cat", "OUT"}, false},
        {"decode --log", {"decode", "--log", log}, "cat of its JSON", {"cat", "OUT"}, false},
        {"export --csv", {"export", log, "--csv"}, "cat of its CSV", {"cat", "OUT"}, false},
        {"record",
         {"record", "--from", capture, "--out", "LOG", "--force"},
         "cp of the capture",
         {"cp", capture, "COPY"},
         true},
        {"stats", {"stats", log}, "true (no work)", {"true"}, false},
        {"--help", {"--help"}, "true (no work)", {"true"}, false},
    };
    // Each figure for this evtool and the baseline one after the other, so
    // that both meet the same load on the machine.
    std::vector<Timed> now, before;
    for (const Figure& f : figures) {
        now.push_back(MeasureOne(o, f, o.evtool, "evtool"));
        if (!o.baseline.empty()) {
            before.push_back(MeasureOne(o, f, o.baseline, "baseline"));
        }
    }
    int status = 0;
    std::printf("evtool (%s):\n", o.evtool.c_str());
    for (std::size_t i = 0; i < figures.size(); ++i) {
        Line(figures[i].name, now[i].run, o.frames, figures[i].reference, now[i].reference);
        status = now[i].run.ok ? status : 1;
    }
    Extras(o, o.evtool, log);
    if (!o.baseline.empty()) {
        std::printf("baseline (%s):\n", o.baseline.c_str());
        for (std::size_t i = 0; i < figures.size(); ++i) {
            Line(figures[i].name, before[i].run, o.frames, figures[i].reference,
                 before[i].reference);
        }
        Extras(o, o.baseline, log);
        std::printf("against the baseline:\n");
        for (std::size_t i = 0; i < figures.size(); ++i) {
            std::printf("  %-14s %6.2fx as fast (%.3f s, was %.3f s); RSS %.1f MB, was %.1f MB\n",
                        figures[i].name, before[i].run.seconds / now[i].run.seconds,
                        now[i].run.seconds, before[i].run.seconds, now[i].run.maxRssKb / 1024.0,
                        before[i].run.maxRssKb / 1024.0);
        }
        const bool same = SameFile(o.dir + "/evtool.recorded.ev", o.dir + "/baseline.recorded.ev");
        std::printf("  recorded logs %s\n", same ? "identical byte for byte" : "DIFFER");
        status = same ? status : 1;
    }
    if (ownDir) {
        std::system(("rm -rf '" + o.dir + "'").c_str());
    }
    return status;
}
