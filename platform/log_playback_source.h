// A recorded *.EV log played back behind a COM port: its frames as the line
// carried them, one after the other, paced at the line rate times a speed,
// with the controls of a player (pause, step, faster, slower).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/byte_source.h"
#include "platform/replay_byte_source.h"

namespace win {

class LogPlaybackSource : public ByteSource {
  public:
    // Speeds are kept within these; doubling and halving stop there.
    static constexpr double kMinSpeed = 1.0 / 64;
    static constexpr double kMaxSpeed = 1024;
    // A log is a header record and then the frames, all of this size.
    static constexpr std::size_t kRecordSize = 256;

    explicit LogPlaybackSource(std::string path, double speed = 1,
                               unsigned bytesPerSecond = kLineBytesPerSecond);
    ~LogPlaybackSource() override;
    LogPlaybackSource(const LogPlaybackSource&) = delete;
    LogPlaybackSource& operator=(const LogPlaybackSource&) = delete;

    // Opens the file and starts the driver thread at its first frame; false
    // when the file cannot be read. The frames are what the file's length
    // holds after the header (a last partial record is left out). Reopening
    // starts over; speed and pause stay as they were.
    bool Open(CommSink& sink) override;
    void Close() override;
    bool Exhausted() const override { return exhausted_; }

    // The controls, from any thread. A pause takes hold at the end of the
    // frame being sent, so a paused line never leaves half a frame queued.
    void SetPaused(bool paused);
    bool Paused() const;
    // Whether a pause has taken hold: the frame that was on its way is sent
    // and nothing more goes until a step or a resume.
    bool Held() const { return held_; }
    // While paused: sends the next frame whole, at once. Ignored otherwise.
    void Step();
    // Clamped to [kMinSpeed, kMaxSpeed]; the pace changes from the next chunk.
    void SetSpeed(double speed);
    double Speed() const;
    // Frames sent whole so far in this run of the log (the record number on
    // show), and the frames the log holds (known once open).
    std::uint64_t Record() const { return record_; }
    std::uint64_t Records() const { return records_; }

    // Whether the source is open (delivering or paused). Program thread.
    bool IsOpen() const { return fd_ >= 0; }

    // `change` is called on the driver thread after each whole frame is sent
    // and on the caller's thread after each control, so a view can show the
    // state. Once SetOnChange returns, the one before is not running and is
    // called no more. Any thread.
    void SetOnChange(std::function<void()> change);

  private:
    void Run(CommSink& sink);
    void Changed();

    std::string path_;
    unsigned bytesPerSecond_;
    int fd_ = -1;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool paused_ = false;
    unsigned steps_ = 0;
    bool rebase_ = false; // the pace changed: count from now
    double speed_;
    std::atomic<std::uint64_t> record_{0};
    std::atomic<std::uint64_t> records_{0};
    std::atomic<bool> exhausted_{false};
    std::atomic<bool> held_{false};
    std::mutex changeMutex_;
    std::function<void()> onChange_;
};

} // namespace win
