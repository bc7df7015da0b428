// Runs a modal dialog of the main window.
#pragma once

#include "platform/dialogs.h"

// Runs dialog `templateId` of `instance` owned by `owner` with `proc` and
// `param` until it ends. Its result is not used by any caller.
void RunDialog(win::HINSTANCE instance, int templateId, win::HWND owner, win::DLGPROC proc,
               win::LPARAM param);
