// The recording step of the receive path: samples the accepted frames into
// the named log, rewriting the header before each append, so that the file
// on disk is whole after every recorded frame.
#pragma once

#include <cstddef>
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

// What New EV Log does to the recorder: the sample count starts again (and
// frames gathered for a batch are dropped).
void RestartSampling();

// Batched recording, for a log recorded from a file rather than a live line:
// after the first record, the recorded frames are gathered and appended 64 KiB
// at a time, the header rewritten after each batch. The file holds whole
// records at every moment; its header's count may trail the frames by up to
// one batch until the next header is written. A batch that lands short is
// cut back to its whole records and the rest recorded one by one, so that a
// failure shows the messages and leaves the log it would have one by one.
inline constexpr std::size_t kRecordBatchFrames = 256;
void SetBatchedRecording(bool batched);
// Writes what is gathered and the header after it (before the log closes).
// False when a write failed: the log is then closed and the failure shown.
bool FlushRecordedBatch(win::HWND hwnd);
