// Page 125, Raw Data: the 256 bytes of the latest frame in decimal, each
// beside its offset, in 9 columns of 29 rows. No common header.
#pragma once

#include "pages/draw_list.h"
#include "platform/win_types.h"
#include "telemetry/telemetry_frame.h"

// The 256 offset labels ("%3d= "), in the fixed font.
void PaintRawLabels(DrawList& dc);
// The 256 frame bytes ("%3d"), in the fixed font.
void DrawRawValues(DrawList& dc, const TelemetryFrame& frame);
// The value updater of page 125: draws the frame handed to it whenever it is
// called, connected or not, without the header. The count is not used.
// Returns 1 when it has drawn; 0 without EVInfo or a device context.
int UpdateRawValues(win::HWND hwnd, const TelemetryFrame& frame, int count);
