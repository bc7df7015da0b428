#include "platform/dialogs.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/host.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "platform/modal_loop.h"
#include "platform/window.h"

namespace win {

namespace {

constexpr char kDialogClass[] = "#dialog";
constexpr char kControlClass[] = "#control";

struct DialogState {
    const DialogTemplate* tmpl = nullptr;
    DLGPROC proc = nullptr;
    bool ended = false;
    int result = 0;
    std::vector<std::pair<int, HWND>> controls; // id, window
};

std::map<HWND, std::unique_ptr<DialogState>>& Dialogs() {
    static std::map<HWND, std::unique_ptr<DialogState>> dialogs;
    return dialogs;
}

DialogState* StateOf(HWND dlg) {
    if (!IsWindow(dlg)) {
        return nullptr;
    }
    auto it = Dialogs().find(dlg);
    return it == Dialogs().end() ? nullptr : it->second.get();
}

LRESULT DialogWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogState* state = StateOf(hwnd);
    if (state == nullptr || state->proc == nullptr) {
        return 0;
    }
    const BOOL handled = state->proc(hwnd, message, wParam, lParam);
    if (!handled && message == WM_CLOSE) {
        SendMessage(hwnd, WM_COMMAND, IDCANCEL, 0);
    }
    return handled;
}

LRESULT ControlWndProc(HWND, UINT, WPARAM, LPARAM) {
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
        state->controls.emplace_back(item.id, control);
    }
    state->proc = proc;

    HWND top = TopLevelWindow(owner);
    const BOOL wasDisabled = IsWindow(top) ? EnableWindow(top, FALSE) : FALSE;
    HWND focus = state->controls.empty() ? nullptr : state->controls.front().second;
    SendMessage(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), param);
    Host& host = CurrentHost();
    host.DialogOpened(dlg, *tmpl);
    const bool ran = RunModalLoop(
        owner, dlg, [&] { return state->ended; }, [&] { return host.DialogIdle(dlg); });
    if (!ran && !state->ended) {
        SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
        if (!state->ended) {
            state->ended = true;
            state->result = -1;
        }
    }
    const int result = state->result;
    host.DialogClosed(dlg);
    for (auto& [id, control] : state->controls) {
        DestroyWindow(control);
    }
    DestroyWindow(dlg);
    Dialogs().erase(dlg);
    if (IsWindow(top) && !wasDisabled) {
        EnableWindow(top, TRUE);
    }
    return result;
}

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
    for (auto& [controlId, control] : state->controls) {
        if (controlId == id) {
            return control;
        }
    }
    return nullptr;
}

int GetDlgCtrlID(HWND control) {
    DialogState* state = StateOf(GetParent(control));
    if (state == nullptr) {
        return 0;
    }
    for (auto& [id, window] : state->controls) {
        if (window == control) {
            return id;
        }
    }
    return 0;
}

BOOL SetDlgItemText(HWND dlg, int id, const char* text) {
    return SetWindowText(GetDlgItem(dlg, id), text);
}

int GetDlgItemText(HWND dlg, int id, char* buffer, int size) {
    return GetWindowText(GetDlgItem(dlg, id), buffer, size);
}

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
    if (id != IDOK && id != IDCANCEL && !IsWindowEnabled(GetDlgItem(dlg, id))) {
        return FALSE;
    }
    SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(id) | (WPARAM{BN_CLICKED} << 16), 0);
    return TRUE;
}

} // namespace win
