/*
 * Runs one value update: check the window's record, borrow a device context, draw header and page
 * values if there is live or reviewed data, and give the context back.
 */
#include "pages/value_updater.h"

#include "pages/page_dispatch.h"
#include "pages/page_fields.h"
#include "pages/page_header.h"
#include "platform/gdi.h"
#include "window_record/ev_info.h"

int UpdateValues(win::HWND hwnd, int page, PageValues drawValues) {
    const EVInfo* info = GetEVInfo(hwnd);
    if (info == nullptr) {
        return 0;
    }
    win::HDC hdc = win::GetDC(hwnd);
    if (hdc == nullptr) {
        return 0;
    }
    if (info->fConnected || info->fReviewing) {
        DrawHeaderValues(hwnd);
        DrawList list;
        drawValues(list, decodedTelemetry);
        // Needs the list already filled, and must come before rendering.
        AssignFields(list, PageLabels(page));
        RenderDrawList(hdc, list);
    }
    win::ReleaseDC(hwnd, hdc);
    return 1;
}
