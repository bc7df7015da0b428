// Page 127, Active Log Stats: the named log's header as a page. Every value
// comes from the file, read again at each paint; live frames and the review
// never draw on it.
#pragma once

#include "log/log_state.h"
#include "pages/draw_list.h"
#include "platform/win_types.h"

// The labels and the two rules, in the fixed font.
void PaintActiveLogLabels(DrawList& dc);
void PaintActiveLogLabels(win::HDC hdc);

// The values of `stats`, in the proportional font. Total Data Records is the
// number of frames in the file.
void DrawActiveLogValues(DrawList& dc, const LogStatistics& stats);
// Draws them on a device context of the main window's own: 0 when the window
// has no EVInfo or no device context, else 1 (nothing drawn when no log is named).
int PaintActiveLogValues(win::HWND hwnd);

// The header load of painting page 127: 1 when the named log's statistics
// are in logStatistics; 0 when no log is named, a log being recorded holds no
// header yet, or the load failed (told, and the log closed, as a paint would).
int LoadActiveLogStats(win::HWND hwnd);

// What painting page 127 does: the labels, then, when a log is named, the
// header load and the values.
void PaintActiveLogPage(win::HWND hwnd, win::HDC paintDC);
