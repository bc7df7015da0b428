/*
 * Replays the fixed-size records of a file into a CommSink from a thread of its own. Open works
 * out the frame count from the file size and starts Run, which waits for each chunk's due time,
 * delivers it and reports whole frames through Changed. The controls change pause, steps and speed
 * under mutex_ and wake the thread, which restarts its pace when rebase_ is set. The mutex is
 * released around file reads, deliveries and callbacks, so these do not hold up the controls.
 */
#include "platform/log_playback_source.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

namespace {

// As the capture replay: a line's trickle, without waking too often.
constexpr std::size_t kChunk = 16;

double ClampSpeed(double speed) {
    return std::clamp(speed, LogPlaybackSource::kMinSpeed, LogPlaybackSource::kMaxSpeed);
}

} // namespace

LogPlaybackSource::LogPlaybackSource(std::string path, double speed, unsigned bytesPerSecond)
    : path_(std::move(path)), bytesPerSecond_(std::max(1u, bytesPerSecond)),
      speed_(ClampSpeed(speed)) {}

LogPlaybackSource::~LogPlaybackSource() {
    Close();
}

bool LogPlaybackSource::Open(CommSink& sink) {
    Close();
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        return false;
    }
    // The division drops a partial record and the header is then taken off: 1000 bytes hold 3
    // whole records, so 2 frames. The check keeps an empty file from wrapping below zero.
    const auto whole = static_cast<std::uint64_t>(st.st_size) / kRecordSize;
    records_ = whole > 0 ? whole - 1 : 0;
    record_ = 0;
    exhausted_ = false;
    {
        std::lock_guard lock(mutex_);
        stop_ = false;
        steps_ = 0;
    }
    thread_ = std::thread([this, &sink] { Run(sink); });
    return true;
}

void LogPlaybackSource::Close() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        // The thread reads through fd_, so it must be gone before the descriptor is closed. Close
        // must not be called on the driver thread, which cannot join itself.
        thread_.join();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void LogPlaybackSource::SetPaused(bool paused) {
    {
        std::lock_guard lock(mutex_);
        paused_ = paused;
        rebase_ = true;
    }
    wake_.notify_all();
    Changed();
}

bool LogPlaybackSource::Paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

void LogPlaybackSource::Step() {
    {
        std::lock_guard lock(mutex_);
        if (!paused_) {
            return;
        }
        // Counted rather than flagged, so several quick steps each send a frame.
        ++steps_;
    }
    wake_.notify_all();
}

void LogPlaybackSource::SetSpeed(double speed) {
    {
        std::lock_guard lock(mutex_);
        speed_ = ClampSpeed(speed);
        rebase_ = true;
    }
    wake_.notify_all();
    Changed();
}

double LogPlaybackSource::Speed() const {
    std::lock_guard lock(mutex_);
    return speed_;
}

// The callback must not call SetOnChange, SetPaused or SetSpeed: they lock changeMutex_, which
// Changed holds during the call.
void LogPlaybackSource::SetOnChange(std::function<void()> change) {
    std::lock_guard lock(changeMutex_);
    onChange_ = std::move(change);
}

// Called under its own lock, so that SetOnChange can wait out a call.
void LogPlaybackSource::Changed() {
    std::lock_guard lock(changeMutex_);
    if (onChange_) {
        onChange_();
    }
}

// Driver thread. Within a frame the bytes go out in small chunks, each when its
// last byte would have come in at the line rate times the speed.
void LogPlaybackSource::Run(CommSink& sink) {
    using Clock = std::chrono::steady_clock;
    std::uint8_t frame[kRecordSize];
    std::size_t inFrame = kRecordSize; // bytes of `frame` sent; all: read the next
    Clock::time_point base = Clock::now();
    std::uint64_t sentSinceBase = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stop_) {
            return;
        }
        if (inFrame == kRecordSize) {
            if (record_ >= records_) {
                break;
            }
            if (paused_ && steps_ == 0) {
                held_ = true;
                wake_.wait(lock, [this] { return stop_ || !paused_ || steps_ > 0; });
                held_ = false;
                rebase_ = true;
                continue;
            }
            const std::uint64_t offset = (record_ + 1) * kRecordSize;
            lock.unlock();
            const ssize_t got = ::pread(fd_, frame, kRecordSize, static_cast<off_t>(offset));
            lock.lock();
            if (got != static_cast<ssize_t>(kRecordSize)) {
                break; // the file shrank under us: what is left is not a frame
            }
            inFrame = 0;
            if (paused_ && steps_ > 0) {
                --steps_;
                lock.unlock();
                sink.Deliver(frame, kRecordSize);
                ++record_;
                Changed();
                lock.lock();
                inFrame = kRecordSize;
                rebase_ = true;
                continue;
            }
        }
        if (rebase_) {
            rebase_ = false;
            base = Clock::now();
            sentSinceBase = 0;
        }
        const std::size_t n = std::min(kChunk, kRecordSize - inFrame);
        const double bytesPerSecond = bytesPerSecond_ * speed_;
        // Due times count from base and not from the last chunk, so small delays do not add up. At
        // 960 bytes per second and speed 2, the first 16 bytes are due after 16 * 1e6 / 1920 =
        // 8333 microseconds.
        const auto due = base + std::chrono::microseconds(static_cast<std::int64_t>(
                                    static_cast<double>(sentSinceBase + n) * 1e6 / bytesPerSecond));
        // True means a stop or a rebase: the chunk is still unsent and its due time is worked out
        // again. A pause in mid-frame also lands here, and the rest of the frame still goes out.
        if (wake_.wait_until(lock, due, [this] { return stop_ || rebase_; })) {
            continue;
        }
        lock.unlock();
        sink.Deliver(frame + inFrame, n);
        lock.lock();
        inFrame += n;
        sentSinceBase += n;
        if (inFrame == kRecordSize) {
            ++record_;
            lock.unlock();
            Changed();
            lock.lock();
        }
    }
    // Reached at the end of the frames or after a short read. A stop returns from inside the loop
    // instead, so Close does not signal the end of input.
    exhausted_ = true;
    lock.unlock();
    sink.InputEnded();
}

} // namespace win
