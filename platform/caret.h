// The system caret and the mouse cursor: one of each, owned by one window at
// a time. Hosts are told of every change.
#pragma once

#include "platform/win_types.h"
#include "platform/window.h"

namespace win {

// The caret of a window: a solid block. A width or height of 0 takes the
// system's default: 2 pixels wide, one 15-pixel text row high.
BOOL CreateCaret(HWND hwnd, int bitmap, int width, int height);
BOOL DestroyCaret();
BOOL ShowCaret(HWND hwnd);
BOOL HideCaret(HWND hwnd);
BOOL SetCaretPos(int x, int y);

struct CaretState {
    HWND owner = nullptr; // nullptr: no caret
    bool visible = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
CaretState GetCaretState();

constexpr int kDefaultCaretWidth = 2;
constexpr int kDefaultCaretHeight = 15;

// Cursors: the class cursor and the hourglass.
constexpr HCURSOR IDC_ARROW = 32512;
constexpr HCURSOR IDC_WAIT = 32514;
// Gives the system cursor `id` (instance 0) or 0 for an unknown one.
HCURSOR LoadCursor(HINSTANCE instance, HCURSOR id);
// Shows `cursor` and returns the one shown before.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

// Back to no caret and the arrow (for tests).
void ResetCaretAndCursor();

} // namespace win
