// Dialog 100, the About box: the version and build date, the system's mode,
// free memory and resources, and two pictures.
#pragma once

#include "platform/win_types.h"

win::BOOL ABOUTDLGPROC(win::HWND hDlg, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
