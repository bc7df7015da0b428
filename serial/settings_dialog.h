// Dialog 101: the COM port and the log sample rate of the main window's
// EVInfo, given as the creation parameter.
#pragma once

#include "platform/win_types.h"

// The property the dialog keeps its EVInfo under.
inline constexpr int kSettingsInfoAtom = 256;

win::BOOL SETTINGSDLGPROC(win::HWND hDlg, win::UINT message, win::WPARAM wParam,
                          win::LPARAM lParam);
