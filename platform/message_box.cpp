/*
 * Opens a message box through the host and polls for its answer from the modal loop's idle step,
 * then puts back the window state and focus it changed.
 */
#include "platform/message_box.h"

#include "platform/host.h"
#include "platform/modal_loop.h"
#include "platform/window.h"

namespace win {

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    MessageBoxRequest request;
    request.owner = IsWindow(owner) ? owner : nullptr;
    request.text = text != nullptr ? text : "";
    request.caption = caption != nullptr ? caption : "Error";
    request.type = type;

    HWND top = TopLevelWindow(request.owner);
    const BOOL wasDisabled = IsWindow(top) ? EnableWindow(top, FALSE) : FALSE;
    // The box has the keyboard focus while it is up.
    HWND previousFocus = SetFocus(nullptr);
    Host& host = CurrentHost();
    host.OpenMessageBox(request);
    int answer = 0;
    const bool answered = RunModalLoop(
        request.owner, nullptr, [&] { return answer != 0; },
        [&] {
            // 0 means no answer yet; returning false then lets the loop sleep instead of spinning.
            answer = host.PollMessageBox(request);
            return answer != 0;
        });
    // The loop ended on the quit message, so no button was chosen.
    if (!answered || answer == 0) {
        answer = SafeMessageBoxAnswer(type);
    }
    // Dispatched messages may have destroyed the window meanwhile, and one already disabled before
    // the box stays so.
    if (IsWindow(top) && !wasDisabled) {
        EnableWindow(top, TRUE);
    }
    if (IsWindow(previousFocus)) {
        SetFocus(previousFocus);
    }
    return answer;
}

} // namespace win
