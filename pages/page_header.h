// The common header of six pages: identity, charge mode and elapsed times
// across the top, with a rule below them at y = 50.
#pragma once

#include "pages/draw_list.h"
#include "platform/win_types.h"
#include "telemetry/decoded_telemetry.h"

// The six labels and the rule, in the fixed font, which stays selected.
void DrawHeaderLabels(DrawList& dc);

// Draws the header values with a device context of its own, only while the
// window's EVInfo says connected or reviewing. Nothing without EVInfo or a
// device context.
void DrawHeaderValues(win::HWND hwnd);
// The header values of the record, in drawing order.
void DrawHeaderValues(DrawList& dc, const DecodedTelemetry& d);
