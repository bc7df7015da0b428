// The page on show: choosing a page, painting its labels and the window title,
// and the page hand-off of the receive path and the log review.
#pragma once

#include <span>

#include "pages/draw_list.h"
#include "platform/win_types.h"
#include "resources/resources.h"
#include "telemetry/decoded_telemetry.h"
#include "telemetry/telemetry_frame.h"

// Command id of the page on show; Overall Charging at start. Changed only by
// SelectPage.
extern int nCurrentPage;

// One item of the "&Display" menu; its text is the menu resource's. A page
// is added by adding its row.
struct PageEntry {
    int id;
    const char* titleFormat;           // %s: the caption
    bool commonHeader;                 // the header's labels and values come first
    void (*paintLabels)(DrawList& dc); // null for 127
    int (*updateValues)(win::HWND, const TelemetryFrame& frame, int count); // null for 127
    // The page's own values, from the record or (Raw Data) the frame; null for 127.
    void (*drawValues)(DrawList& dc, const DecodedTelemetry& d, const TelemetryFrame& frame);
};

// The eight pages in menu order.
std::span<const PageEntry> PageTable();
// The page with this command id, or nullptr.
const PageEntry* FindPage(int id);

// Page 127, Active Log Stats, is painted by the log: it sets this at start to
// a routine that draws the page's labels on the paint device context and, when
// a log is named, reads the log header and draws the values. Without it page
// 127 shows its title only.
using ActiveLogPainter = void (*)(win::HWND hwnd, win::HDC paintDC);
extern ActiveLogPainter activeLogPainter;

// The handler of the eight page commands: moves the check mark to item id,
// invalidates the whole client area with erasing and makes id the page on
// show. Other ids are ignored.
void SelectPage(win::HWND hwnd, int id);
// WM_PAINT of the main window: the labels of the page on show (header labels
// first where the page has the header) and the window title. No values,
// except what the log's painter draws on page 127. Without a paint device
// context nothing is drawn and the title stays.
void PaintPage(win::HWND hwnd);

// Draws the values of page `page` for the frame just decoded or reviewed, by
// calling the page's value updater. Returns what that updater returns: 0 for
// page 127 and unknown pages, which have none.
int UpdatePageValues(win::HWND hwnd, int page, const TelemetryFrame& frame, int count);

// The labels that PaintPage draws for a page (none for 127 or an unknown id).
void PaintPageLabels(DrawList& dc, int page);
// The same, drawn once per page and kept: what the values' fields end at.
const DrawList& PageLabels(int page);
// What the value updater of a page draws while connected or reviewing: the
// header values and the page's own, from the record (Raw Data: the frame).
void DrawPageValues(DrawList& dc, int page, const DecodedTelemetry& d, const TelemetryFrame& frame);
