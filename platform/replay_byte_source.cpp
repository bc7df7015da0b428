#include "platform/replay_byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace win {

namespace {

// Small enough to look like a line's trickle, large enough that the thread
// wakes only 60 times a second.
constexpr std::size_t kPacedChunk = 16;
// What the paced thread reads from the file at a time.
constexpr std::size_t kPacedRead = 4096;
// The most a fast replay reads and delivers at one poll.
constexpr std::size_t kFastChunk = 64 * 1024;
// A fast replay holds back, as a flow-controlled line does, until the program
// has taken the queue below this: its receive loop then ends between two
// refills and sees a stop, where a queue kept full would keep it reading.
constexpr std::size_t kFastLowWater = 256;

} // namespace

CaptureReader::~CaptureReader() {
    Close();
}

bool CaptureReader::Open(const std::string& path, std::string& error) {
    Close();
    atEnd_ = false;
    error_ = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = "'" + path + "': " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "'" + path + "': " +
                (S_ISDIR(st.st_mode) ? std::string(std::strerror(EISDIR))
                                     : std::string("not a regular file, so no capture"));
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    return true;
}

std::size_t CaptureReader::Read(std::uint8_t* into, std::size_t max) {
    std::size_t got = 0;
    while (fd_ >= 0 && !atEnd_ && got < max) {
        const ssize_t n = ::read(fd_, into + got, max - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error_ = n < 0 ? errno : 0;
            atEnd_ = true;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return got;
}

void CaptureReader::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
}

PacedReplaySource::PacedReplaySource(std::string path, unsigned bytesPerSecond)
    : path_(std::move(path)), bytesPerSecond_(std::max(1u, bytesPerSecond)) {}

PacedReplaySource::~PacedReplaySource() {
    Close();
}

bool PacedReplaySource::Open(CommSink& sink) {
    Close();
    openError_.clear();
    if (!reader_.Open(path_, openError_)) {
        return false;
    }
    stop_ = false;
    exhausted_ = false;
    thread_ = std::thread([this, &sink] { Run(sink); });
    return true;
}

void PacedReplaySource::Close() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    reader_.Close();
}

void PacedReplaySource::Run(CommSink& sink) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    std::vector<std::uint8_t> buffer(kPacedRead);
    std::uint64_t sent = 0;
    std::unique_lock lock(mutex_);
    while (!stop_) {
        lock.unlock();
        const std::size_t got = reader_.Read(buffer.data(), buffer.size());
        lock.lock();
        for (std::size_t at = 0; at < got;) {
            const std::size_t n = std::min(kPacedChunk, got - at);
            const auto due =
                start + std::chrono::microseconds((sent + n) * 1'000'000ull / bytesPerSecond_);
            if (wake_.wait_until(lock, due, [this] { return stop_; })) {
                return;
            }
            lock.unlock();
            sink.Deliver(buffer.data() + at, n);
            lock.lock();
            at += n;
            sent += n;
        }
        if (reader_.AtEnd()) {
            break;
        }
    }
    if (stop_) {
        return;
    }
    exhausted_ = true;
    lock.unlock();
    sink.InputEnded();
}

FastReplaySource::FastReplaySource(std::string path) : path_(std::move(path)) {}

bool FastReplaySource::Open(CommSink& sink) {
    Close();
    openError_.clear();
    if (!reader_.Open(path_, openError_)) {
        return false;
    }
    chunk_.resize(kFastChunk);
    // The queue is empty as the port opens: its room now is all there is.
    capacity_ = sink.Room();
    sink_ = &sink;
    exhausted_ = false;
    return true;
}

void FastReplaySource::Close() {
    reader_.Close();
    sink_ = nullptr;
}

bool FastReplaySource::Poll() {
    if (sink_ == nullptr || exhausted_) {
        return false;
    }
    const std::size_t room = sink_->Room();
    const std::size_t queued = capacity_ > room ? capacity_ - room : 0;
    const std::size_t want = std::min(kFastChunk, room);
    if (want == 0 || queued >= kFastLowWater) {
        return false;
    }
    const std::size_t got = reader_.Read(chunk_.data(), want);
    if (got > 0) {
        sink_->Deliver(chunk_.data(), got);
    }
    if (reader_.AtEnd() && sink_ != nullptr) {
        exhausted_ = true;
        sink_->InputEnded();
    }
    return got > 0;
}

} // namespace win
