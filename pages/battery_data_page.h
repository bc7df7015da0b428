// Page 116, Battery Data: state of charge, battery make-up and type, voltage
// and temperature limits and readings, amp-hour budgets, amp-hours per mode
// and, when the controller tracks them, the amp-hours still to return.
#pragma once

#include "pages/draw_list.h"
#include "platform/win_types.h"
#include "telemetry/decoded_telemetry.h"
#include "telemetry/telemetry_frame.h"

void PaintBatteryDataLabels(DrawList& dc);
// The page's values below the header, whatever the charge mode.
void DrawBatteryDataValues(DrawList& dc, const DecodedTelemetry& d);
// The value updater of page 116. Frame and count are not used. Returns 1 when
// it has run, whether it drew or not; 0 without EVInfo or a device context.
int UpdateBatteryDataValues(win::HWND hwnd, const TelemetryFrame& frame, int count);

// The 20-character name of a battery type code; "Battery Type Unknown" for
// any code not listed. Never null.
const char* BatteryTypeName(unsigned code);
