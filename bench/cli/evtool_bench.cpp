// evtool as the process a user runs, over 1,000,000 frames by default: each
// figure next to its reference from the same run (cat of the same output to
// /dev/null for decode, decode --log and export; cp of the capture for
// record), and with --baseline OLD_EVTOOL the same runs of another build, so
// that a change shows as a ratio. Every run's maximum resident size is shown.
//
//   evtool_bench [--frames N] [--repeat R] [--baseline PATH] [--dir DIR]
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
#include <fcntl.h>
#include <string>
#include <vector>

#include "telemetry/telemetry_frame.h"

namespace {

struct Options {
    std::uint32_t frames = 1'000'000;
    int repeat = 3;
    std::string evtool = EVTOOL_PATH;
    std::string baseline;
    std::string dir;
};

// A charge session's worth of variety: every mode, changing values, and no
// FA byte outside the header, so that no false header appears.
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
    for (std::size_t i = 17; i < 213; ++i) {
        f[i] = static_cast<std::uint8_t>((i * 31 + n) % 0xF0);
    }
    f[kChargeModeOffset] = kModes[(n / 1000) % 7];
    return f;
}

bool WriteInputs(const Options& o, const std::string& capture, const std::string& log) {
    std::FILE* c = std::fopen(capture.c_str(), "wb");
    std::FILE* l = std::fopen(log.c_str(), "wb");
    if (c == nullptr || l == nullptr) {
        return false;
    }
    std::uint8_t header[256] = {14, 0, 4, 3};
    const std::uint32_t count = o.frames - 1;
    for (int i = 0; i < 4; ++i) {
        header[5 + i] = static_cast<std::uint8_t>(count >> (24 - 8 * i));
    }
    std::fwrite(header, 1, sizeof header, l);
    std::vector<std::uint8_t> chunk;
    for (std::uint32_t n = 1; n <= o.frames; ++n) {
        const TelemetryFrame f = Frame(n);
        chunk.insert(chunk.end(), f.begin(), f.end());
        if (chunk.size() >= (1u << 20) || n == o.frames) {
            std::fwrite(chunk.data(), 1, chunk.size(), c);
            std::fwrite(chunk.data(), 1, chunk.size(), l);
            chunk.clear();
        }
    }
    return std::fclose(c) == 0 && std::fclose(l) == 0;
}

struct Timing {
    double seconds = 0;
    long maxRssKb = 0;
    bool ok = false;
};

// Runs argv with stdout to `out` (a path), best of `repeat` wall times.
Timing Run(const std::vector<std::string>& argv, const std::string& out, int repeat) {
    Timing best;
    for (int r = 0; r < repeat; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            std::vector<char*> args;
            for (const auto& a : argv) {
                args.push_back(const_cast<char*>(a.c_str()));
            }
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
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
    for (const auto& a : f.args) {
        argv.push_back(a == "LOG" ? o.dir + "/" + tag + ".recorded.ev" : a);
    }
    const std::string out = o.dir + "/" + tag + ".out", copy = o.dir + "/" + tag + ".copy";
    Timed t;
    t.run = Run(argv, "/dev/null", o.repeat);
    if (!f.keepsOutput) {
        Run(argv, out, 1);
    }
    t.reference = Run(Substitute(f.referenceArgs, out, copy), "/dev/null", o.repeat);
    std::remove(out.c_str());
    std::remove(copy.c_str());
    return t;
}

void Line(const char* what, const Timing& t, std::uint32_t frames, const char* reference,
          const Timing& ref) {
    std::printf("  %-14s %8.3f s %11.0f frames/s %7.1f MB RSS | %-22s %8.3f s  x%.2f\n", what,
                t.seconds, frames / t.seconds, t.maxRssKb / 1024.0, reference, ref.seconds,
                t.seconds / ref.seconds);
}

} // namespace

int main(int argc, char** argv) {
    Options o;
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
    }
    const std::string capture = o.dir + "/capture.bin", log = o.dir + "/input.ev";
    if (!WriteInputs(o, capture, log)) {
        std::fprintf(stderr, "evtool_bench: cannot write the inputs into %s\n", o.dir.c_str());
        return 1;
    }
    std::printf("%u frames (%.0f MB capture), best of %d\n", o.frames, o.frames * 256.0 / 1e6,
                o.repeat);
    const std::vector<Figure> figures = {
        {"decode", {"decode", capture}, "cat of its JSON", {"cat", "OUT"}, false},
        {"decode --log", {"decode", "--log", log}, "cat of its JSON", {"cat", "OUT"}, false},
        {"export --csv", {"export", log, "--csv"}, "cat of its CSV", {"cat", "OUT"}, false},
        {"record",
         {"record", "--from", capture, "--out", "LOG", "--force"},
         "cp of the capture",
         {"cp", capture, "COPY"},
         true},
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
    if (!o.baseline.empty()) {
        std::printf("baseline (%s):\n", o.baseline.c_str());
        for (std::size_t i = 0; i < figures.size(); ++i) {
            Line(figures[i].name, before[i].run, o.frames, figures[i].reference,
                 before[i].reference);
        }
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
