/*
 * Shows a modal dialog through a procedure thunk, freed only after DialogBoxParam returns.
 */
#include "window_record/run_dialog.h"

void RunDialog(win::HINSTANCE instance, int templateId, win::HWND owner, win::DLGPROC proc,
               win::LPARAM param) {
    win::DLGPROC thunk = win::MakeProcInstance(proc, instance);
    win::DialogBoxParam(instance, templateId, owner, thunk, param);
    win::FreeProcInstance(thunk);
}
