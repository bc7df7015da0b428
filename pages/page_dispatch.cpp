#include "pages/page_dispatch.h"

int nCurrentPage = IDM_OVERALL_PAGE;

int UpdatePageValues(win::HWND, int, const TelemetryFrame&, int) {
    return 0;
}

void PaintPage(win::HWND) {}

void SelectPage(win::HWND, int id) {
    nCurrentPage = id;
}
