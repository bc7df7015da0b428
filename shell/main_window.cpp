/*
 * Turns window messages into actions on the port, the log, the pages and the menu. WNDPROC
 * receives them all and passes menu commands to Command, which tries the shell's own ids, then the
 * pages, then the log. The handlers share the window's EVInfo record, which exists from WM_CREATE
 * to WM_DESTROY, and logPath, whose first character tells whether a log is named. Closing the
 * window merely ends the message loop; the window itself is destroyed afterwards by EVMain.
 */
#include "shell/main_window.h"

#include <cstdio>
#include <string>

#include "log/log_commands.h"
#include "log/log_file.h"
#include "log/log_state.h"
#include "pages/page_dispatch.h"
#include "platform/caret.h"
#include "platform/comm.h"
#include "platform/gdi.h"
#include "platform/menu.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "resources/resources.h"
#include "serial/lock_on.h"
#include "serial/port_connection.h"
#include "serial/receive_handler.h"
#include "serial/settings_dialog.h"
#include "shell/about_dialog.h"
#include "shell/comm_notify.h"
#include "window_record/ev_info.h"
#include "window_record/run_dialog.h"

namespace {

constexpr win::UINT kExclamation = win::MB_OK | win::MB_ICONEXCLAMATION;

void ExitCommand(win::HWND hwnd) {
    // Both steps are posted, so they run in this order: a named log is closed by its own command
    // before WM_CLOSE shuts the port and ends the loop.
    if (logPath[0] != '\0') {
        win::PostMessage(hwnd, win::WM_COMMAND, IDM_CLOSE_LOG, 0);
    }
    win::PostMessage(hwnd, win::WM_CLOSE, 0, 0);
}

void CountersCommand(win::HWND hwnd) {
    win::HMENU menu = win::GetMenu(hwnd);
    if (fShowCounters) {
        win::CheckMenuItem(menu, IDM_COUNTERS, win::MF_BYCOMMAND | win::MF_UNCHECKED);
        fShowCounters = 0;
        win::InvalidateRect(hwnd, nullptr, win::TRUE);
    } else {
        win::CheckMenuItem(menu, IDM_COUNTERS, win::MF_BYCOMMAND | win::MF_CHECKED);
        fShowCounters = 1;
    }
}

void ConnectCommand(win::HWND hwnd) {
    win::HMENU menu = win::GetMenu(hwnd);
    if (ConnectPort(hwnd)) {
        constexpr win::UINT kGray = win::MF_BYCOMMAND | win::MF_GRAYED;
        // The cast gives the braced list a single element type, without which the loop could not
        // deduce it.
        for (win::UINT id : {static_cast<win::UINT>(IDM_LOG_STATS_PAGE), IDM_REVIEW_LOG,
                             IDM_SETTINGS, IDM_OPEN_LOG}) {
            win::EnableMenuItem(menu, id, kGray);
        }
    } else {
        // A device the user may not open is told with what to do about it.
        const std::string why = PortOpenFailure(hwnd);
        const std::string text =
            "Connection failed.\n\n" + (why.empty() ? std::string("Check your parameters.") : why);
        win::MessageBox(hwnd, text.c_str(), "CommPort Failure", kExclamation);
    }
    win::DrawMenuBar(hwnd);
}

void DisconnectCommand(win::HWND hwnd) {
    DisconnectPort(hwnd);
    win::HMENU menu = win::GetMenu(hwnd);
    constexpr win::UINT kEnable = win::MF_BYCOMMAND | win::MF_ENABLED;
    // Just one of the two log items comes back: with a log named it is Review Log and Open Log
    // stays as it was, with none named it is the other way round.
    win::EnableMenuItem(menu, logPath[0] != '\0' ? IDM_REVIEW_LOG : IDM_OPEN_LOG, kEnable);
    win::EnableMenuItem(menu, IDM_SETTINGS, kEnable);
    win::DrawMenuBar(hwnd);
}

void SettingsCommand(win::HWND hwnd) {
    EVInfo* info = GetEVInfo(hwnd);
    if (info == nullptr) {
        return;
    }
    RunDialog(win::GetModuleInstance(), IDD_SETTINGS, hwnd, SETTINGSDLGPROC,
              reinterpret_cast<win::LPARAM>(info));
    // An open port takes the settings over at once, however the dialog was left. Without a
    // connection they stay in the record.
    if (info->fConnected && !ApplyCommSettings(hwnd)) {
        win::MessageBox(hwnd, "Settings failed!", "Connection Failure", kExclamation);
    }
}

win::LRESULT Command(win::HWND hwnd, win::UINT id) {
    switch (id) {
    case IDM_EXIT:
        ExitCommand(hwnd);
        return 0;
    case IDM_COUNTERS:
        CountersCommand(hwnd);
        return 0;
    case IDM_CONNECT:
        ConnectCommand(hwnd);
        return 0;
    case IDM_DISCONNECT:
        DisconnectCommand(hwnd);
        return 0;
    case IDM_SETTINGS:
        SettingsCommand(hwnd);
        return 0;
    case IDM_ABOUT:
        RunDialog(win::GetModuleInstance(), IDD_ABOUT, hwnd, ABOUTDLGPROC, 0);
        return 0;
    default:
        break;
    }
    // Page ids are looked up before log ids, so an id known to both would select the page.
    if (FindPage(static_cast<int>(id)) != nullptr) {
        SelectPage(hwnd, static_cast<int>(id));
        return 0;
    }
    if (IsLogCommand(id)) {
        return LogCommand(hwnd, id);
    }
    return 0; // any other command is ignored
}

// The source behind the port went away (adapter pulled, peer gone): the port
// is closed as Disconnect closes it, then the user is told once. The log
// stays named and whole.
void LineLost(win::HWND hwnd) {
    EVInfo* info = GetEVInfo(hwnd);
    if (info == nullptr || !info->fConnected || !win::CommLineLost(info->idComDev)) {
        return;
    }
    // Closing comes before the message box, because the box dispatches messages while it is up,
    // and a notification arriving then must find the port already closed.
    DisconnectCommand(hwnd);
    char text[128];
    std::snprintf(text, sizeof text,
                  "The connection to COM%d was lost.\n\nThe port has been closed.", info->bPort);
    win::MessageBox(hwnd, text, "CommPort Failure", kExclamation);
}

// WM_CLOSE and WM_DESTROY: the port is closed and the program told to end.
void Close(win::HWND hwnd) {
    EVInfo* info = GetEVInfo(hwnd);
    // Close runs for WM_CLOSE and again for WM_DESTROY, so the port is shut just when it is still
    // connected. The record is null if its creation failed.
    if (info != nullptr && info->fConnected) {
        DisconnectPort(hwnd);
    }
    win::PostQuitMessage(0);
}

} // namespace

win::LRESULT WNDPROC(win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    switch (message) {
    case win::WM_CREATE:
        // A failure here is reported but does not stop the window; the result of CreateEVInfo
        // alone answers WM_CREATE, where -1 makes the creation fail.
        if (!InitLogFiles(hwnd)) {
            win::MessageBox(hwnd, "File Initialization Failed\n\nReason Unknown.",
                            "File Creation - Initialization", kExclamation);
        }
        return CreateEVInfo(hwnd);
    case win::WM_CLOSE:
        Close(hwnd);
        return 0;
    case win::WM_DESTROY:
        // Close must precede DestroyEVInfo, since it reads the record to learn whether a port is
        // open.
        Close(hwnd);
        // The window goes, and its record with it.
        DestroyEVInfo(hwnd);
        return 0;
    case win::WM_SETFOCUS:
        ShowCommCaret(hwnd);
        return 0;
    case win::WM_KILLFOCUS:
        HideCommCaret(hwnd);
        return 0;
    case win::WM_PAINT:
        PaintPage(hwnd);
        return 0;
    case win::WM_COMMNOTIFY:
        // The notification is handled first, so that LineLost closes the port after the receive
        // handler has had its turn.
        OnCommNotify(hwnd, static_cast<int>(wParam), win::LOWORD(lParam), nCurrentPage);
        LineLost(hwnd);
        return 0;
    case win::WM_ENTERIDLE:
        // Sent while a dialog or menu runs its own modal loop. RunMessageLoop cannot reach its
        // flush then, and saved notifications would wait until the dialog closes.
        FlushCommNotify();
        return 0;
    case win::WM_COMMAND:
        return Command(hwnd, win::LOWORD(static_cast<win::LPARAM>(wParam)));
    default:
        return 0; // the default handling has nothing to add here
    }
}

win::BOOL RegisterEVWndClass(win::HINSTANCE instance) {
    win::WNDCLASS wc;
    wc.style = 0;
    wc.lpfnWndProc = WNDPROC;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 2;
    wc.hInstance = instance;
    wc.hIcon = IDI_EV_ICON;
    wc.hCursor = win::LoadCursor(nullptr, win::IDC_ARROW);
    // A system colour is given as its index plus one, so that index 0 is not taken for a missing
    // brush.
    wc.hbrBackground = win::COLOR_WINDOW + 1;
    wc.menuId = IDR_MAIN_MENU;
    wc.lpszClassName = kEVWndClass;
    return win::RegisterClass(wc);
}

win::HWND CreateMainWindow(win::HINSTANCE) {
    // Needs the class registered first. The size hardly matters, as EVMain shows the window
    // maximized.
    return win::CreateWindow(kEVWndClass, kEVCaption, win::WS_OVERLAPPEDWINDOW, 0, 0,
                             win::CW_USEDEFAULT, win::CW_USEDEFAULT, nullptr, 0);
}
