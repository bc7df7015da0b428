// The log review: dialog 107 steps through the recorded frames, each decoded
// and drawn on the page that was on show when the review began.
#pragma once

#include "log/log_state.h" // the review's records
#include "platform/win_types.h"

// Review Log (command 114): runs dialog 107 over the named log.
void ReviewLogCommand(win::HWND hwnd);

// The dialog procedure of dialog 107. The browsable records are 1 to the
// log's last frame (as many as the file holds when the dialog opens).
win::BOOL REVIEWDLGPROC(win::HWND hDlg, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
