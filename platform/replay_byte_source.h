// Captured byte streams (raw bytes as they came off the line) played back
// behind a COM port: at the line's pace from a thread of their own, or as fast
// as the program takes them. Both stream the capture in chunks, so a capture
// of any length costs the same memory and every stop is honoured at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/byte_source.h"

namespace win {

// 9600 baud, 8N1: ten bit times per byte.
constexpr unsigned kLineBytesPerSecond = 960;

// A capture file read front to back in chunks. Only a regular file is a
// capture: a FIFO or a device (/dev/zero) never ends, or blocks the open.
class CaptureReader {
  public:
    CaptureReader() = default;
    ~CaptureReader();
    CaptureReader(const CaptureReader&) = delete;
    CaptureReader& operator=(const CaptureReader&) = delete;

    // Opens without waiting. False, with the reason in `error`, when the file
    // cannot be opened or is no regular file.
    bool Open(const std::string& path, std::string& error);
    // Up to `max` bytes from where the last read ended; fewer only at the end
    // of the file or on a read error (Failed()), after which AtEnd() is true.
    std::size_t Read(std::uint8_t* into, std::size_t max);
    bool AtEnd() const { return atEnd_; }
    // The system's reason a read failed (errno), 0 while none has.
    int Failed() const { return error_; }
    void Close();

  private:
    int fd_ = -1;
    bool atEnd_ = false;
    int error_ = 0;
};

// Delivers the capture from a driver thread that sleeps between deliveries:
// each small chunk when its last byte would have come in at bytesPerSecond.
// Ends with InputEnded once the capture is delivered. Reopening starts over.
class PacedReplaySource : public ByteSource {
  public:
    explicit PacedReplaySource(std::string path, unsigned bytesPerSecond = kLineBytesPerSecond);
    ~PacedReplaySource() override;

    // Opens the file; false when it cannot be read or is no regular file.
    bool Open(CommSink& sink) override;
    void Close() override;
    // Called on the program's thread while the driver thread delivers.
    bool Exhausted() const override { return exhausted_; }
    std::string OpenFailure() const override { return openError_; }

  private:
    void Run(CommSink& sink);

    std::string path_;
    unsigned bytesPerSecond_;
    CaptureReader reader_;
    std::string openError_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::atomic<bool> exhausted_{false};
};

// Delivers as much of the capture as the input queue has room for (up to a
// chunk) each time the host polls the sources, on the program's thread, once
// the program has taken the queue below 256 bytes.
class FastReplaySource : public ByteSource {
  public:
    explicit FastReplaySource(std::string path);

    // Opens the file; false when it cannot be read or is no regular file.
    bool Open(CommSink& sink) override;
    void Close() override;
    bool Poll() override;
    bool DeliversOnPoll() const override { return true; }
    bool Exhausted() const override { return exhausted_; }
    std::string OpenFailure() const override { return openError_; }

  private:
    std::string path_;
    CaptureReader reader_;
    std::string openError_;
    std::vector<std::uint8_t> chunk_;
    std::size_t capacity_ = 0;
    CommSink* sink_ = nullptr;
    bool exhausted_ = false;
};

} // namespace win
