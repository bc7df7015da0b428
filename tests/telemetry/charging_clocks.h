// Charging clocks as a controller's frames show them: frames at a fixed rate
// on a clock of 1 s resolution, so that several frames see each second.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

struct ClockedFrames {
    std::vector<std::uint32_t> clock;
    std::vector<double> wall; // each frame's real time since the first
};

// `seconds` of frames at `perSecond`; the clock stands at 0 through
// `standFor` seconds (the power-up delay), then counts, and starts over at 0
// `restartAt` seconds after it began counting (0: never).
inline ClockedFrames RealClock(double perSecond, double seconds, double standFor = 0,
                               double restartAt = 0) {
    ClockedFrames frames;
    for (int k = 0; k / perSecond < seconds; ++k) {
        const double wall = k / perSecond;
        double counted = std::max(0.0, wall - standFor);
        if (restartAt > 0 && counted >= restartAt) {
            counted -= restartAt;
        }
        frames.clock.push_back(static_cast<std::uint32_t>(std::floor(counted)));
        frames.wall.push_back(wall);
    }
    return frames;
}

// A controller at 960 bytes/s sends a 256-byte frame 3.75 times a second.
inline constexpr double kFramesPerSecond = 960.0 / 256.0;
