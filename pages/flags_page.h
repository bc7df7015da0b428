// Page 123, Flags: the four special flag bytes bit by bit, each bit with its
// name and "True   " or "False  ".
#pragma once

#include "pages/draw_list.h"
#include "platform/win_types.h"
#include "telemetry/decoded_telemetry.h"
#include "telemetry/telemetry_frame.h"

void PaintFlagLabels(DrawList& dc);
void DrawFlagValues(DrawList& dc, const DecodedTelemetry& d);
// The value updater of page 123. Frame and count are not used. Returns 1 when
// it has run, whether it drew or not; 0 without EVInfo or a device context.
int UpdateFlagValues(win::HWND hwnd, const TelemetryFrame& frame, int count);
