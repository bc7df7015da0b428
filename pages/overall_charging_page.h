// Page 105, Overall Charging: voltages, currents, temperatures, charge state,
// battery limits, the table of the four charge modes and the mode 3 settings.
#pragma once

#include "pages/draw_list.h"
#include "platform/win_types.h"
#include "telemetry/decoded_telemetry.h"
#include "telemetry/telemetry_frame.h"

// Labels, the two mode-table headings, the table's rules, the right-hand labels.
void PaintOverallChargingLabels(DrawList& dc);
// The page's values below the header. A frame of mode 0 (power-up delay)
// draws none of them: what was drawn before stays.
void DrawOverallChargingValues(DrawList& dc, const DecodedTelemetry& d);
// The value updater of page 105. Frame and count are not used. Returns 1 when
// it has run, whether it drew or not; 0 without EVInfo or a device context.
int UpdateOverallChargingValues(win::HWND hwnd, const TelemetryFrame& frame, int count);

// One row of the mode table: "Mode %1d:" of m at (x, y) and, for m = 1 to 4,
// its set point, trip point, time limit and time charged.
void DrawModeRow(DrawList& dc, const DecodedTelemetry& d, unsigned m, int x, int y);

// The 28-character text of a charge status code; "Status Code Not Listed      "
// for a code not listed. Never null.
const char* ChargeStatusText(unsigned code);
