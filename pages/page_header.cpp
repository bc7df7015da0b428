/*
 * Draws the block above y = 50 that pages can share: labels, program name and date, ports, mode
 * and two clocks. One DrawHeaderValues records the values into a list; the other fetches the
 * window's device context and renders that list while a connection or a review is on. In between,
 * AssignFields bounds the values by the header labels, so it has to run before RenderDrawList.
 */
#include "pages/page_header.h"

#include <string_view>

#include "pages/page_fields.h"
#include "pages/page_rows.h"
#include "platform/gdi.h"
#include "telemetry/charge_mode.h"
#include "window_record/ev_info.h"

namespace {

using D = DecodedTelemetry;

constexpr LabelRow kHeaderLabels[] = {
    {0, 0, "Program Name..........:"},    {0, 15, "Revision Date.........:"},
    {0, 30, "Charge Ports in Use...:"},   {350, 0, "Mode (               ):"},
    {350, 15, "Elapsed Charging Time.:"}, {350, 30, "Elapsed Mode Time.....:"},
};

FormatArg ModeNameOf(const D& d) {
    return ChargeModeName(d.chargeMode);
}

// The name and date from the frame are exactly 8 characters each, drawn
// whole: a NUL among them keeps its place (the desktop shows it as a blank).
struct FrameText {
    int x;
    int y;
    const char (D::*text)[9];
};
constexpr FrameText kHeaderTexts[] = {
    {190, 0, &D::programName},
    {190, 15, &D::revisionDate},
};

// The mode name, 17 characters, falls inside the parentheses of its label.
constexpr ValueRow kHeaderValues[] = {
    {190, 30, "%-1d  ", Field<&D::chargePortsInUse>},
    {540, 0, "%u  ", Field<&D::chargeMode>},
    {395, 0, "%s", ModeNameOf},
};

} // namespace

void DrawHeaderLabels(DrawList& dc) {
    dc.SelectFont(win::Font::Fixed);
    DrawLabelRows(dc, kHeaderLabels);
    dc.Line(0, 50, 640, 50);
}

void DrawHeaderValues(DrawList& dc, const DecodedTelemetry& d) {
    for (const FrameText& t : kHeaderTexts) {
        dc.Text(t.x, t.y, std::string_view(d.*t.text, 8));
    }
    DrawValueRows(dc, d, kHeaderValues);
    // Three numbers make one text, which a ValueRow with its single value cannot hold: 1, 2 and 3
    // show as 01:02:03.
    dc.Format(540, 15, "%02u:%02u:%02u  ",
              {d.elapsedChargingHours, d.elapsedChargingMinutes, d.elapsedChargingSeconds});
    dc.Format(540, 30, "%02u:%02u:%02u  ",
              {d.elapsedModeHours, d.elapsedModeMinutes, d.elapsedModeSeconds});
}

void DrawHeaderValues(win::HWND hwnd) {
    const EVInfo* info = GetEVInfo(hwnd);
    if (info == nullptr) {
        return;
    }
    win::HDC hdc = win::GetDC(hwnd);
    if (hdc == nullptr) {
        return;
    }
    if (info->fConnected || info->fReviewing) {
        // Recorded once, on the first call that draws; the labels are constant and serve here only
        // to bound the fields.
        static const DrawList labels = [] {
            DrawList l;
            DrawHeaderLabels(l);
            return l;
        }();
        DrawList list;
        DrawHeaderValues(list, decodedTelemetry);
        AssignFields(list, labels);
        RenderDrawList(hdc, list);
    }
    // Reached whether or not values were drawn, so that the device context from GetDC is given
    // back.
    win::ReleaseDC(hwnd, hdc);
}
