// The main window: its class, its procedure and the commands of the shell.
#pragma once

#include "platform/resource.h"
#include "platform/win_types.h"

inline constexpr char kEVWndClass[] = "EVWndClass";

// Registers EVWndClass for the instance. FALSE when registration fails.
win::BOOL RegisterEVWndClass(win::HINSTANCE instance);
// Creates the main window (WM_CREATE runs InitLogFiles and CreateEVInfo);
// nullptr when creation fails.
win::HWND CreateMainWindow(win::HINSTANCE instance);

win::LRESULT WNDPROC(win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
