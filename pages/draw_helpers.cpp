/*
 * Turns flag bits, counts and record ranges into text for a page. The text is built in one place
 * for each kind, and the paired drawing functions send it to a device context or a draw list, so
 * both outputs read the same.
 */
#include "pages/draw_helpers.h"

#include <cstdio>

#include "platform/gdi.h"

const char* TrueFalseText(unsigned value, unsigned mask) {
    return (value & mask) != 0 ? "True   " : "False  ";
}

void DrawTrueFalse(win::HDC hdc, unsigned value, unsigned mask, int x, int y) {
    // The length is fixed at 7, so both texts must stay 7 characters long.
    win::TextOut(hdc, x, y, TrueFalseText(value, mask), 7);
}

void DrawTrueFalse(DrawList& dc, unsigned value, unsigned mask, int x, int y) {
    dc.Text(x, y, TrueFalseText(value, mask));
}

std::string FormatGroupedNumber(std::uint32_t n) {
    // The "%lu" digits with a comma before every group of three counted from the right.
    const std::string digits = std::to_string(n);
    std::string grouped;
    // Ten digits and three commas, the longest 32-bit result.
    grouped.reserve(13);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // For 1234567 a comma goes in at i = 1 (6 digits left) and i = 4 (3 left), giving
        // 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            grouped += ',';
        }
        grouped += digits[i];
    }
    return grouped;
}

void DrawGroupedNumber(win::HDC hdc, std::uint32_t n, int x, int y) {
    const std::string text = FormatGroupedNumber(n);
    win::TextOut(hdc, x, y, text.data(), static_cast<int>(text.size()));
}

void DrawGroupedNumber(DrawList& dc, std::uint32_t n, int x, int y) {
    dc.Text(x, y, FormatGroupedNumber(n));
}

std::uint32_t RecordCount(std::uint32_t first, std::uint32_t last) {
    return first == 0 ? 0u : last - first + 1u;
}

void DrawRecordCount(win::HDC hdc, std::uint32_t first, std::uint32_t last, int x, int y) {
    DrawGroupedNumber(hdc, RecordCount(first, last), x, y);
}

void DrawRecordCount(DrawList& dc, std::uint32_t first, std::uint32_t last, int x, int y) {
    DrawGroupedNumber(dc, RecordCount(first, last), x, y);
}
