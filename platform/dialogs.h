// The dialog manager: modal dialogs built from templates, their controls and
// dialog procedures, run in the layer's own modal loop.
#pragma once

#include <string>
#include <vector>

#include "platform/resource.h"
#include "platform/win_types.h"

namespace win {

// A dialog procedure answers nonzero when it handled the message.
using DLGPROC = BOOL (*)(HWND, UINT, WPARAM, LPARAM);

// Notification code of a push button click (high word of WM_COMMAND's wParam).
constexpr WORD BN_CLICKED = 0;

// Combo box messages and answers.
constexpr UINT CB_ADDSTRING = 0x0403;
constexpr UINT CB_GETCOUNT = 0x0406;
constexpr UINT CB_GETCURSEL = 0x0407;
constexpr UINT CB_GETLBTEXT = 0x0408;
constexpr UINT CB_RESETCONTENT = 0x040B;
constexpr UINT CB_SETCURSEL = 0x040E;
constexpr LRESULT CB_ERR = -1;
// Notification of a new choice in a combo box (high word of WM_COMMAND's wParam).
constexpr WORD CBN_SELCHANGE = 1;

// Kept for the program's own calling pattern; a procedure needs no thunk here.
inline DLGPROC MakeProcInstance(DLGPROC proc, HINSTANCE) {
    return proc;
}
inline void FreeProcInstance(DLGPROC) {}

// Creates dialog `templateId` of `instance` owned by `owner`, sends
// WM_INITDIALOG with `param` and runs the modal loop until EndDialog. The
// owner's top-level window is disabled meanwhile. Returns EndDialog's result,
// or -1 when there is no such template or the dialog could not be made. A
// dialog whose input runs out for good is cancelled (IDCANCEL).
int DialogBoxParam(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc, LPARAM param);
// Marks the dialog to end with `result` once its procedure returns.
BOOL EndDialog(HWND dlg, int result);

// Whether the window is a dialog made here, and its template.
const DialogTemplate* GetDialogTemplate(HWND dlg);

HWND GetDlgItem(HWND dlg, int id);
BOOL SetDlgItemText(HWND dlg, int id, const char* text);
int GetDlgItemText(HWND dlg, int id, char* buffer, int size);
std::string DlgItemText(HWND dlg, int id);
LRESULT SendDlgItemMessage(HWND dlg, int id, UINT message, WPARAM wParam, LPARAM lParam);

// What a click on a push button does: WM_COMMAND (id, BN_CLICKED) to the
// dialog. Refused (FALSE) for an unknown or disabled control; the ids
// IDOK and IDCANCEL are always accepted, as their keys are.
BOOL PressDlgButton(HWND dlg, int id);
// What a user's pick of entry `index` in a combo box does: the selection moves
// and the dialog is told (CBN_SELCHANGE). Refused for a disabled control or an
// index outside the list.
BOOL ChooseDlgComboItem(HWND dlg, int id, int index);
// Enter presses the default push button (IDOK when there is none), Escape
// presses IDCANCEL. FALSE for other keys.
BOOL DlgKey(HWND dlg, UINT virtualKey);
// The dialog's controls in template order.
std::vector<HWND> DlgControls(HWND dlg);

} // namespace win
