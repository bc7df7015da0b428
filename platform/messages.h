// The program's message queue. PostMessage may be called from any thread; the
// rest runs on the program's one thread.
#pragma once

#include "platform/win_types.h"

namespace win {

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Lets the host handle pending native events, then looks at the queue. With
// PM_NOREMOVE the message stays queued. WM_PAINT is produced only when nothing
// else waits and a window has an invalid area. Never spins: a look that finds
// the queue empty when nothing has happened since the last empty look first
// sleeps until the host sees a native event, a posted message or received
// bytes (or a short bound passes). When the host says nothing will ever
// arrive, the quit message is posted.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT flags);
// Sleeps until a message is queued. When the host says nothing will ever
// arrive, posts the quit message, so the caller finds it next.
BOOL WaitMessage();
// Something a polling loop waits for has happened (bytes were taken from a port).
void NoteProgress();
LRESULT DispatchMessage(const MSG* msg);
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Number of messages queued (for hosts and tests).
int QueuedMessageCount();
DWORD GetTickCount();

void ResetMessageQueue();

} // namespace win
