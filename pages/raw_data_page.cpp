#include "pages/raw_data_page.h"

#include <array>
#include <string_view>

#include "pages/page_format.h"
#include "platform/gdi.h"
#include "window_record/ev_info.h"

namespace {

// Both painters walk the offsets with one cursor: down the column 15 pixels
// a cell, and past y = 430 back to the top of the next column, 72 pixels on.
template <typename Cell> void WalkGrid(int firstX, Cell&& cell) {
    int x = firstX;
    int y = 0;
    for (int i = 0; i < 256; ++i) {
        cell(i, x, y);
        y += 15;
        if (y > 430) {
            y = 0;
            x += 72;
        }
    }
}

// A byte has 256 possible texts in either format; they are formatted once.
struct CellTexts {
    std::array<std::array<char, 8>, 256> text{};
    std::array<std::size_t, 256> length{};

    explicit CellTexts(const char* format) {
        for (int i = 0; i < 256; ++i) {
            length[i] = FormatText(text[i].data(), text[i].size(), format, {i});
        }
    }
    std::string_view operator[](int i) const { return {text[i].data(), length[i]}; }
};

const CellTexts& OffsetLabels() {
    static const CellTexts labels("%3d= ");
    return labels;
}

const CellTexts& ByteValues() {
    static const CellTexts values("%3d");
    return values;
}

} // namespace

void PaintRawLabels(DrawList& dc) {
    dc.SelectFont(win::Font::Fixed);
    const CellTexts& labels = OffsetLabels();
    WalkGrid(0, [&](int i, int x, int y) { dc.Text(x, y, labels[i]); });
}

void DrawRawValues(DrawList& dc, const TelemetryFrame& frame) {
    dc.SelectFont(win::Font::Fixed);
    const CellTexts& values = ByteValues();
    WalkGrid(30, [&](int i, int x, int y) { dc.Text(x, y, values[frame[i]]); });
}

int UpdateRawValues(win::HWND hwnd, const TelemetryFrame& frame, int) {
    if (GetEVInfo(hwnd) == nullptr) {
        return 0;
    }
    win::HDC hdc = win::GetDC(hwnd);
    if (hdc == nullptr) {
        return 0;
    }
    DrawList list;
    DrawRawValues(list, frame);
    RenderDrawList(hdc, list);
    win::ReleaseDC(hwnd, hdc);
    return 1;
}
