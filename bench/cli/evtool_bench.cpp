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

struct Figures {
    Timing decode, decodeLog, record, exportCsv;
    Timing decodeFloor, decodeLogFloor, exportFloor, recordFloor;
};

void Line(const char* what, const Timing& t, std::uint32_t frames, const char* reference,
          const Timing& ref) {
    std::printf("  %-14s %8.3f s %11.0f frames/s %7.1f MB RSS | %-22s %8.3f s  x%.2f\n", what,
                t.seconds, frames / t.seconds, t.maxRssKb / 1024.0, reference, ref.seconds,
                t.seconds / ref.seconds);
}

// Runs every figure of one evtool; its outputs stay in dir under `tag`.
Figures Measure(const Options& o, const std::string& evtool, const std::string& tag,
                const std::string& capture, const std::string& log) {
    const std::string d = o.dir + "/";
    const std::string json = d + tag + ".decode.json", logJson = d + tag + ".decodelog.json",
                      csv = d + tag + ".export.csv", recorded = d + tag + ".recorded.ev";
    Figures f;
    f.decode = Run({evtool, "decode", capture}, "/dev/null", o.repeat);
    Run({evtool, "decode", capture}, json, 1);
    f.decodeFloor = Run({"cat", json}, "/dev/null", o.repeat);
    f.decodeLog = Run({evtool, "decode", "--log", log}, "/dev/null", o.repeat);
    Run({evtool, "decode", "--log", log}, logJson, 1);
    f.decodeLogFloor = Run({"cat", logJson}, "/dev/null", o.repeat);
    f.exportCsv = Run({evtool, "export", log, "--csv"}, "/dev/null", o.repeat);
    Run({evtool, "export", log, "--csv"}, csv, 1);
    f.exportFloor = Run({"cat", csv}, "/dev/null", o.repeat);
    f.record = Run({evtool, "record", "--from", capture, "--out", recorded, "--force"}, "/dev/null",
                   o.repeat);
    f.recordFloor = Run({"cp", capture, d + tag + ".copy.bin"}, "/dev/null", o.repeat);
    std::printf("%s (%s):\n", tag.c_str(), evtool.c_str());
    Line("decode", f.decode, o.frames, "cat of its JSON", f.decodeFloor);
    Line("decode --log", f.decodeLog, o.frames, "cat of its JSON", f.decodeLogFloor);
    Line("export --csv", f.exportCsv, o.frames, "cat of its CSV", f.exportFloor);
    Line("record", f.record, o.frames, "cp of the capture", f.recordFloor);
    std::fflush(stdout);
    return f;
}

void Ratio(const char* what, const Timing& now, const Timing& before) {
    std::printf("  %-14s %6.2fx as fast (%.3f s, was %.3f s); RSS %.1f MB, was %.1f MB\n", what,
                before.seconds / now.seconds, now.seconds, before.seconds, now.maxRssKb / 1024.0,
                before.maxRssKb / 1024.0);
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
    const Figures now = Measure(o, o.evtool, "evtool", capture, log);
    int status = now.decode.ok && now.decodeLog.ok && now.exportCsv.ok && now.record.ok ? 0 : 1;
    if (!o.baseline.empty()) {
        const Figures before = Measure(o, o.baseline, "baseline", capture, log);
        std::printf("against the baseline:\n");
        Ratio("decode", now.decode, before.decode);
        Ratio("decode --log", now.decodeLog, before.decodeLog);
        Ratio("export --csv", now.exportCsv, before.exportCsv);
        Ratio("record", now.record, before.record);
        const bool same = SameFile(o.dir + "/evtool.recorded.ev", o.dir + "/baseline.recorded.ev");
        std::printf("  recorded logs %s\n", same ? "identical byte for byte" : "DIFFER");
        status = same ? status : 1;
    }
    if (ownDir) {
        std::system(("rm -rf '" + o.dir + "'").c_str());
    }
    return status;
}
