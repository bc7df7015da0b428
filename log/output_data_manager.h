// The recording step of the receive path: samples the accepted frames into
// the named log, rewriting the header before each append, so that the file
// on disk is whole after every recorded frame.
#pragma once

#include <cstdint>

#include "platform/win_types.h"
#include "telemetry/telemetry_frame.h"

// Accepted frames counted since the last recorded frame (0 after New EV Log).
extern std::int16_t nSampleCounter;
// The charge mode (byte 88) of the record appended last; 0 before the first.
extern std::uint8_t bRecordedMode;

// Offered every accepted frame; records it when a log is named and the frame
// falls on the sample interval. On a failed write the log is closed and the
// failure shown.
void OutPutDataManager(win::HWND hwnd, const TelemetryFrame& frame);

// Pairs the index recordCount (the record appended one step earlier) with that
// record's own charge mode in the per-mode first and last indices.
void UpdateModeIndex();

// What New EV Log does to the recorder: the sample count starts again.
void RestartSampling();
