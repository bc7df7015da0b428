// A log named to a headless main window, its header loaded through the
// monitor's own ReadRecord1InPut, for evtool's readers (decode --log, stats,
// export). What makes a file less than a whole log is said as a warning and
// the rest is still read; --strict turns those warnings into status 3.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/receive_session.h"
#include "log/log_frame_reader.h"
#include "telemetry/telemetry_frame.h"

class OpenedLog {
  public:
    // Says on stderr why a file cannot be read at all (Ok() false then).
    OpenedLog(const char* command, const std::string& path, bool strict);
    bool Ok() const { return ok_; }
    // Whole frames the file holds after its header: its length / 256 - 1.
    std::uint64_t Frames() const { return frames_; }

    // Calls `each(record, frame)` with every whole frame, from record 1, until
    // it returns false. False when a read failed (said on stderr).
    template <typename Each> bool ForEachFrame(Each each);

    // Says what was wrong on the way; the exit status it calls for (0, or 3
    // under --strict).
    int Finish();

  private:
    void Warn(const std::string& what);
    void Check(const std::uint8_t* frame, std::uint64_t record);

    const char* command_;
    std::string path_;
    bool strict_;
    ReceiveSession session_;
    std::optional<LogFrameReader> reader_; // through the log's own open file
    bool ok_ = false;
    bool warned_ = false;
    std::uint64_t frames_ = 0;
    std::uint64_t badFrames_ = 0;
    std::uint64_t firstBadFrame_ = 0;
};

template <typename Each> bool OpenedLog::ForEachFrame(Each each) {
    if (!reader_) {
        return true; // no frames: a header alone, or less
    }
    const bool read = reader_->ForEach([&](std::uint64_t record, const TelemetryFrame& frame) {
        Check(frame.data(), record);
        return each(record, frame);
    });
    if (!reader_->Ok()) {
        std::fprintf(stderr, "evtool %s: %s\n", command_, reader_->Error().c_str());
    }
    return read;
}
