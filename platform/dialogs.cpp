/*
 * Runs modal dialogs built from templates. DialogBoxParam creates the dialog window and its
 * controls, records them in a DialogState found by window handle, and runs a modal loop until
 * EndDialog marks that record as ended. Messages to the dialog go through DialogWndProc to the
 * caller's procedure, while combo box controls keep their own list and selection. The remaining
 * functions find controls through the same record, or turn user actions into the WM_COMMAND
 * messages the procedure expects.
 */
#include "platform/dialogs.h"

#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/gdi.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "platform/modal_loop.h"
#include "platform/window.h"

namespace win {

namespace {

constexpr char kDialogClass[] = "#dialog";
constexpr char kControlClass[] = "#control";

// One running dialog's record, which lives from its creation in DialogBoxParam until the erase at
// the end of that call. The modal loop polls ended; result means something only once ended is set.
struct DialogState {
    const DialogTemplate* tmpl = nullptr;
    DLGPROC proc = nullptr;
    bool ended = false;
    int result = 0;
    std::vector<std::pair<int, HWND>> controls; // id, window
};

// Owns the records. A nested dialog may add an entry while an outer DialogBoxParam holds a pointer
// to its own, which stays valid because neither the map nor unique_ptr moves the record.
std::map<HWND, std::unique_ptr<DialogState>>& Dialogs() {
    static std::map<HWND, std::unique_ptr<DialogState>> dialogs;
    return dialogs;
}

// The window test comes first, so a destroyed dialog has no state even while its map entry
// remains.
DialogState* StateOf(HWND dlg) {
    if (!IsWindow(dlg)) {
        return nullptr;
    }
    auto it = Dialogs().find(dlg);
    return it == Dialogs().end() ? nullptr : it->second.get();
}

LRESULT DialogWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogState* state = StateOf(hwnd);
    // Messages that arrive while the window and its controls are still being created end here, as
    // proc is not set yet.
    if (state == nullptr || state->proc == nullptr) {
        return 0;
    }
    const BOOL handled = state->proc(hwnd, message, wParam, lParam);
    // An unhandled close becomes a cancel command, so the procedure decides whether the dialog
    // ends. The answer returned is still that of the WM_CLOSE call.
    if (!handled && message == WM_CLOSE) {
        SendMessage(hwnd, WM_COMMAND, IDCANCEL, 0);
    }
    return handled;
}

// The control model: combo boxes keep their list and selection.
LRESULT ComboBoxMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& items = hwnd->listItems;
    switch (message) {
    case CB_ADDSTRING:
        // A zero lParam adds an empty entry. The answer is the new entry's index, so the first
        // string added returns 0.
        items.emplace_back(lParam != 0 ? reinterpret_cast<const char*>(lParam) : "");
        CurrentHost().WindowChanged(hwnd, WindowChange::Text);
        return static_cast<LRESULT>(items.size() - 1);
    case CB_GETCOUNT:
        return static_cast<LRESULT>(items.size());
    case CB_GETCURSEL:
        return hwnd->listSelection;
    case CB_SETCURSEL: {
        // Read as signed, so that -1 falls below the range and clears the selection. CB_ERR is the
        // answer even when clearing was the intent.
        const auto index = static_cast<std::intptr_t>(wParam);
        if (index < 0 || index >= static_cast<std::intptr_t>(items.size())) {
            hwnd->listSelection = -1;
            CurrentHost().WindowChanged(hwnd, WindowChange::Text);
            return CB_ERR;
        }
        hwnd->listSelection = static_cast<int>(index);
        CurrentHost().WindowChanged(hwnd, WindowChange::Text);
        return index;
    }
    case CB_GETLBTEXT: {
        // Read as unsigned, so a negative index becomes a huge one and fails the size test.
        const auto index = static_cast<std::size_t>(wParam);
        if (index >= items.size() || lParam == 0) {
            return CB_ERR;
        }
        std::memcpy(reinterpret_cast<char*>(lParam), items[index].c_str(), items[index].size() + 1);
        // The length leaves out the terminating NUL, which is copied as well.
        return static_cast<LRESULT>(items[index].size());
    }
    case CB_RESETCONTENT:
        items.clear();
        // The old index would point into a list that is now empty.
        hwnd->listSelection = -1;
        CurrentHost().WindowChanged(hwnd, WindowChange::Text);
        return 0;
    default:
        return 0;
    }
}

LRESULT ControlWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hwnd->item != nullptr && hwnd->item->kind == ControlKind::ComboBox) {
        return ComboBoxMessage(hwnd, message, wParam, lParam);
    }
    return 0;
}

void RegisterDialogClasses() {
    WNDCLASS dialog;
    dialog.lpszClassName = kDialogClass;
    dialog.lpfnWndProc = DialogWndProc;
    RegisterClass(dialog);
    WNDCLASS control;
    control.lpszClassName = kControlClass;
    control.lpfnWndProc = ControlWndProc;
    RegisterClass(control);
}

} // namespace

int DialogBoxParam(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc, LPARAM param) {
    const DialogTemplate* tmpl = FindDialogTemplate(instance, templateId);
    if (tmpl == nullptr || proc == nullptr) {
        return -1;
    }
    RegisterDialogClasses();
    // An owner that is no longer a window is dropped, and the dialog is created without one.
    HWND dlg = CreateWindow(kDialogClass, tmpl->caption, IsWindow(owner) ? owner : nullptr);
    if (dlg == nullptr) {
        return -1;
    }
    auto owned = std::make_unique<DialogState>();
    DialogState* state = owned.get();
    state->tmpl = tmpl;
    Dialogs()[dlg] = std::move(owned);
    for (const DialogItemTemplate& item : tmpl->items) {
        HWND control = CreateWindow(kControlClass, item.text, dlg);
        control->controlId = item.id;
        // Points into the template, which must therefore outlive the dialog.
        control->item = &item;
        control->showState = SW_SHOWNORMAL;
        state->controls.emplace_back(item.id, control);
    }
    // Set only now, so that when the procedure gets its first message GetDlgItem already finds the
    // controls.
    state->proc = proc;

    HWND top = TopLevelWindow(owner);
    // EnableWindow tells whether the window was disabled before. An owner that an outer dialog had
    // already disabled must stay so when this one closes.
    const BOOL wasDisabled = IsWindow(top) ? EnableWindow(top, FALSE) : FALSE;
    HWND focus = state->controls.empty() ? nullptr : state->controls.front().second;
    // Sent before the dialog is shown, so the procedure can fill the controls first. It may also
    // call EndDialog here, which the loop's end condition then sees.
    SendMessage(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), param);
    Host& host = CurrentHost();
    ShowWindow(dlg, SW_SHOWNORMAL);
    InvalidateRect(dlg, nullptr, TRUE);
    // The dialog takes the keyboard focus while it runs, as an active window does.
    HWND previousFocus = SetFocus(dlg);
    host.DialogOpened(dlg, *tmpl);
    const bool ran = RunModalLoop(
        owner, dlg, [&] { return state->ended; }, [&] { return host.DialogIdle(dlg); });
    // The loop stopped without EndDialog. The procedure gets one chance to cancel in its own way;
    // if it does not end the dialog, the result is forced to -1.
    if (!ran && !state->ended) {
        SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
        if (!state->ended) {
            state->ended = true;
            state->result = -1;
        }
    }
    // Copied out because the erase below frees the state.
    const int result = state->result;
    host.DialogClosed(dlg);
    DestroyWindow(dlg); // and its controls
    Dialogs().erase(dlg);
    if (IsWindow(top) && !wasDisabled) {
        EnableWindow(top, TRUE);
    }
    // The window that had the focus may have been destroyed while the dialog ran.
    SetFocus(IsWindow(previousFocus) ? previousFocus : nullptr);
    return result;
}

// Only marks the record; DialogBoxParam destroys the window after its loop has seen the mark. A
// second call before then replaces the result.
BOOL EndDialog(HWND dlg, int result) {
    DialogState* state = StateOf(dlg);
    if (state == nullptr) {
        return FALSE;
    }
    state->ended = true;
    state->result = result;
    return TRUE;
}

const DialogTemplate* GetDialogTemplate(HWND dlg) {
    DialogState* state = StateOf(dlg);
    return state != nullptr ? state->tmpl : nullptr;
}

HWND GetDlgItem(HWND dlg, int id) {
    DialogState* state = StateOf(dlg);
    if (state == nullptr) {
        return nullptr;
    }
    // Controls are searched in template order, so the first one wins when ids repeat.
    for (auto& [controlId, control] : state->controls) {
        if (controlId == id) {
            return control;
        }
    }
    return nullptr;
}

BOOL SetDlgItemText(HWND dlg, int id, const char* text) {
    return SetWindowText(GetDlgItem(dlg, id), text);
}

int GetDlgItemText(HWND dlg, int id, char* buffer, int size) {
    return GetWindowText(GetDlgItem(dlg, id), buffer, size);
}

// An unknown id and a control with no text both give an empty string.
std::string DlgItemText(HWND dlg, int id) {
    HWND control = GetDlgItem(dlg, id);
    return IsWindow(control) ? control->title : std::string();
}

LRESULT SendDlgItemMessage(HWND dlg, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessage(GetDlgItem(dlg, id), message, wParam, lParam);
}

BOOL PressDlgButton(HWND dlg, int id) {
    if (StateOf(dlg) == nullptr) {
        return FALSE;
    }
    // The two standard ids skip the control lookup, so Enter and Escape work in a dialog that has
    // no such buttons.
    if (id != IDOK && id != IDCANCEL && !IsWindowEnabled(GetDlgItem(dlg, id))) {
        return FALSE;
    }
    SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(id) | (WPARAM{BN_CLICKED} << 16), 0);
    return TRUE;
}

BOOL ChooseDlgComboItem(HWND dlg, int id, int index) {
    HWND control = GetDlgItem(dlg, id);
    if (!IsWindowEnabled(control) || control->item->kind != ControlKind::ComboBox || index < 0 ||
        index >= static_cast<int>(control->listItems.size())) {
        return FALSE;
    }
    // The selection moves before the notification, so a procedure that asks for CB_GETCURSEL sees
    // the new choice. CB_SETCURSEL alone sends no notification, so a procedure may set the
    // selection without being called back.
    SendMessage(control, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    // The id sits in the low word and the code in the high word: id 5 with CBN_SELCHANGE (1) gives
    // 0x10005.
    SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(id) | (WPARAM{CBN_SELCHANGE} << 16),
                reinterpret_cast<LPARAM>(control));
    return TRUE;
}

BOOL DlgKey(HWND dlg, UINT virtualKey) {
    DialogState* state = StateOf(dlg);
    if (state == nullptr) {
        return FALSE;
    }
    if (virtualKey == VK_ESCAPE) {
        return PressDlgButton(dlg, IDCANCEL);
    }
    if (virtualKey != VK_RETURN) {
        return FALSE;
    }
    // The first default button decides. If it is disabled the key is refused, with no fallback to
    // IDOK.
    for (const DialogItemTemplate& item : state->tmpl->items) {
        if (item.kind == ControlKind::DefPushButton) {
            return PressDlgButton(dlg, item.id);
        }
    }
    return PressDlgButton(dlg, IDOK);
}

std::vector<HWND> DlgControls(HWND dlg) {
    std::vector<HWND> out;
    if (DialogState* state = StateOf(dlg)) {
        for (auto& [id, control] : state->controls) {
            out.push_back(control);
        }
    }
    return out;
}

} // namespace win
