// A log named to a headless main window, its header loaded through the
// monitor's own ReadRecord1InPut, for evtool's readers (decode --log, stats,
// export). What makes a file less than a whole log is said as a warning and
// the rest is still read; --strict turns those warnings into status 3.
#pragma once

#include <cstdint>
#include <string>

#include "cli/receive_session.h"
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
    bool ReadChunk(std::uint8_t* into, std::size_t bytes, std::uint64_t record);
    void Check(const std::uint8_t* frame, std::uint64_t record);

    const char* command_;
    std::string path_;
    bool strict_;
    ReceiveSession session_;
    bool ok_ = false;
    bool warned_ = false;
    std::uint64_t frames_ = 0;
    std::uint64_t badFrames_ = 0;
    std::uint64_t firstBadFrame_ = 0;
};

template <typename Each> bool OpenedLog::ForEachFrame(Each each) {
    constexpr std::size_t kChunkFrames = 256;
    std::uint8_t chunk[kChunkFrames * kFrameSize];
    TelemetryFrame frame{};
    for (std::uint64_t record = 1; record <= frames_;) {
        const std::uint64_t n = std::min<std::uint64_t>(kChunkFrames, frames_ - record + 1);
        if (!ReadChunk(chunk, n * kFrameSize, record)) {
            return false;
        }
        for (std::uint64_t i = 0; i < n; ++i, ++record) {
            std::copy(chunk + i * kFrameSize, chunk + (i + 1) * kFrameSize, frame.begin());
            Check(frame.data(), record);
            if (!each(record, frame)) {
                return false;
            }
        }
    }
    return true;
}
