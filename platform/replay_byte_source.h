// Captured byte streams (raw bytes as they came off the line) played back
// behind a COM port: at the line's pace from a thread of their own, or as fast
// as the program takes them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/byte_source.h"
#include "platform/memory_byte_source.h"

namespace win {

// 9600 baud, 8N1: ten bit times per byte.
constexpr unsigned kLineBytesPerSecond = 960;

// Reads a whole capture; false when the file cannot be read.
bool ReadCapture(const std::string& path, std::vector<std::uint8_t>& bytes);

// Delivers the capture from a driver thread that sleeps between deliveries:
// each small chunk when its last byte would have come in at bytesPerSecond.
// Ends with InputEnded once the capture is delivered. Reopening starts over.
class PacedReplaySource : public ByteSource {
  public:
    explicit PacedReplaySource(std::string path, unsigned bytesPerSecond = kLineBytesPerSecond);
    ~PacedReplaySource() override;

    // Reads the file; false when it cannot be read.
    bool Open(CommSink& sink) override;
    void Close() override;
    // Called on the program's thread while the driver thread delivers.
    bool Exhausted() const override { return exhausted_; }

  private:
    void Run(CommSink& sink);

    std::string path_;
    unsigned bytesPerSecond_;
    std::vector<std::uint8_t> bytes_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::atomic<bool> exhausted_{false};
};

// Delivers as much of the capture as the input queue has room for each time
// the host polls the sources, on the program's thread.
class FastReplaySource : public ByteSource {
  public:
    explicit FastReplaySource(std::string path);

    // Reads the file; false when it cannot be read.
    bool Open(CommSink& sink) override;
    void Close() override;
    bool Poll() override;
    bool Exhausted() const override;

  private:
    std::string path_;
    std::unique_ptr<MemoryByteSource> memory_;
};

} // namespace win
