// Page 122, Miscellaneous: the control error before and after its gain, the
// scale factors, the brown-out state and timers, the mode 3 delay counter.
#pragma once

#include "pages/draw_list.h"
#include "platform/win_types.h"
#include "telemetry/decoded_telemetry.h"
#include "telemetry/telemetry_frame.h"

void PaintMiscLabels(DrawList& dc);
void DrawMiscValues(DrawList& dc, const DecodedTelemetry& d);
// The value updater of page 122. Frame and count are not used. Returns 1 when
// it has run, whether it drew or not; 0 without EVInfo or a device context.
int UpdateMiscValues(win::HWND hwnd, const TelemetryFrame& frame, int count);
