/*
 * Keeps one constant table of pages and drives menu, painting and value updates from it, with
 * lookups by command id going through FindPage. SelectPage stores the new id and invalidates the
 * window; the WM_PAINT that follows reaches PaintPage, which draws the labels and sets the title.
 * Values travel separately: UpdatePageValues calls a page's updater with the window, while
 * DrawPageValues records the header's and the page's values into a DrawList. Page 127 has none of
 * these functions and is painted through activeLogPainter.
 */
#include "pages/page_dispatch.h"

#include <cstdio>
#include <map>

#include "pages/battery_data_page.h"
#include "pages/flags_page.h"
#include "pages/j1850_page.h"
#include "pages/misc_page.h"
#include "pages/overall_charging_page.h"
#include "pages/page_header.h"
#include "pages/port_status_page.h"
#include "pages/raw_data_page.h"
#include "platform/gdi.h"
#include "platform/menu.h"
#include "platform/window.h"

int nCurrentPage = IDM_OVERALL_PAGE;
ActiveLogPainter activeLogPainter = nullptr;

namespace {

// Fits a drawer that needs only the record to the drawValues signature. Draw is a template
// argument, so each use is a function of its own that converts to a plain pointer for the table.
template <void (*Draw)(DrawList&, const DecodedTelemetry&)>
void FromRecord(DrawList& dc, const DecodedTelemetry& d, const TelemetryFrame&) {
    Draw(dc, d);
}

template <void (*Draw)(DrawList&, const TelemetryFrame&)>
void FromFrame(DrawList& dc, const DecodedTelemetry&, const TelemetryFrame& frame) {
    Draw(dc, frame);
}

// Active Log Stats draws its values only when painted.
constexpr PageEntry kPages[] = {
    {IDM_LOG_STATS_PAGE, "%s - Active Log Data", false, nullptr, nullptr, nullptr},
    {IDM_BATTERY_PAGE, "%s - Battery Data", true, PaintBatteryDataLabels, UpdateBatteryDataValues,
     FromRecord<DrawBatteryDataValues>},
    {IDM_FLAGS_PAGE, "%s - Flag Data", true, PaintFlagLabels, UpdateFlagValues,
     FromRecord<DrawFlagValues>},
    {IDM_J1850_PAGE, "%s - J1850 Data", true, PaintJ1850Labels, UpdateJ1850Values,
     FromRecord<DrawJ1850Values>},
    {IDM_MISC_PAGE, "%s - Miscellaneous Data", true, PaintMiscLabels, UpdateMiscValues,
     FromRecord<DrawMiscValues>},
    {IDM_OVERALL_PAGE, "%s - Overall Charging Data", true, PaintOverallChargingLabels,
     UpdateOverallChargingValues, FromRecord<DrawOverallChargingValues>},
    {IDM_PORT_STATUS_PAGE, "%s - Ports Data", true, PaintPortLabels, UpdatePortValues,
     FromRecord<DrawPortValues>},
    {IDM_RAW_DATA_PAGE, "%s - Raw Data", false, PaintRawLabels, UpdateRawValues,
     FromFrame<DrawRawValues>},
};

} // namespace

std::span<const PageEntry> PageTable() {
    return kPages;
}

const PageEntry* FindPage(int id) {
    for (const PageEntry& page : kPages) {
        if (page.id == id) {
            return &page;
        }
    }
    return nullptr;
}

void SelectPage(win::HWND hwnd, int id) {
    // Tested before anything changes, so an unknown id leaves the check mark and nCurrentPage as
    // they were.
    if (FindPage(id) == nullptr) {
        return;
    }
    win::HMENU menu = win::GetMenu(hwnd);
    for (const PageEntry& page : kPages) {
        win::CheckMenuItem(menu, static_cast<win::UINT>(page.id),
                           win::MF_BYCOMMAND | win::MF_UNCHECKED);
    }
    win::CheckMenuItem(menu, static_cast<win::UINT>(id), win::MF_BYCOMMAND | win::MF_CHECKED);
    // Only marks the window for painting; PaintPage runs on a later message and by then reads the
    // new nCurrentPage.
    win::InvalidateRect(hwnd, nullptr, win::TRUE);
    nCurrentPage = id;
}

void PaintPageLabels(DrawList& dc, int page) {
    const PageEntry* entry = FindPage(page);
    if (entry == nullptr || entry->paintLabels == nullptr) {
        return;
    }
    if (entry->commonHeader) {
        DrawHeaderLabels(dc);
    }
    entry->paintLabels(dc);
}

const DrawList& PageLabels(int page) {
    // Built on the first call and kept until the program ends, so returned references stay valid.
    // all[entry.id] also creates the list of page 127, which stays empty.
    static const std::map<int, DrawList> labels = [] {
        std::map<int, DrawList> all;
        for (const PageEntry& entry : kPages) {
            PaintPageLabels(all[entry.id], entry.id);
        }
        return all;
    }();
    static const DrawList none;
    const auto it = labels.find(page);
    return it != labels.end() ? it->second : none;
}

void PaintPage(win::HWND hwnd) {
    win::PAINTSTRUCT ps;
    win::HDC hdc = win::BeginPaint(hwnd, &ps);
    if (hdc == nullptr) {
        win::EndPaint(hwnd, &ps);
        return;
    }
    if (const PageEntry* page = FindPage(nCurrentPage)) {
        if (page->id == IDM_LOG_STATS_PAGE) {
            if (activeLogPainter != nullptr) {
                activeLogPainter(hwnd, hdc);
            }
        } else {
            DrawList labels;
            PaintPageLabels(labels, page->id);
            RenderDrawList(hdc, labels);
        }
        char title[128];
        // Set at each paint, which is how a page choice changes the title; a longer text is cut to
        // 127 characters.
        std::snprintf(title, sizeof title, page->titleFormat, kEVCaption);
        win::SetWindowText(hwnd, title);
    }
    win::EndPaint(hwnd, &ps);
}

int UpdatePageValues(win::HWND hwnd, int page, const TelemetryFrame& frame, int count) {
    const PageEntry* entry = FindPage(page);
    if (entry == nullptr || entry->updateValues == nullptr) {
        return 0;
    }
    return entry->updateValues(hwnd, frame, count);
}

void DrawPageValues(DrawList& dc, int page, const DecodedTelemetry& d,
                    const TelemetryFrame& frame) {
    const PageEntry* entry = FindPage(page);
    if (entry == nullptr || entry->drawValues == nullptr) {
        return;
    }
    // Raw Data has this flag off and draws from the frame, so neither its labels nor its values
    // include the header.
    if (entry->commonHeader) {
        DrawHeaderValues(dc, d);
    }
    entry->drawValues(dc, d, frame);
}
