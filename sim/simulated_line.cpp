#include "sim/simulated_line.h"

namespace sim {

namespace {

constexpr unsigned kLineFaults = kDamagedFrame | kDroppedBytes | kNoiseBurst;
// A fault hits one frame in about this many, and never two within a few
// frames, so that the receiver is back in step before the next one.
constexpr std::uint32_t kFaultOdds = 24;
constexpr std::uint64_t kCleanFramesBetween = 6;
constexpr std::uint32_t kMostDropped = 48;
constexpr std::uint32_t kLongestNoise = 64;

} // namespace

SimulatedLine::SimulatedLine(const SimulatorOptions& options)
    : options_(options),
      controller_(options.seed, options.step, (options.faults & kFaultMode) != 0),
      random_(options.seed ^ 0xD1B54A32D192ED03ull) {}

// xorshift64*: the same numbers from every standard library.
std::uint32_t SimulatedLine::NextRandom() {
    random_ ^= random_ >> 12;
    random_ ^= random_ << 25;
    random_ ^= random_ >> 27;
    return static_cast<std::uint32_t>((random_ * 0x2545F4914F6CDD1Dull) >> 32);
}

bool SimulatedLine::NextFrameBytes(std::vector<std::uint8_t>& out) {
    if (options_.frames != 0 && sent_ >= options_.frames) {
        return false;
    }
    TelemetryFrame frame = controller_.NextFrame();
    const std::uint64_t index = sent_++;

    FaultKind kind{};
    const unsigned enabled = options_.faults & kLineFaults;
    if (enabled != 0 && ++cleanSince_ > kCleanFramesBetween && NextRandom() % kFaultOdds == 0) {
        unsigned kinds[3];
        unsigned count = 0;
        for (const unsigned k : {kDamagedFrame, kDroppedBytes, kNoiseBurst}) {
            if (enabled & k) {
                kinds[count++] = k;
            }
        }
        kind = static_cast<FaultKind>(kinds[NextRandom() % count]);
        faults_.push_back({kind, index});
        cleanSince_ = 0;
    }

    switch (kind) {
    case kDamagedFrame:
        // A bit error in the header: the frame arrives whole but unrecognisable.
        frame[1 + NextRandom() % 2] ^= static_cast<std::uint8_t>(1u << (NextRandom() % 8));
        out.insert(out.end(), frame.begin(), frame.end());
        break;
    case kDroppedBytes: {
        const std::size_t count = 1 + NextRandom() % kMostDropped;
        const std::size_t at = 3 + NextRandom() % (kFrameSize - 3 - count);
        out.insert(out.end(), frame.begin(), frame.begin() + at);
        out.insert(out.end(), frame.begin() + at + count, frame.end());
        break;
    }
    case kNoiseBurst: {
        // Noise never holds 0xFA, so it cannot pass for a header.
        const std::size_t count = 1 + NextRandom() % kLongestNoise;
        for (std::size_t i = 0; i < count; ++i) {
            out.push_back(static_cast<std::uint8_t>(NextRandom() % 0xFA));
        }
        out.insert(out.end(), frame.begin(), frame.end());
        break;
    }
    default:
        out.insert(out.end(), frame.begin(), frame.end());
        break;
    }
    return true;
}

std::vector<std::uint8_t> SimulatedCapture(const SimulatorOptions& options, std::uint64_t frames) {
    SimulatorOptions o = options;
    o.frames = frames;
    SimulatedLine line(o);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(frames * kFrameSize);
    while (line.NextFrameBytes(bytes)) {
    }
    return bytes;
}

} // namespace sim
