// Header lock-on: checks each whole frame for FA F3 20, counts the result,
// draws the counters and realigns on the stream after a miss.
#pragma once

#include <cstdint>

#include "platform/win_types.h"
#include "telemetry/telemetry_frame.h"

// Reads whose header matched, and reads whose header did not (one per failed
// read, however many bytes are skipped). Never reset while the program runs.
extern std::uint32_t dwLockedOn;
extern std::uint32_t dwUnLocked;
// Whether the counters are drawn; counting goes on either way.
extern std::uint16_t fShowCounters;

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

// The receive path's position in the stream of the open port.
extern FrameAssembly frameAssembly;
// Forgets any partial frame or realignment, for a new connection.
void ResetFrameAssembly();

// Returns nonzero when the frame is accepted (it has then been offered to the
// recording step) and 0 when rejected; a rejected frame has started a
// realignment. Without EVInfo or a device context: rejected, not counted.
int CheckLockOn(win::HWND hwnd, const TelemetryFrame& frame);

// Carries a pending realignment on with the bytes queued now. Returns true
// when no realignment is pending any more.
bool ContinueResync(win::HWND hwnd);

// Draws "Locked-On: " / "UnLocked:  " with its count at the counters' places.
void DrawLockedOnCounter(win::HDC hdc);
void DrawUnLockedCounter(win::HDC hdc);
