// evtool record: a captured stream through the program's own receive path and
// recording step into a log, without a screen.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/charger_metrics.h"
#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/live_run.h"
#include "cli/live_source.h"
#include "cli/receive_session.h"
#include "log/log_commands.h"
#include "log/log_state.h"
#include "log/output_data_manager.h"
#include "pages/page_dispatch.h"
#include "platform/comm.h"
#include "platform/file_byte_source.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "serial/lock_on.h"
#include "serial/receive_handler.h"
#include "telemetry/decoded_telemetry.h"
#include "telemetry/json_text.h"
#include "window_record/ev_info.h"

namespace {

constexpr char kRecordHelp[] =
    "usage: evtool record --from CAPTURE --out LOG.EV [--sample-rate P] [--force]\n"
    "       evtool record --port SOURCE --out LOG.EV [--sample-rate P] [--force]\n"
    "                     [--duration S] [--frames N] [--reconnect]\n"
    "                     [--metrics [ADDRESS:]PORT]\n"
    "\n"
    "Runs the monitor's receive path over a captured byte stream (CAPTURE '-'\n"
    "is standard input, read as it arrives) and records it as the monitor does:\n"
    "New EV Log on LOG.EV, then every accepted frame offered to the recording\n"
    "step at a sample interval of 100 / P (P in percent, 1 to 100, default 100).\n"
    "A LOG.EV that holds data is overwritten only with --force. Every message\n"
    "box the monitor shows goes to stderr; stdout gets\n"
    "{\"log\",\"accepted\",\"recorded\",\"sampleInterval\",\"unLocked\",\"overruns\"}:\n"
    "unLocked is the lock-on's count of frames it could not accept, overruns the\n"
    "times received bytes found the input queue full and were lost.\n"
    "\n"
    "--port records unattended from a live SOURCE, as EV --port COM1=SOURCE\n"
    "takes it: a device path (/dev/ttyUSB0, a pty), tcp:HOST:PORT, sim[:OPTIONS],\n"
    "replay:FILE, replay-fast:FILE or log:FILE.EV[,speed=X]. It runs until the\n"
    "source ends or goes away, S seconds have passed (--duration), N frames\n"
    "are recorded (--frames), or SIGINT or SIGTERM; the log is closed whole\n"
    "each way. On a terminal, stderr shows a status line once a second.\n"
    "\n"
    "--reconnect: a source that goes away (TCP peer gone, adapter pulled) is\n"
    "opened again, 1 s after the loss and then doubling to 30 s between tries,\n"
    "until it is back; the same log goes on, lock-on starts afresh. The status\n"
    "line and the summary (\"gaps\", \"gapSeconds\") count the gaps.\n"
    "--metrics serves the Prometheus text format on http://ADDRESS:PORT/metrics\n"
    "(ADDRESS 127.0.0.1 unless named).\n"
    "Exit status: 0 recorded (and for --port: stopped, or the source ended),\n"
    "1 the log could not be started, a write or a read failed, the log was\n"
    "deleted or replaced meanwhile, the source would not open or went away\n"
    "(the log is whole up to there), 2 usage.\n";

// What the monitor showed; the overwrite question (answered by --force) and
// the chooser's failure (said with its reason) are said otherwise.
void TellMessageBoxes(const win::HeadlessHost& host) {
    PrintMessageBoxes(host, "evtool record", {"Open New Data Log", "File Create Command"});
}

// The system's reason why `path` could not be opened or created for writing.
std::string WhyNotCreated(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        return "it is a symbolic link, and a log is not written through one";
    }
    if (::stat(path.c_str(), &st) == 0) {
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return std::strerror(errno);
        }
        ::close(fd);
        return "it is in use by another program";
    }
    if (errno != ENOENT) {
        return std::strerror(errno);
    }
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    if (dir.empty()) {
        dir = ".";
    }
    if (::stat(dir.c_str(), &st) != 0) {
        return std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) {
        return std::strerror(ENOTDIR);
    }
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        return std::strerror(errno);
    }
    return "the reason is not known";
}

// Empty while the log's name still leads to the file being written;
// otherwise what became of it.
std::string WhatBecameOfTheLog(const std::string& path) {
    struct stat open {
    }, named{};
    if (logFile == win::HFILE_ERROR || ::fstat(logFile, &open) != 0) {
        return {};
    }
    if (::stat(path.c_str(), &named) != 0) {
        return "was deleted while it was recorded";
    }
    if (open.st_dev != named.st_dev || open.st_ino != named.st_ino) {
        return "was replaced while it was recorded";
    }
    if (open.st_nlink == 0) {
        return "was deleted while it was recorded";
    }
    return {};
}

// What became of the log once it was closed.
struct Recording {
    std::string path;
    bool finished = false;
    bool stillNamed = false;
    std::string fate;
    std::uint32_t recorded = 0;
};

// Takes what the program knows of the log, then closes it with the program's
// own Close EV Log command. Once only.
void FinishRecording(win::HWND hwnd, Recording& r) {
    if (r.finished) {
        return;
    }
    r.finished = true;
    FlushRecordedBatch(hwnd);
    r.stillNamed = logPath[0] != '\0';
    r.fate = r.stillNamed ? WhatBecameOfTheLog(r.path) : std::string();
    r.recorded = logStatistics.recordCount;
    if (r.stillNamed) {
        win::SendMessage(hwnd, win::WM_COMMAND, IDM_CLOSE_LOG, 0);
    }
}

// The times received bytes found the port's input queue full, so far.
std::uint64_t Overruns(win::HWND hwnd) {
    const EVInfo* info = GetEVInfo(hwnd);
    return info != nullptr ? win::CommOverruns(info->idComDev) : 0;
}

// The tap has no context of its own: the --frames limit and the readings for
// --metrics live here for the run.
Recording* recording = nullptr;
LiveRun* liveRun = nullptr;
std::uint64_t frameLimit = 0;
ChargerFigures* figures = nullptr;

// Runs after the recording step has been offered each accepted frame.
// A log the program closed itself (a write failed: its messages are shown)
// records nothing more, so the run ends at once. Otherwise the log is closed
// at the frame that makes the --frames count, before the handler takes any
// more frames from the queue.
void StopWhenTheLogClosesOrAtFrameLimit(win::HWND hwnd, const TelemetryFrame&, std::uint64_t) {
    if (figures != nullptr) {
        TakeReadings(decodedTelemetry, *figures);
    }
    if (recording->finished) {
        return;
    }
    if (logPath[0] == '\0') {
        FinishRecording(hwnd, *recording);
        liveRun->Stop();
    } else if (frameLimit != 0 && logStatistics.recordCount >= frameLimit) {
        FinishRecording(hwnd, *recording);
        liveRun->Stop();
    }
}

// The one-line status that capture tools show on a terminal, redrawn in place.
class StatusLine {
  public:
    explicit StatusLine(std::function<std::uint64_t()> overruns)
        : overruns_(std::move(overruns)), start_(std::chrono::steady_clock::now()), last_(start_) {}

    // Program thread. `gaps` is shown once a source has been reopened.
    void Show(const LiveRun::Gaps* gaps = nullptr) {
        const auto now = std::chrono::steady_clock::now();
        const double interval = std::chrono::duration<double>(now - last_).count();
        const double rate = interval > 0 ? (dwLockedOn - lastAccepted_) / interval : 0.0;
        last_ = now;
        lastAccepted_ = dwLockedOn;
        const long elapsed = static_cast<long>(
            std::chrono::duration_cast<std::chrono::seconds>(now - start_).count());
        // Once the log is closed, its last size stands.
        struct stat st {};
        if (logFile != win::HFILE_ERROR && ::fstat(logFile, &st) == 0) {
            size_ = static_cast<double>(st.st_size);
        }
        char line[256];
        const int n =
            std::snprintf(line, sizeof line,
                          "\r%u accepted, %u recorded, %u unlocked, %llu overruns, %.1f frames/s, "
                          "%ld:%02ld:%02ld, log %.1f KiB\033[K",
                          dwLockedOn, logStatistics.recordCount, dwUnLocked,
                          static_cast<unsigned long long>(overruns_()), rate, elapsed / 3600,
                          elapsed / 60 % 60, elapsed % 60, size_ / 1024.0);
        int used = std::min(n, static_cast<int>(sizeof line) - 1);
        if (n > 0 && gaps != nullptr) {
            // Before the line's clearing escape, which stays last.
            used = std::max(0, used - 3);
            used += std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used),
                                  ", %u gaps (%.0f s)%s\033[K", gaps->count, gaps->seconds,
                                  gaps->open ? ", source away" : "");
            used = std::min(used, static_cast<int>(sizeof line) - 1);
        }
        if (n > 0) {
            [[maybe_unused]] const ssize_t w = ::write(2, line, static_cast<std::size_t>(used));
            shown_ = true;
        }
    }
    // Ends the line, so that what follows starts on a line of its own.
    void End() {
        if (shown_) {
            std::fputc('\n', stderr);
        }
    }

  private:
    std::function<std::uint64_t()> overruns_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
    std::uint32_t lastAccepted_ = 0;
    double size_ = 0;
    bool shown_ = false;
};

} // namespace

int RunRecord(const Args& args) {
    if (WantsHelp(args)) {
        return PrintOut("record", kRecordHelp) ? 0 : kStatusFailed;
    }
    RecordOptions o;
    std::string message;
    if (ParseRecordOptions(args, o, message) != 0) {
        return UsageError("record", message);
    }
    const bool live = !o.port.empty();
    const std::string& out = o.out;
    const std::string& from = o.from;
    auto refuse = [](const std::string& why) {
        std::fprintf(stderr, "evtool record: %s\n", why.c_str());
        return kStatusFailed;
    };
    const std::string quotedOut = "'" + out + "'";
    struct stat st {};
    // The name itself, not what a symbolic link leads to: the log would land
    // on the link's target.
    const bool exists = ::lstat(out.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        return refuse("cannot create " + quotedOut +
                      ": it is a symbolic link, and a log is not written through one");
    }
    if (exists && S_ISDIR(st.st_mode)) {
        return refuse(quotedOut + " is a directory");
    }
    // A FIFO or a device would make the open wait or swallow the frames.
    if (exists && !S_ISREG(st.st_mode)) {
        return refuse(quotedOut + " is not a regular file");
    }
    struct stat source {};
    if (exists && !live && from != "-" && ::stat(from.c_str(), &source) == 0 &&
        source.st_dev == st.st_dev && source.st_ino == st.st_ino) {
        return UsageError("record", "--from and --out name the same file");
    }
    const bool holdsData = exists && st.st_size > 0;
    if (holdsData && !o.force) {
        return refuse(out + " holds data; --force overwrites it");
    }
    std::error_code ec;
    const std::string path = std::filesystem::absolute(out, ec).lexically_normal().string();
    if (ec || path.size() >= sizeof logPath) {
        return refuse("cannot use the name " + quotedOut);
    }

    std::unique_ptr<LiveSources> liveSources;
    std::shared_ptr<win::ByteSource> input;
    std::shared_ptr<win::FileByteSource> fileInput;
    if (live) {
        liveSources = std::make_unique<LiveSources>();
        std::string error;
        input = liveSources->Make(o.port, error);
        if (!input) {
            return UsageError("record", "--port: " + error);
        }
    } else {
        std::string error;
        const int fd = OpenInput(from, error);
        if (fd < 0) {
            return refuse(error);
        }
        fileInput = std::make_shared<win::FileByteSource>(fd, fd != 0);
        input = fileInput;
    }

    // The metrics port is taken before the log is named, so a port in use
    // leaves no empty log behind.
    MetricsBoard board;
    MetricsServer server(board);
    if (live && o.metrics) {
        std::string error;
        if (!server.Start(*o.metrics, error)) {
            return refuse("--metrics: " + error);
        }
    }

    ReceiveSession session(input);
    EVInfo* info = GetEVInfo(session.Window());
    info->wSampleRate = static_cast<std::uint16_t>(o.rate);
    nSampleInterval = static_cast<std::int16_t>(100 / o.rate);
    // Nothing is on screen: the page that draws nothing and no counters, as
    // decode runs; what is accepted and recorded stays the same.
    nCurrentPage = IDM_LOG_STATS_PAGE;
    fShowCounters = 0;
    // The log is named first and the port connected then, as a user does:
    // a source connected earlier would deliver during New EV Log's chooser,
    // frames accepted and never offered to the recording.
    session.Host().fileAnswers.push_back({path});
    if (holdsData) {
        session.Host().messageBoxAnswers.push_back(win::IDYES);
    }
    win::SendMessage(session.Window(), win::WM_COMMAND, IDM_NEW_LOG, 0);
    const bool started = logPath[0] != '\0';
    if (!started) {
        TellMessageBoxes(session.Host());
        return refuse("cannot create " + quotedOut + ": " + WhyNotCreated(path) +
                      " (File Open Failed!)");
    }
    Recording result;
    result.path = path;
    int status = 0;
    LiveRun::Gaps gaps;
    std::uint64_t overruns = 0;
    if (live && !session.Connect()) {
        // A source that will not open leaves no new log behind.
        FinishRecording(session.Window(), result);
        if (!exists) {
            ::unlink(path.c_str());
        }
        return refuse(LiveSources::CannotOpen(o.port, *input, session.Host()));
    }
    if (live) {
        std::optional<StopRequests::Clock::duration> limit;
        if (o.duration) {
            limit = std::chrono::duration_cast<StopRequests::Clock::duration>(
                std::chrono::duration<double>(*o.duration));
        }
        LiveRun* running = nullptr;
        // Across a reconnect the run keeps the count of the connections before.
        StatusLine statusLine([&running] { return running->Overruns(); });
        const bool onTerminal = ::isatty(2) != 0;
        ChargerFigures shown;
        const std::string charger = DefaultChargerName(o.port);
        auto showFigures = [&] {
            const LiveRun::Gaps gaps = running->SourceGaps();
            shown.accepted = dwLockedOn;
            shown.unlocked = dwUnLocked;
            shown.overruns = running->Overruns();
            shown.reconnects = gaps.count - (gaps.open ? 1 : 0);
            shown.gapSeconds = gaps.seconds;
            shown.sourceUp = !gaps.open;
            board.Set(charger, shown);
        };
        std::function<void()> everySecond;
        if (onTerminal || o.metrics) {
            everySecond = [&] {
                if (onTerminal) {
                    const LiveRun::Gaps gaps = running->SourceGaps();
                    statusLine.Show(o.reconnect ? &gaps : nullptr);
                }
                if (o.metrics) {
                    showFigures();
                }
            };
        }
        LiveRun run(session, limit, everySecond);
        running = &run;
        if (o.reconnect) {
            run.ReconnectOnLoss([](bool lost) {
                std::fprintf(stderr, lost ? "evtool record: the source is lost; reconnecting\n"
                                          : "evtool record: the source is back\n");
            });
        }
        if (o.metrics) {
            showFigures();
        }
        recording = &result;
        liveRun = &run;
        frameLimit = o.frames;
        figures = o.metrics ? &shown : nullptr;
        acceptedFrameTap = StopWhenTheLogClosesOrAtFrameLimit;
        const LiveRun::End end = run.Run();
        acceptedFrameTap = nullptr;
        recording = nullptr;
        liveRun = nullptr;
        figures = nullptr;
        FinishRecording(session.Window(), result);
        gaps = run.SourceGaps();
        overruns = run.Overruns();
        if (onTerminal) {
            statusLine.Show(o.reconnect ? &gaps : nullptr);
        }
        statusLine.End();
        if (end == LiveRun::End::Lost) {
            status = kStatusFailed;
        }
    } else {
        if (!session.Connect()) {
            return refuse("cannot open the replay port");
        }
        // Nobody reads the log while a file is recorded: its frames go out in
        // batches instead of one by one.
        // Nor are its values shown or served: its frames are not decoded.
        SetBatchedRecording(true);
        decodeAcceptedFrames = false;
        session.Run();
        decodeAcceptedFrames = true;
        FinishRecording(session.Window(), result);
        SetBatchedRecording(false);
    }
    TellMessageBoxes(session.Host());
    if (!result.stillNamed) {
        status = kStatusFailed;
    }
    if (fileInput && fileInput->ReadError() != 0) {
        status = refuse("cannot read '" + from + "': " + std::strerror(fileInput->ReadError()));
    }
    if (!result.fate.empty()) {
        // Nothing is where the name says: no summary claims a recording.
        return refuse(quotedOut + " " + result.fate);
    }
    // Frames were due to be recorded (more than one sample interval of them)
    // and none was: that is no recording, whatever else held.
    if (status == 0 && result.recorded == 0 &&
        dwLockedOn > static_cast<std::uint32_t>(std::max<int>(nSampleInterval, 0))) {
        status = refuse(std::to_string(dwLockedOn) + " frames were accepted and none recorded");
    }
    std::string summary = "{\"log\":";
    AppendJsonString(path, summary);
    summary += ",\"accepted\":" + std::to_string(dwLockedOn) +
               ",\"recorded\":" + std::to_string(result.recorded) +
               ",\"sampleInterval\":" + std::to_string(nSampleInterval) +
               ",\"unLocked\":" + std::to_string(dwUnLocked) +
               ",\"overruns\":" + std::to_string(live ? overruns : Overruns(session.Window()));
    if (o.reconnect) {
        char gapText[96];
        std::snprintf(gapText, sizeof gapText, ",\"gaps\":%u,\"gapSeconds\":%.3f", gaps.count,
                      gaps.seconds);
        summary += gapText;
    }
    summary += "}\n";
    if (!PrintOut("record", summary)) {
        return kStatusFailed;
    }
    return status;
}
