/*
 * Paints the statistics from a log's header: labels first, then a load of the header, then the
 * values if the load succeeded. Labels and values are built as DrawLists and rendered afterwards,
 * so the content can be made without a device context. The load leaves its result in the global
 * logStatistics, which PaintActiveLogValues reads, so LoadActiveLogStats has to run before it.
 */
#include "log/active_log_page.h"

#include <string_view>

#include "log/log_file.h"
#include "pages/draw_helpers.h"
#include "pages/page_fields.h"
#include "pages/page_rows.h"
#include "platform/gdi.h"
#include "window_record/ev_info.h"

namespace {

// The columns at x 190, 320 and 450 match kFirstX, kLastX and kTotalX, and the rows from y 65 to
// 175 match kModeRows and kTotalRowY. Move a label and its value together.
constexpr LabelRow kLabels[] = {
    {0, 0, "Logged Program Name...:"},
    {320, 0, "Dated:"},
    {450, 0, "Version:"},
    {190, 30, "First"},
    {190, 45, "Record"},
    {320, 30, "Last"},
    {320, 45, "Record"},
    {450, 30, "Total"},
    {450, 45, "Records"},
    {0, 65, "Mode 1 Records........:"},
    {0, 80, "Mode 2 Records........:"},
    {0, 95, "Mode 3 Records........:"},
    {0, 110, "Mode 4 Records........:"},
    {0, 125, "Completion Mode.......:"},
    {0, 140, "Fault Mode Records....:"},
    {0, 175, "Total Data Records....:"},
};

constexpr Rule kRules[] = {{190, 60, 580, 60}, {190, 160, 580, 160}};

// The six mode rows, in the order of the labels.
struct ModeRow {
    std::uint8_t code;
    int y;
};
// The codes are not array indexes, as 254 and 255 show; TrackedModeIndex turns each into the index
// used for the first and last records.
constexpr ModeRow kModeRows[] = {{1, 65}, {2, 80}, {3, 95}, {4, 110}, {254, 125}, {255, 140}};

constexpr int kFirstX = 190;
constexpr int kLastX = 320;
constexpr int kTotalX = 450;
constexpr int kTotalRowY = 175;

} // namespace

void PaintActiveLogLabels(DrawList& dc) {
    dc.SelectFont(win::Font::Fixed);
    DrawLabelRows(dc, kLabels);
    DrawRules(dc, kRules);
}

void PaintActiveLogLabels(win::HDC hdc) {
    DrawList labels;
    PaintActiveLogLabels(labels);
    RenderDrawList(hdc, labels);
}

void DrawActiveLogValues(DrawList& dc, const LogStatistics& stats) {
    // The length is given, so the field needs no terminator within its eight bytes.
    dc.Text(190, 0, std::string_view(stats.loggedProgramName, 8));
    dc.Text(370, 0, std::string_view(stats.loggedRevisionDate, 8));
    // Only the first number is set off by a point: 1, 2, 3, 4 prints as "1.234".
    dc.Format(515, 0, "%d.%d%d%d",
              {stats.logVersion[0], stats.logVersion[1], stats.logVersion[2], stats.logVersion[3]});
    for (const ModeRow& row : kModeRows) {
        const int k = TrackedModeIndex(row.code);
        DrawGroupedNumber(dc, stats.firstRecord[k], kFirstX, row.y);
        DrawGroupedNumber(dc, stats.lastRecord[k], kLastX, row.y);
        DrawRecordCount(dc, stats.firstRecord[k], stats.lastRecord[k], kTotalX, row.y);
    }
    dc.Text(kFirstX, kTotalRowY, "---");
    dc.Text(kLastX, kTotalRowY, "---");
    DrawGroupedNumber(dc, stats.dwLoggedFrames, kTotalX, kTotalRowY);
}

int PaintActiveLogValues(win::HWND hwnd) {
    if (GetEVInfo(hwnd) == nullptr) {
        return 0;
    }
    win::HDC hdc = win::GetDC(hwnd);
    if (hdc == nullptr) {
        return 0;
    }
    if (logPath[0] != '\0') {
        // The labels are constant, so the list is built once, on the first paint with a named log,
        // and reused.
        static const DrawList labels = [] {
            DrawList l;
            PaintActiveLogLabels(l);
            return l;
        }();
        DrawList values;
        DrawActiveLogValues(values, logStatistics);
        AssignFields(values, labels);
        RenderDrawList(hdc, values);
    }
    win::ReleaseDC(hwnd, hdc);
    return 1;
}

namespace {

// A log being recorded whose first frame has not arrived holds no header yet:
// loading it would fail and close the log, so a mere repaint would end the
// recording, and there are no statistics to show. The page shows its labels.
bool StartedLogWithoutHeader() {
    // All three conditions must hold. A short file with fLogWritable at 0 still goes on to the
    // load.
    return fLogWritable != 0 && logFile != win::HFILE_ERROR &&
           LogFileSize(logFile) < static_cast<std::int64_t>(kLogRecordSize);
}

} // namespace

int LoadActiveLogStats(win::HWND hwnd) {
    if (logPath[0] == '\0' || StartedLogWithoutHeader()) {
        return 0;
    }
    return ReadRecord1InPut(hwnd);
}

void PaintActiveLogPage(win::HWND hwnd, win::HDC paintDC) {
    PaintActiveLogLabels(paintDC);
    if (LoadActiveLogStats(hwnd)) {
        PaintActiveLogValues(hwnd);
    }
}
