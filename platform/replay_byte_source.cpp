#include "platform/replay_byte_source.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace win {

namespace {

// Small enough to look like a line's trickle, large enough that the thread
// wakes only 60 times a second.
constexpr std::size_t kPacedChunk = 16;

} // namespace

bool ReadCapture(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

PacedReplaySource::PacedReplaySource(std::string path, unsigned bytesPerSecond)
    : path_(std::move(path)), bytesPerSecond_(std::max(1u, bytesPerSecond)) {}

PacedReplaySource::~PacedReplaySource() {
    Close();
}

bool PacedReplaySource::Open(CommSink& sink) {
    Close();
    if (!ReadCapture(path_, bytes_)) {
        return false;
    }
    stop_ = false;
    exhausted_ = false;
    thread_ = std::thread([this, &sink] { Run(sink); });
    return true;
}

void PacedReplaySource::Close() {
    if (!thread_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void PacedReplaySource::Run(CommSink& sink) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    std::size_t sent = 0;
    std::unique_lock lock(mutex_);
    while (sent < bytes_.size()) {
        const std::size_t n = std::min(kPacedChunk, bytes_.size() - sent);
        const auto due =
            start + std::chrono::microseconds((sent + n) * 1'000'000ull / bytesPerSecond_);
        if (wake_.wait_until(lock, due, [this] { return stop_; })) {
            return;
        }
        lock.unlock();
        sink.Deliver(bytes_.data() + sent, n);
        sent += n;
        lock.lock();
    }
    exhausted_ = true;
    lock.unlock();
    sink.InputEnded();
}

FastReplaySource::FastReplaySource(std::string path) : path_(std::move(path)) {}

bool FastReplaySource::Open(CommSink& sink) {
    std::vector<std::uint8_t> bytes;
    if (!ReadCapture(path_, bytes)) {
        return false;
    }
    memory_ = std::make_unique<MemoryByteSource>(std::move(bytes));
    return memory_->Open(sink);
}

void FastReplaySource::Close() {
    memory_.reset();
}

bool FastReplaySource::Poll() {
    return memory_ != nullptr && memory_->Poll();
}

bool FastReplaySource::Exhausted() const {
    return memory_ != nullptr && memory_->Exhausted();
}

} // namespace win
