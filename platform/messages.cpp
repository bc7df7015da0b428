#include "platform/messages.h"

#include <chrono>
#include <deque>
#include <mutex>

#include "platform/host.h"
#include "platform/window.h"

namespace win {

namespace {

struct MessageQueue {
    std::mutex mutex;
    std::deque<MSG> messages;
};

MessageQueue& Queue() {
    static MessageQueue queue;
    return queue;
}

bool Matches(const MSG& m, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (hwnd != nullptr && m.hwnd != hwnd) {
        return false;
    }
    if (filterMin == 0 && filterMax == 0) {
        return true;
    }
    return m.message >= filterMin && m.message <= filterMax;
}

} // namespace

DWORD GetTickCount() {
    using namespace std::chrono;
    return static_cast<DWORD>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    {
        std::lock_guard lock(Queue().mutex);
        Queue().messages.push_back({hwnd, message, wParam, lParam, GetTickCount(), {}});
    }
    CurrentHost().Wake();
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    PostMessage(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT flags) {
    CurrentHost().PumpEvents();
    {
        std::lock_guard lock(Queue().mutex);
        auto& q = Queue().messages;
        for (auto it = q.begin(); it != q.end(); ++it) {
            if (Matches(*it, hwnd, filterMin, filterMax)) {
                if (msg != nullptr) {
                    *msg = *it;
                }
                if (flags & PM_REMOVE) {
                    q.erase(it);
                }
                return TRUE;
            }
        }
    }
    HWND toPaint = FindWindowToPaint();
    if (toPaint != nullptr && (hwnd == nullptr || hwnd == toPaint)) {
        MSG paint{toPaint, WM_PAINT, 0, 0, GetTickCount(), {}};
        if (Matches(paint, hwnd, filterMin, filterMax)) {
            if (msg != nullptr) {
                *msg = paint;
            }
            return TRUE;
        }
    }
    return FALSE;
}

BOOL WaitMessage() {
    for (;;) {
        {
            std::lock_guard lock(Queue().mutex);
            if (!Queue().messages.empty()) {
                return TRUE;
            }
        }
        if (FindWindowToPaint() != nullptr) {
            return TRUE;
        }
        if (!CurrentHost().WaitForEvents()) {
            return FALSE;
        }
        CurrentHost().PumpEvents();
    }
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!IsWindow(hwnd) || hwnd->wndProc == nullptr) {
        return 0;
    }
    return hwnd->wndProc(hwnd, message, wParam, lParam);
}

LRESULT DispatchMessage(const MSG* msg) {
    if (msg == nullptr || !IsWindow(msg->hwnd)) {
        return 0;
    }
    HWND hwnd = msg->hwnd;
    const LRESULT result = SendMessage(hwnd, msg->message, msg->wParam, msg->lParam);
    // A procedure that does not validate its window is validated here, as the
    // default handling would, so that WM_PAINT does not repeat forever.
    if (msg->message == WM_PAINT && IsWindow(hwnd)) {
        hwnd->needsPaint = false;
    }
    return result;
}

int QueuedMessageCount() {
    std::lock_guard lock(Queue().mutex);
    return static_cast<int>(Queue().messages.size());
}

void ResetMessageQueue() {
    std::lock_guard lock(Queue().mutex);
    Queue().messages.clear();
}

} // namespace win
