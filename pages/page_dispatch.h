// The page on show and the page hand-off of the receive path.
#pragma once

#include "platform/win_types.h"
#include "telemetry/telemetry_frame.h"

// Command ids of the pages.
constexpr int IDM_J1850_PAGE = 104;
constexpr int IDM_OVERALL_PAGE = 105;
constexpr int IDM_BATTERY_PAGE = 116;
constexpr int IDM_MISC_PAGE = 122;
constexpr int IDM_FLAGS_PAGE = 123;
constexpr int IDM_RAW_DATA_PAGE = 125;
constexpr int IDM_LOG_STATS_PAGE = 127;
constexpr int IDM_PORT_STATUS_PAGE = 128;

// Command id of the page on show; Overall Charging at start.
extern int nCurrentPage;

// WM_PAINT of the main window: the labels of the page on show and the title.
void PaintPage(win::HWND hwnd);
// The handler of the eight page commands.
void SelectPage(win::HWND hwnd, int id);

// Draws the values of page `page` for the frame just decoded. Returns what the
// page's value updater returns (0 when it did not run).
int UpdatePageValues(win::HWND hwnd, int page, const TelemetryFrame& frame, int count);
