/*
 * Ends a scripted run by itself: PumpEvents posts a WM_NULL without a window once no input,
 * message or paint is left, and the message loop takes that as its cue to stop.
 */
#include "platform/headless/headless_host.h"

#include "platform/comm.h"
#include "platform/messages.h"
#include "platform/window.h"

namespace win {

void HeadlessHost::PumpEvents() {
    if (!PollCommSources() && CommSourcesExhausted() && QueuedMessageCount() == 0 &&
        FindWindowToPaint() == nullptr) {
        PostMessage(nullptr, WM_NULL, 0, 0);
    }
}

bool HeadlessHost::WaitForEvents() { return PollCommSources(); }

void RunHeadlessMessages() {
    MSG msg;
    for (;;) {
        if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_NULL && msg.hwnd == nullptr) {
                // More messages may have been queued behind the marker, so the end is checked
                // again before returning.
                if (CommSourcesExhausted() && QueuedMessageCount() == 0) {
                    return;
                }
                continue;
            }
            DispatchMessage(&msg);
        } else if (!WaitMessage()) {
            return;
        }
    }
}

} // namespace win
