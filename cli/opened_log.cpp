/*
 * Judges a log file in steps, cheapest first: name length, file type, a trial open, the size, then
 * the monitor's own header read. A refusal prints its reason and returns with ok_ still false.
 * Past that point faults go through Warn, which sets warned_, and Finish turns that flag into the
 * exit status. Check gathers bad frames while ForEachFrame runs, so Finish belongs after the
 * reading.
 */
#include "cli/opened_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "log/log_file.h"
#include "log/log_header.h"
#include "log/log_state.h"
#include "platform/files.h"

namespace {

// Serves both as text for this class's own refusals and as the text the monitor's box is compared
// with, so it must match that box exactly.
constexpr char kUnableToOpen[] = "Unable to open the file at this time.";

std::string MonitorTexts(const win::HeadlessHost& host) {
    std::string texts;
    for (const auto& box : host.MessageBoxes()) {
        texts += texts.empty() ? "" : " ";
        texts += box.text;
    }
    for (char& c : texts) {
        c = c == '\n' ? ' ' : c;
    }
    return texts;
}

} // namespace

// The session gets an empty stream because only its window and the log records are wanted, not its
// port.
OpenedLog::OpenedLog(const char* command, const std::string& path, bool strict)
    : command_(command), path_(path), strict_(strict), session_(std::vector<std::uint8_t>{}) {
    auto refuse = [&](const std::string& why) {
        std::fprintf(stderr, "evtool %s: %s\n", command_, why.c_str());
    };
    const std::string quoted = "'" + path + "'";
    // logPath needs a byte for the terminating zero, so the longest name taken is sizeof logPath -
    // 1; the strcpy further down relies on this.
    if (path.size() >= sizeof logPath) {
        refuse("cannot open " + quoted + ": the name is longer than " +
               std::to_string(sizeof logPath - 1) + " characters");
        return;
    }
    // Looked at before anything opens it: a FIFO or a device would make the
    // open wait, or read forever.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        refuse("cannot open " + quoted + ": " + std::strerror(errno) + " (" + kUnableToOpen + ")");
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        refuse("cannot open " + quoted + ": " + std::strerror(EISDIR));
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        refuse("cannot open " + quoted + ": not a regular file");
        return;
    }
    // A trial open gives the system's errno, which the monitor's box does not carry. O_NONBLOCK
    // keeps the open from waiting should the name have become a FIFO since the stat.
    const int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (probe < 0) {
        refuse("cannot open " + quoted + ": " + std::strerror(errno) + " (" + kUnableToOpen + ")");
        return;
    }
    const std::int64_t size = ::lseek(probe, 0, SEEK_END);
    if (size < static_cast<std::int64_t>(kLogRecordSize)) {
        // No frames; the header is what there is of it, the rest zero.
        LogHeader header{};
        // With a file of 100 bytes the first 100 header bytes are read and the other 156 stay
        // zero; a short or failed read zeroes the whole header.
        if (size > 0 && ::pread(probe, header.data(), static_cast<std::size_t>(size), 0) != size) {
            header.fill(0);
        }
        LoadLogHeader(header, logStatistics);
        ::close(probe);
        // An empty file is the log New EV Log starts, stopped before its
        // first record: a log of no frames.
        if (size != 0) {
            Warn(quoted + " is not a log: " + std::to_string(size) +
                 " bytes, less than its 256-byte header");
        }
        // Ok, but reader_ stays empty and frames_ 0, so ForEachFrame returns true without calling
        // anything.
        ok_ = true;
        return;
    }
    ::close(probe);

    std::strcpy(logPath, path.c_str());
    const std::string title = std::filesystem::path(path).filename().string();
    std::snprintf(logTitle, sizeof logTitle, "%s", title.c_str());
    if (ReadRecord1InPut(session_.Window()) == 0) {
        const std::string texts = MonitorTexts(session_.Host());
        // The trial open has just succeeded, so this text standing alone is taken to mean that
        // another program holds the file.
        if (texts == kUnableToOpen) {
            refuse("cannot open " + quoted + ": it is in use by another program (" + texts + ")");
        } else {
            refuse("cannot read " + quoted + " (" + texts + ")");
        }
        return;
    }
    ok_ = true;
    // Only now is logFile open, through ReadRecord1InPut; the reader works on that same file.
    reader_.emplace(logFile, path);
    frames_ = reader_->Frames();
    const LogStatistics& s = logStatistics;
    if (!std::equal(s.logVersion.begin(), s.logVersion.end(), std::begin(kLogVersion))) {
        Warn(quoted + " is not a log: its version bytes are " + std::to_string(s.logVersion[0]) +
             "." + std::to_string(s.logVersion[1]) + "." + std::to_string(s.logVersion[2]) + "." +
             std::to_string(s.logVersion[3]) + ", a log's are 14.0.4.3");
    }
    if (std::uint64_t{s.recordCount} != frames_) {
        Warn(quoted + ": its header counts " + std::to_string(s.recordCount) +
             " frames, the file holds " + std::to_string(frames_));
    }
    // A file of 1000 bytes leaves 1000 % 256 = 232 here: a header, two whole frames and a partial
    // record.
    const std::int64_t partial = size % static_cast<std::int64_t>(kLogRecordSize);
    if (partial != 0) {
        Warn(quoted + ": a partial record of " + std::to_string(partial) +
             " bytes at its end is left out");
    }
}

void OpenedLog::Warn(const std::string& what) {
    warned_ = true;
    std::fprintf(stderr, "evtool %s: %s: %s\n", command_, strict_ ? "error" : "warning",
                 what.c_str());
}

// Records the number before counting, so only the first bad frame sets firstBadFrame_: with
// records 5 and 9 bad it stays 5 and the count is 2. The counts are not reset, so a second pass
// over the frames would add to them.
void OpenedLog::Check(const std::uint8_t* frame, std::uint64_t record) {
    if (frame[0] != kHeader0 || frame[1] != kHeader1 || frame[2] != kHeader2) {
        firstBadFrame_ = badFrames_ == 0 ? record : firstBadFrame_;
        ++badFrames_;
    }
}

// The bad frames are warned of first, so that they too count towards the status.
int OpenedLog::Finish() {
    if (badFrames_ != 0) {
        Warn("'" + path_ + "': " + std::to_string(badFrames_) +
             (badFrames_ == 1 ? " record does" : " records do") +
             " not begin with the frame header FA F3 20 (the first is record " +
             std::to_string(firstBadFrame_) + ")");
    }
    return warned_ && strict_ ? 3 : 0;
}
