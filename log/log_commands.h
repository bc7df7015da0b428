// The log's commands of the main window: New EV Log, Open Existing Log, Close
// EV Log, the two internal appends, and Review Log, with the menu states that
// follow the log.
#pragma once

#include "platform/win_types.h"
#include "resources/command_ids.h"

// Whether `id` is one of the commands above.
bool IsLogCommand(win::UINT id);
// Carries out one of them for the main window. Commands 110 and 113 answer 1
// when the record was written and 0 when not; the others answer 0.
win::LRESULT LogCommand(win::HWND hwnd, win::UINT id);

win::LRESULT SaveLogCommand(win::HWND hwnd);   // 110
win::LRESULT SaveLogAsCommand(win::HWND hwnd); // 113
void NewLogCommand(win::HWND hwnd);            // 119
void OpenLogCommand(win::HWND hwnd);           // 120
void CloseLogCommand(win::HWND hwnd);          // 121
