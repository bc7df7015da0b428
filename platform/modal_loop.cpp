/*
 * Runs a nested message loop for modal UI: queued messages first, then the owner's idle message
 * and the idle callback, and sleep only when neither brought anything to do.
 */
#include "platform/modal_loop.h"

#include "platform/messages.h"
#include "platform/window.h"

namespace win {

HWND TopLevelWindow(HWND hwnd) {
    while (IsWindow(GetParent(hwnd))) {
        hwnd = GetParent(hwnd);
    }
    return hwnd;
}

bool RunModalLoop(HWND owner, HWND modal, const std::function<bool()>& done,
                  const std::function<bool()>& idle) {
    MSG msg;
    while (!done()) {
        if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Taken off the queue here, so without reposting the outer loop would never see
                // the quit.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return false;
            }
            DispatchMessage(&msg);
            continue;
        }
        if (IsWindow(owner)) {
            SendMessage(owner, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(modal));
        }
        const bool acted = idle && idle();
        // The owner's handler or idle may have finished the job; waiting now could delay the
        // return.
        if (done()) {
            break;
        }
        if (!acted) {
            WaitMessage();
        }
    }
    return true;
}

} // namespace win
