// EVMain, where the program starts once a host is chosen (app/ is the
// process entry), and its message loop.
#pragma once

#include "platform/keyboard.h"
#include "platform/resource.h"
#include "platform/win_types.h"
#include "shell/program_start.h"

// Registers the class (unless a previous instance did), creates and shows the
// main window maximized, sets the program's records to their start values,
// loads the accelerators and runs the message loop. Returns the quit
// message's exit code, or 0 when the class or the window cannot be made.
int EVMain(win::HINSTANCE instance, win::HINSTANCE prevInstance, const char* cmdLine, int cmdShow,
           const ProgramHooks& hooks = {});

// The message loop: drains the queue, holding WM_COMMNOTIFY back in the
// coalescing table, flushes the table once the queue has run dry, and waits.
// Returns the quit message's wParam.
int RunMessageLoop(win::HWND hwnd, win::HACCEL accelerators);

// The main window of the running program (nullptr before it exists).
win::HWND MainWindow();
