#include "platform/messages.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>

#include "platform/host.h"
#include "platform/keyboard.h"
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

// Bumped whenever something happens that a polling loop waits for: a message
// posted or dispatched, bytes taken from a port. An empty look at the queue
// that finds it unchanged since the last empty look sleeps instead of spinning.
std::atomic<unsigned long> progress{0};
unsigned long progressAtLastEmptyLook = ~0ul;

// The longest a look at an empty queue sleeps: the host wakes it earlier for
// native events, posted messages and received bytes.
constexpr int kIdleWaitMs = 250;

// The host says nothing will ever arrive: the program is told to end.
void InputOver() {
    PostQuitMessage(0);
}

bool TakeQueued(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT flags) {
    std::lock_guard lock(Queue().mutex);
    auto& q = Queue().messages;
    for (auto it = q.begin(); it != q.end(); ++it) {
        if (Matches(*it, hwnd, filterMin, filterMax)) {
            if (msg != nullptr) {
                *msg = *it;
            }
            if (flags & PM_REMOVE) {
                // Key states move as the program takes the key messages, so
                // that Shift pressed and let go before the program looks
                // still applies to the key pressed in between.
                if (it->message == WM_KEYDOWN || it->message == WM_SYSKEYDOWN ||
                    it->message == WM_KEYUP || it->message == WM_SYSKEYUP) {
                    SetKeyState(static_cast<int>(it->wParam),
                                it->message == WM_KEYDOWN || it->message == WM_SYSKEYDOWN);
                }
                q.erase(it);
            }
            return true;
        }
    }
    return false;
}

bool TakePaint(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    HWND toPaint = FindWindowToPaint();
    if (toPaint == nullptr || (hwnd != nullptr && hwnd != toPaint)) {
        return false;
    }
    MSG paint{toPaint, WM_PAINT, 0, 0, GetTickCount(), {}};
    if (!Matches(paint, hwnd, filterMin, filterMax)) {
        return false;
    }
    if (msg != nullptr) {
        *msg = paint;
    }
    return true;
}

} // namespace

// Every posted message is stamped, so this is read for every frame of a
// file replayed at full speed: the coarse clock is a tenth of the cost and
// finer than the tick a program expects (milliseconds since start-up).
DWORD GetTickCount() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<DWORD>(static_cast<std::uint64_t>(now.tv_sec) * 1000 +
                              static_cast<std::uint64_t>(now.tv_nsec) / 1000000);
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    {
        std::lock_guard lock(Queue().mutex);
        Queue().messages.push_back({hwnd, message, wParam, lParam, GetTickCount(), {}});
    }
    ++progress;
    CurrentHost().Wake();
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    PostMessage(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

void NoteProgress() {
    ++progress;
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT flags) {
    Host& host = CurrentHost();
    host.PumpEvents();
    if (TakeQueued(msg, hwnd, filterMin, filterMax, flags) ||
        TakePaint(msg, hwnd, filterMin, filterMax)) {
        return TRUE;
    }
    // Nothing waits. A caller that looks again without anything having happened
    // in between is polling: let it sleep until something may have come.
    if (progress.load() == progressAtLastEmptyLook) {
        if (!host.WaitForEvents(kIdleWaitMs)) {
            InputOver();
        }
        host.PumpEvents();
        if (TakeQueued(msg, hwnd, filterMin, filterMax, flags) ||
            TakePaint(msg, hwnd, filterMin, filterMax)) {
            return TRUE;
        }
    }
    progressAtLastEmptyLook = progress.load();
    return FALSE;
}

BOOL WaitMessage() {
    Host& host = CurrentHost();
    for (;;) {
        if (QueuedMessageCount() > 0 || FindWindowToPaint() != nullptr) {
            return TRUE;
        }
        if (!host.WaitForEvents(kIdleWaitMs)) {
            InputOver();
            return TRUE;
        }
        host.PumpEvents();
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
        ++progress;
        return 0;
    }
    HWND hwnd = msg->hwnd;
    ++progress;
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
