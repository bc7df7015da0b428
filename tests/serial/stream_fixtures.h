// Byte streams for the receive path: frames with a valid header and a body
// that holds no header anywhere, damaged frames and stray bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "telemetry/telemetry_frame.h"

using Bytes = std::vector<std::uint8_t>;

// Frame number n: valid header, n in bytes 3-4, a body without FA bytes.
inline TelemetryFrame NumberedFrame(unsigned n) {
    TelemetryFrame f{};
    f[0] = kHeader0;
    f[1] = kHeader1;
    f[2] = kHeader2;
    f[3] = static_cast<std::uint8_t>(n >> 8);
    f[4] = static_cast<std::uint8_t>(n);
    for (std::size_t i = 5; i < f.size(); ++i) {
        f[i] = static_cast<std::uint8_t>((i * 7 + n) % 0xF0);
    }
    return f;
}

inline unsigned FrameNumber(const TelemetryFrame& f) {
    return (f[3] << 8) | f[4];
}

inline void Append(Bytes& s, const TelemetryFrame& f) {
    s.insert(s.end(), f.begin(), f.end());
}

inline void AppendFrames(Bytes& s, unsigned first, unsigned count) {
    for (unsigned n = first; n < first + count; ++n) {
        Append(s, NumberedFrame(n));
    }
}

inline void AppendJunk(Bytes& s, std::size_t count) {
    s.insert(s.end(), count, 0x11);
}

// Frame n with header byte `at` (0 to 2) broken.
inline TelemetryFrame DamagedFrame(unsigned n, std::size_t at = 1) {
    TelemetryFrame f = NumberedFrame(n);
    f[at] = 0x00;
    return f;
}
