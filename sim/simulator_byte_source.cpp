#include "sim/simulator_byte_source.h"

#include <algorithm>

namespace sim {

namespace {

// Bytes go out in chunks at most this often: a real UART's interrupts are
// not needed by the receive path, which waits for 769 bytes before it reads.
constexpr std::chrono::milliseconds kDeliveryPeriod{20};

} // namespace

SimulatorByteSource::SimulatorByteSource(const SimulatorOptions& options,
                                         std::shared_ptr<PaceClock> clock)
    : options_(options), clock_(clock ? std::move(clock) : std::make_shared<SteadyPaceClock>()),
      pacer_(options.speed), line_(options) {}

SimulatorByteSource::~SimulatorByteSource() {
    Close();
}

bool SimulatorByteSource::Open(win::CommSink& sink) {
    Close();
    stop_ = false;
    driver_ = std::thread([this, &sink] { Drive(sink); });
    return true;
}

void SimulatorByteSource::Close() {
    if (!driver_.joinable()) {
        return;
    }
    stop_ = true;
    clock_->Notify();
    driver_.join();
}

void SimulatorByteSource::Drive(win::CommSink& sink) {
    const auto start = clock_->Now();
    const auto stopping = [this] { return stop_.load(); };
    std::uint64_t sent = 0;
    std::vector<std::uint8_t> chunk;
    while (!stop_) {
        const auto now = clock_->Now() - start;
        // What the queue has no room for waits here for the next delivery: a
        // simulator loses no byte it was not told to (its dropped fault does).
        std::uint64_t due = pacer_.BytesDueBy(now);
        const std::uint64_t room = sink.Room();
        if (due > sent && due - sent > room) {
            due = sent + room;
        }
        chunk.clear();
        bool ended = false;
        while (sent + chunk.size() < due) {
            if (pendingAt_ == pending_.size()) {
                pending_.clear();
                pendingAt_ = 0;
                if (!line_.NextFrameBytes(pending_)) {
                    ended = true;
                    break;
                }
            }
            const std::size_t take = static_cast<std::size_t>(
                std::min<std::uint64_t>(due - sent - chunk.size(), pending_.size() - pendingAt_));
            chunk.insert(chunk.end(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingAt_),
                         pending_.begin() + static_cast<std::ptrdiff_t>(pendingAt_ + take));
            pendingAt_ += take;
        }
        if (!chunk.empty()) {
            sink.Deliver(chunk.data(), chunk.size());
            sent += chunk.size();
        }
        if (ended) {
            exhausted_ = true;
            sink.InputEnded();
            return;
        }
        const auto next =
            std::max(pacer_.TimeOfByte(sent + 1), now + std::chrono::nanoseconds(kDeliveryPeriod));
        clock_->SleepUntil(start + next, stopping);
    }
}

std::shared_ptr<win::ByteSource> MakeSimulatorSource(const std::string& text, std::string& error) {
    SimulatorOptions options;
    if (!ParseSimulatorOptions(text, options, error)) {
        return nullptr;
    }
    return std::make_shared<SimulatorByteSource>(options);
}

} // namespace sim
