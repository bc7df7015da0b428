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

// Returns nonzero when the frame is accepted (it has then been offered to the
// recording step) and 0 when rejected; a rejected frame has started a
// realignment. Without EVInfo or a device context: rejected, not counted.
int CheckLockOn(win::HWND hwnd, const TelemetryFrame& frame);

// Draws "Locked-On: " / "UnLocked:  " with its count at the counters' places.
void DrawLockedOnCounter(win::HDC hdc);
void DrawUnLockedCounter(win::HDC hdc);
