// The one pattern of the value updaters of the pages with the common header.
#pragma once

#include "pages/draw_list.h"
#include "platform/win_types.h"
#include "telemetry/decoded_telemetry.h"

// Draws a page's own values from the decoded record into a list.
using PageValues = void (*)(DrawList& dc, const DecodedTelemetry& d);

// Fetches EVInfo and a device context (0 when either is missing); then, only
// while connected or reviewing, draws the header values and the values of
// page `page` from decodedTelemetry, each in its field. Returns 1 when it has
// run, whether it drew or not.
int UpdateValues(win::HWND hwnd, int page, PageValues drawValues);
