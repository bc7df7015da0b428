// The controller's serial line: its frames back to back, and, when asked,
// the line faults that hit them (damaged headers, dropped bytes, noise bursts).
#pragma once

#include <cstdint>
#include <vector>

#include "sim/charge_controller.h"
#include "sim/simulator_options.h"

namespace sim {

// A line fault and the frame (counted from 0) that it hit.
struct LineFault {
    FaultKind kind;
    std::uint64_t frame;
};

class SimulatedLine {
  public:
    explicit SimulatedLine(const SimulatorOptions& options);

    // Appends the line bytes of the next frame, as damaged as the faults made
    // them (a noise burst comes before its frame). False, appending nothing,
    // once the options' frame count has been sent.
    bool NextFrameBytes(std::vector<std::uint8_t>& out);

    const std::vector<LineFault>& Faults() const { return faults_; }
    const SimulatedChargeController& Controller() const { return controller_; }

  private:
    std::uint32_t NextRandom();

    SimulatorOptions options_;
    SimulatedChargeController controller_;
    std::uint64_t random_;
    std::uint64_t sent_ = 0;
    std::uint64_t cleanSince_ = 0;
    std::vector<LineFault> faults_;
};

// The line bytes of `frames` frames without pacing, as a capture file holds
// them (the options' own frame count is not used).
std::vector<std::uint8_t> SimulatedCapture(const SimulatorOptions& options, std::uint64_t frames);

} // namespace sim
