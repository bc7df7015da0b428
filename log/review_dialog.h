// The log review: dialog 107 steps through the recorded frames, each decoded
// and drawn on the page that was on show when the review began.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

// The record on show (or about to be read); 0 when none is.
extern std::uint32_t dwReviewPosition;
// The mode code of the mode button just pressed, 0 for every other command.
extern std::uint16_t nReviewMode;
// The page on show when Review Log was chosen.
extern std::uint16_t nReviewPage;

// Review Log (command 114): runs dialog 107 over the named log.
void ReviewLogCommand(win::HWND hwnd);

// The dialog procedure of dialog 107. The browsable records are 1 to the
// log's last frame (as many as the file holds when the dialog opens).
win::BOOL REVIEWDLGPROC(win::HWND hDlg, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
