// The one way to read a log's frames: records 1 to n, in order, a chunk of
// 256 at a time with positioned reads, never trusting the header's count over
// the file's own length. evtool's readers, its plot and the Trends window's
// review all read through it. Standard library and POSIX only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "log/log_state.h"
#include "telemetry/telemetry_frame.h"

class LogFrameReader {
  public:
    // Opens `path` for reading; Error() says why when it cannot.
    explicit LogFrameReader(const std::string& path);
    // Reads an open log file, which stays the caller's; `path` names it in errors.
    LogFrameReader(int fd, const std::string& path);
    ~LogFrameReader();
    LogFrameReader(const LogFrameReader&) = delete;
    LogFrameReader& operator=(const LogFrameReader&) = delete;

    bool Ok() const { return error_.empty(); }
    // "cannot open 'PATH': REASON", "cannot read record N of 'PATH': REASON".
    const std::string& Error() const { return error_; }
    // Whole frames after the header when it was opened: length / 256 - 1
    // (0 for a file shorter than two records).
    std::uint64_t Frames() const { return frames_; }

    // Calls each(record, frame) for every frame from record 1, in order, until
    // it returns false. False when a read failed (Error() says it) or `each`
    // stopped. May be called again to read the frames once more.
    template <typename Each> bool ForEach(Each each);

  private:
    bool ReadChunk(std::uint64_t record, std::size_t frames);

    int fd_ = -1;
    bool owned_ = false;
    std::string path_;
    std::string error_;
    std::uint64_t frames_ = 0;
    std::vector<std::uint8_t> chunk_;
};

inline constexpr std::size_t kLogReaderChunkFrames = 256;

template <typename Each> bool LogFrameReader::ForEach(Each each) {
    if (!Ok()) {
        return false;
    }
    TelemetryFrame frame{};
    for (std::uint64_t record = 1; record <= frames_;) {
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(kLogReaderChunkFrames, frames_ - record + 1));
        if (!ReadChunk(record, n)) {
            return false;
        }
        for (std::size_t i = 0; i < n; ++i, ++record) {
            const std::uint8_t* at = chunk_.data() + i * kLogRecordSize;
            std::copy(at, at + kLogRecordSize, frame.begin());
            if (!each(record, static_cast<const TelemetryFrame&>(frame))) {
                return false;
            }
        }
    }
    return true;
}
