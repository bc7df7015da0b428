/*
 * Keeps the one caret and the one cursor as file-level state shared by all windows. Caret calls
 * change that state first and then tell the current host which window is affected; calls that find
 * no caret or the wrong window return FALSE and change nothing.
 */
#include "platform/caret.h"

#include "platform/host.h"

namespace win {

namespace {

CaretState caret;
HCURSOR cursor = IDC_ARROW;

void Changed() {
    CurrentHost().WindowChanged(caret.owner, WindowChange::Caret);
}

} // namespace

BOOL CreateCaret(HWND hwnd, int, int width, int height) {
    if (!IsWindow(hwnd)) {
        return FALSE;
    }
    // Another window's caret is destroyed first, so the host also hears about the window that
    // loses it. The same window keeps its caret position.
    if (caret.owner != nullptr && caret.owner != hwnd) {
        DestroyCaret();
    }
    caret.owner = hwnd;
    caret.visible = false; // a new caret starts hidden
    caret.width = width > 0 ? width : kDefaultCaretWidth;
    caret.height = height > 0 ? height : kDefaultCaretHeight;
    Changed();
    return TRUE;
}

BOOL DestroyCaret() {
    if (caret.owner == nullptr) {
        return FALSE;
    }
    // Copied before the reset, which clears the owner the host must be told about.
    HWND owner = caret.owner;
    caret = CaretState{};
    CurrentHost().WindowChanged(owner, WindowChange::Caret);
    return TRUE;
}

BOOL ShowCaret(HWND hwnd) {
    // A null hwnd means whichever window owns the caret. Calls are not counted: one ShowCaret
    // undoes several HideCaret calls.
    if (caret.owner == nullptr || (hwnd != nullptr && hwnd != caret.owner)) {
        return FALSE;
    }
    caret.visible = true;
    Changed();
    return TRUE;
}

BOOL HideCaret(HWND hwnd) {
    if (caret.owner == nullptr || (hwnd != nullptr && hwnd != caret.owner)) {
        return FALSE;
    }
    caret.visible = false;
    Changed();
    return TRUE;
}

BOOL SetCaretPos(int x, int y) {
    if (caret.owner == nullptr) {
        return FALSE;
    }
    caret.x = x;
    caret.y = y;
    Changed();
    return TRUE;
}

CaretState GetCaretState() {
    // A dead owner is noticed only here, when the state is read, and the host is not told.
    if (caret.owner != nullptr && !IsWindow(caret.owner)) {
        caret = CaretState{}; // its window went away
    }
    return caret;
}

HCURSOR LoadCursor(HINSTANCE, HCURSOR id) {
    return id == IDC_ARROW || id == IDC_WAIT ? id : 0;
}

HCURSOR SetCursor(HCURSOR next) {
    const HCURSOR old = cursor;
    if (next != old) {
        cursor = next;
        CurrentHost().WindowChanged(nullptr, WindowChange::Cursor);
    }
    return old;
}

HCURSOR GetCursor() {
    return cursor;
}

void ResetCaretAndCursor() {
    caret = CaretState{};
    cursor = IDC_ARROW;
}

} // namespace win
