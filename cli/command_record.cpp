// evtool record: a captured stream through the program's own receive path and
// recording step into a log, without a screen.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/receive_session.h"
#include "log/log_commands.h"
#include "log/log_state.h"
#include "pages/page_dispatch.h"
#include "platform/file_byte_source.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "serial/lock_on.h"
#include "telemetry/json_text.h"
#include "window/ev_info.h"

namespace {

constexpr char kRecordHelp[] =
    "usage: evtool record --from CAPTURE --out LOG.EV [--sample-rate P] [--force]\n"
    "\n"
    "Runs the monitor's receive path over a captured byte stream (CAPTURE '-'\n"
    "is standard input, read as it arrives) and records it as the monitor does:\n"
    "New EV Log on LOG.EV, then every accepted frame offered to the recording\n"
    "step at a sample interval of 100 / P (P in percent, 1 to 100, default 100).\n"
    "A LOG.EV that holds data is overwritten only with --force. Every message\n"
    "box the monitor shows goes to stderr; stdout gets\n"
    "{\"log\",\"accepted\",\"recorded\",\"sampleInterval\"}.\n"
    "Exit status: 0 recorded, 1 the log could not be started, a write or a\n"
    "read failed, or the log was deleted or replaced meanwhile, 2 usage.\n";

// What the monitor showed, for the user of a command line; the overwrite
// question (answered by --force) and the chooser's failure (said with its
// reason) are left out.
void PrintMessageBoxes(const win::HeadlessHost& host) {
    for (const auto& box : host.MessageBoxes()) {
        if (box.caption == "Open New Data Log" || box.caption == "File Create Command") {
            continue;
        }
        std::string text = box.text;
        for (char& c : text) {
            c = c == '\n' ? ' ' : c;
        }
        std::fprintf(stderr, "evtool record: %s: %s\n", box.caption.c_str(), text.c_str());
    }
}

// The system's reason why `path` could not be opened or created for writing.
std::string WhyNotCreated(const std::string& path) {
    struct stat st {};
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

} // namespace

int RunRecord(const Args& args) {
    if (WantsHelp(args)) {
        return PrintOut("record", kRecordHelp) ? 0 : kStatusFailed;
    }
    std::string from;
    std::string out;
    int rate = 100;
    bool force = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--from" && hasValue) {
            from = args[++i];
        } else if (a == "--out" && hasValue) {
            out = args[++i];
        } else if (a == "--sample-rate" && hasValue) {
            const std::string& v = args[++i];
            char* end = nullptr;
            const long r = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || r < 1 || r > 100) {
                return UsageError("record", "--sample-rate takes a percentage from 1 to 100");
            }
            rate = static_cast<int>(r);
        } else if (a == "--force") {
            force = true;
        } else {
            return UsageError("record", "unexpected argument '" + a + "'");
        }
    }
    if (from.empty() || out.empty()) {
        return UsageError("record", "expected --from CAPTURE and --out LOG.EV");
    }
    auto refuse = [](const std::string& why) {
        std::fprintf(stderr, "evtool record: %s\n", why.c_str());
        return kStatusFailed;
    };
    const std::string quotedOut = "'" + out + "'";
    struct stat st {};
    const bool exists = ::stat(out.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        return refuse(quotedOut + " is a directory");
    }
    // A FIFO or a device would make the open wait or swallow the frames.
    if (exists && !S_ISREG(st.st_mode)) {
        return refuse(quotedOut + " is not a regular file");
    }
    struct stat source {};
    if (exists && from != "-" && ::stat(from.c_str(), &source) == 0 && source.st_dev == st.st_dev &&
        source.st_ino == st.st_ino) {
        return UsageError("record", "--from and --out name the same file");
    }
    const bool holdsData = exists && st.st_size > 0;
    if (holdsData && !force) {
        return refuse(out + " holds data; --force overwrites it");
    }
    std::error_code ec;
    const std::string path = std::filesystem::absolute(out, ec).lexically_normal().string();
    if (ec || path.size() >= sizeof logPath) {
        return refuse("cannot use the name " + quotedOut);
    }
    std::string error;
    const int fd = OpenInput(from, error);
    if (fd < 0) {
        return refuse(error);
    }

    // A file-size limit must fail the write, as a full disk does, so that the
    // monitor's messages are shown instead of the process being killed.
    std::signal(SIGXFSZ, SIG_IGN);
    auto input = std::make_shared<win::FileByteSource>(fd, fd != 0);
    ReceiveSession session(input);
    EVInfo* info = GetEVInfo(session.Window());
    info->wSampleRate = static_cast<std::uint16_t>(rate);
    nSampleInterval = static_cast<std::int16_t>(100 / rate);
    // Nothing is on screen: the page that draws nothing and no counters, as
    // decode runs; what is accepted and recorded stays the same.
    nCurrentPage = IDM_LOG_STATS_PAGE;
    fShowCounters = 0;
    session.Host().fileAnswers.push_back({path});
    if (holdsData) {
        session.Host().messageBoxAnswers.push_back(win::IDYES);
    }
    win::SendMessage(session.Window(), win::WM_COMMAND, IDM_NEW_LOG, 0);
    const bool started = logPath[0] != '\0';
    if (!started) {
        PrintMessageBoxes(session.Host());
        return refuse("cannot create " + quotedOut + ": " + WhyNotCreated(path) +
                      " (File Open Failed!)");
    }
    if (!session.Connect()) {
        return refuse("cannot open the replay port");
    }
    session.Run();
    const bool stillNamed = logPath[0] != '\0';
    const std::string fate = stillNamed ? WhatBecameOfTheLog(path) : std::string();
    const std::uint32_t recorded = logStatistics.recordCount;
    if (stillNamed) {
        win::SendMessage(session.Window(), win::WM_COMMAND, IDM_CLOSE_LOG, 0);
    }
    PrintMessageBoxes(session.Host());
    int status = stillNamed ? 0 : kStatusFailed;
    if (input->ReadError() != 0) {
        status = refuse("cannot read '" + from + "': " + std::strerror(input->ReadError()));
    }
    if (!fate.empty()) {
        // Nothing is where the name says: no summary claims a recording.
        return refuse(quotedOut + " " + fate);
    }
    std::string summary = "{\"log\":";
    AppendJsonString(path, summary);
    summary += ",\"accepted\":" + std::to_string(dwLockedOn) +
               ",\"recorded\":" + std::to_string(recorded) +
               ",\"sampleInterval\":" + std::to_string(nSampleInterval) + "}\n";
    if (!PrintOut("record", summary)) {
        return kStatusFailed;
    }
    return status;
}
