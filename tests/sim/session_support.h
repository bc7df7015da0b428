// One simulated session frame by frame, with what each frame meant.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/charge_controller.h"
#include "telemetry/decoded_telemetry.h"

struct SessionFrame {
    TelemetryFrame frame;
    DecodedTelemetry meant;
};

// Every frame of the first session of `seed`.
inline std::vector<SessionFrame> WholeSession(std::uint32_t seed, unsigned step = 10,
                                              bool faultMode = false) {
    sim::SimulatedChargeController controller(seed, step, faultMode);
    std::vector<SessionFrame> frames;
    while (controller.Session() == 1) {
        const TelemetryFrame frame = controller.NextFrame();
        frames.push_back({frame, controller.Meant()});
    }
    return frames;
}

// The modes in the order they come, each run of frames counted once.
inline std::vector<unsigned> ModesInOrder(const std::vector<SessionFrame>& frames) {
    std::vector<unsigned> modes;
    for (const auto& f : frames) {
        if (modes.empty() || modes.back() != f.meant.chargeMode) {
            modes.push_back(f.meant.chargeMode);
        }
    }
    return modes;
}

inline unsigned Seconds(std::uint16_t h, std::uint16_t m, std::uint16_t s) {
    return h * 3600u + m * 60u + s;
}
