// Record 0 of a log file, the LogHeader: built from LogStatistics and the
// frame being recorded, and read back into LogStatistics.
#pragma once

#include "log/log_state.h"
#include "telemetry/telemetry_frame.h"

// Fills recordBuffer with a LogHeader of logStatistics and the program name and
// revision date of `frame`.
void BuildLogHeader(const TelemetryFrame& frame);

// The header's fields into `stats`: version, recordCount (count field + 1),
// the twenty indices, program name and revision date. dwLoggedFrames is left alone.
void LoadLogHeader(const LogHeader& header, LogStatistics& stats);

// A 32-bit field of the header, most significant byte first.
std::uint32_t HeaderField(const LogHeader& header, std::size_t offset);
