// Where the receive path stands in the byte stream of a window's port.
#pragma once

#include <cstddef>
#include <cstdint>

#include "telemetry/telemetry_frame.h"

// Where the receive path stands in the byte stream between runs of the
// handler: a frame that has not fully arrived, or a realignment that ran out
// of queued bytes. A frame is checked only when it is whole, and every
// realignment step consumes one real byte, so the result depends on the bytes
// alone, never on how they are spread over time.
struct FrameAssembly {
    TelemetryFrame partial{};
    std::size_t filled = 0;
    // Realignment in progress: the failed frame shifted by the first step,
    // and how many more bytes are to be skipped.
    bool resyncing = false;
    bool firstStepTaken = false;
    TelemetryFrame failed{};
    int discardsLeft = 0;
    // Bytes taken from the port since the connection began, and the stream
    // offset of the first byte of the frame last taken whole.
    std::uint64_t consumed = 0;
    std::uint64_t frameOffset = 0;
};
