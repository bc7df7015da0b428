// What the simulated charge controller is asked to do, as a port map entry
// names it: "speed=20,faults=on,seed=7".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

// Faults the simulated line and controller can suffer, as bits.
enum FaultKind : unsigned {
    kDamagedFrame = 1, // a frame's header bytes are corrupted
    kDroppedBytes = 2, // bytes of a frame never arrive
    kNoiseBurst = 4,   // stray bytes between two frames
    kFaultMode = 8,    // the controller stops charging in fault mode 255 for a while
};
inline constexpr unsigned kAllFaults = kDamagedFrame | kDroppedBytes | kNoiseBurst | kFaultMode;

struct SimulatorOptions {
    double speed = 1.0;       // times the line rate of 960 bytes a second
    unsigned faults = 0;      // FaultKind bits
    std::uint32_t seed = 1;   // the same seed gives the same session, byte for byte
    unsigned step = 4;        // seconds of the controller's clock between two frames
    std::uint64_t frames = 0; // the line ends after this many frames; 0 for never
};

// The speeds a simulated line runs at: a thousandth of the line rate (a byte
// a second) to a thousand times it.
inline constexpr double kMinSpeed = 0.001;
inline constexpr double kMaxSpeed = 1000;

// Reads comma-separated name=value options: speed (0.001 to 1000),
// faults (on, off, or a list of damaged, dropped, noise, fault255, the list
// going on after further commas), seed (0 to 4294967295), step (1 to 60) and
// frames. Empty text gives the defaults. False, with a message in `error`
// that names the option at fault, on anything else; `options` is then unchanged.
bool ParseSimulatorOptions(std::string_view text, SimulatorOptions& options, std::string& error);

} // namespace sim
