// Opening and closing the main window's COM port, its line settings, and the
// caret that shows a connection. Each takes the main window and does nothing,
// reporting failure, when the window has no EVInfo.
#pragma once

#include <string>

#include "platform/win_types.h"

// The port's queues and the receive notification level.
inline constexpr int kInputQueueSize = 8192;
inline constexpr int kOutputQueueSize = 16;
inline constexpr int kReceiveTrigger = 769;

// Nonzero when the port is open and set up; 0 otherwise, with nothing left open.
int ConnectPort(win::HWND hwnd);
// After a failed ConnectPort: what the user can do about the port, when its
// source can say (a device they may not open); empty otherwise.
std::string PortOpenFailure(win::HWND hwnd);
// Returns 1 (0 without a record).
int DisconnectPort(win::HWND hwnd);
// 1 when the driver took the record's line settings, else 0.
int ApplyCommSettings(win::HWND hwnd);
// Both return 1 (0 without a record).
int ShowCommCaret(win::HWND hwnd);
int HideCommCaret(win::HWND hwnd);
