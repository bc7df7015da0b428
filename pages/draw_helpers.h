// Small drawing routines shared by the pages and the Active Log Stats page.
// Each comes for a device context (drawn at once, in the font selected) and
// for a draw list (drawn in the list's current font).
#pragma once

#include <cstdint>
#include <string>

#include "pages/draw_list.h"
#include "platform/win_types.h"

// "True   " when value AND mask is not 0, else "False  " (7 characters each).
const char* TrueFalseText(unsigned value, unsigned mask);
void DrawTrueFalse(win::HDC hdc, unsigned value, unsigned mask, int x, int y);
void DrawTrueFalse(DrawList& dc, unsigned value, unsigned mask, int x, int y);

// n in decimal with a comma before every group of three digits counted from
// the right: 0, 999, 1,000, 1,234,567, 4,294,967,295 (at most 13 characters).
std::string FormatGroupedNumber(std::uint32_t n);
// FormatGroupedNumber(n) with its top-left corner at (x, y).
void DrawGroupedNumber(win::HDC hdc, std::uint32_t n, int x, int y);
void DrawGroupedNumber(DrawList& dc, std::uint32_t n, int x, int y);

// The number of records from record number first to last inclusive: 0 when
// first is 0, else last - first + 1 (32-bit arithmetic).
std::uint32_t RecordCount(std::uint32_t first, std::uint32_t last);
// Draws RecordCount(first, last) with DrawGroupedNumber.
void DrawRecordCount(win::HDC hdc, std::uint32_t first, std::uint32_t last, int x, int y);
void DrawRecordCount(DrawList& dc, std::uint32_t first, std::uint32_t last, int x, int y);
