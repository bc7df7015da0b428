// Decoding of one telemetry frame into DecodedTelemetry.
#pragma once

#include "telemetry/decoded_telemetry.h"
#include "telemetry/telemetry_frame.h"

// Decodes the frame into the record. Reads only the 256 bytes and the record's
// previous contents, never rejects a frame and never fails: every byte pattern
// decodes to some value. A frame of mode 0 (power-up delay) refreshes only the
// identity, the mode, the charge-port count and the tail fields.
void DecodeFrame(const TelemetryFrame& frame, DecodedTelemetry& decoded = decodedTelemetry);
