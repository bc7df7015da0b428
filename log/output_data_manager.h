// The recording step of the receive path.
#pragma once

#include "platform/win_types.h"
#include "telemetry/telemetry_frame.h"

// Offered every accepted frame; records it when a log is named and the frame
// falls on the sample interval.
void OutPutDataManager(win::HWND hwnd, const TelemetryFrame& frame);
