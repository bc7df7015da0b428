// Page 128, Port Status: the micro-controller's ports A to D bit by bit, each
// bit with its label and "True   " (set) or "False  " (clear).
#pragma once

#include "pages/draw_list.h"
#include "platform/win_types.h"
#include "telemetry/decoded_telemetry.h"
#include "telemetry/telemetry_frame.h"

void PaintPortLabels(DrawList& dc);
void DrawPortValues(DrawList& dc, const DecodedTelemetry& d);
// The value updater of page 128. Frame and count are not used. Returns 1 when
// it has run, whether it drew or not; 0 without EVInfo or a device context.
int UpdatePortValues(win::HWND hwnd, const TelemetryFrame& frame, int count);
