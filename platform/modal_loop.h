// The layer's own modal loop, shared by message boxes, file choosers and
// dialogs: it keeps dispatching the program's messages (WM_COMMNOTIFY
// included) straight to their windows while the modal UI is up.
#pragma once

#include <functional>

#include "platform/win_types.h"

namespace win {

// WM_ENTERIDLE's wParam: the idle loop is a dialog's or a message box's.
constexpr WPARAM MSGF_DIALOGBOX = 0;

// Runs until `done` is true. Whenever the queue is idle it sends WM_ENTERIDLE
// (MSGF_DIALOGBOX, modal) to `owner`, then calls `idle`, then looks at `done`;
// it waits for input only when `idle` did nothing (answered false).
// Returns false, with `done` still false, when the quit message came (it is
// posted again for the outer loop); the layer posts it when no input will
// ever arrive.
bool RunModalLoop(HWND owner, HWND modal, const std::function<bool()>& done,
                  const std::function<bool()>& idle);

// The top-level window above `hwnd` (hwnd itself when it has no parent).
HWND TopLevelWindow(HWND hwnd);

} // namespace win
