/*
 * Runs the Settings dialog on the EVInfo passed at creation. InitSettings stores that pointer as a
 * window property, later messages fetch it from there, and WM_DESTROY removes it. Both lists are
 * filled in order from 1, so a list index is always one less than its value, and filling and
 * reading back depend on this. Choices go only into the record and nSampleInterval; an open port
 * is not touched.
 */
#include "serial/settings_dialog.h"

#include <cstdint>
#include <cstdio>

#include "platform/comm.h"
#include "platform/dialogs.h"
#include "platform/message_box.h"
#include "platform/resource.h"
#include "platform/window.h"
#include "resources/resources.h"
#include "window_record/ev_info.h"

namespace {

EVInfo* SettingsInfo(win::HWND hDlg) {
    return reinterpret_cast<EVInfo*>(win::GetProp(hDlg, kSettingsInfoAtom));
}

void AddEntry(win::HWND hDlg, int id, const char* text) {
    win::SendDlgItemMessage(hDlg, id, win::CB_ADDSTRING, 0, reinterpret_cast<win::LPARAM>(text));
}

win::BOOL InitSettings(win::HWND hDlg, win::LPARAM lParam) {
    win::SetProp(hDlg, kSettingsInfoAtom, static_cast<std::uintptr_t>(lParam));
    EVInfo* info = SettingsInfo(hDlg);
    if (info == nullptr) {
        // If the dialog stays up after this message, its lists are empty and OK or Default stores
        // nothing, since the pointer is still null.
        win::MessageBox(hDlg, "Unable to establish Settings npEVInfo at this time.", kEVCaption,
                        win::MB_OK | win::MB_ICONEXCLAMATION);
        return 0;
    }
    // GETMAXCOM gives the highest port id counted from 0, so 3 stands for COM4 and four entries
    // are added.
    const int ports = static_cast<int>(win::EscapeCommFunction(0, win::GETMAXCOM)) + 1;
    char prefix[10] = "";
    win::LoadString(win::GetModuleInstance(), IDS_COMM_PREFIX, prefix, sizeof prefix);
    char text[32];
    for (int n = 1; n <= ports; ++n) {
        std::snprintf(text, sizeof text, "%s%d", prefix, n);
        AddEntry(hDlg, IDC_SETTINGS_PORT, text);
    }
    win::SendDlgItemMessage(hDlg, IDC_SETTINGS_PORT, win::CB_SETCURSEL,
                            static_cast<win::WPARAM>(info->bPort - 1), 0);
    // The port cannot be switched while connected. A disabled list still reports its selection, so
    // OK stores the same number again.
    win::EnableWindow(win::GetDlgItem(hDlg, IDC_SETTINGS_PORT), info->fConnected ? 0 : 1);
    for (int rate = 1; rate <= 100; ++rate) {
        std::snprintf(text, sizeof text, "%d%%", rate);
        AddEntry(hDlg, IDC_SETTINGS_RATE, text);
    }
    win::SendDlgItemMessage(hDlg, IDC_SETTINGS_RATE, win::CB_SETCURSEL,
                            static_cast<win::WPARAM>(info->wSampleRate - 1), 0);
    return 1;
}

void TakeSelection(win::HWND hDlg, EVInfo& info) {
    const auto port = win::SendDlgItemMessage(hDlg, IDC_SETTINGS_PORT, win::CB_GETCURSEL, 0, 0);
    const auto rate = win::SendDlgItemMessage(hDlg, IDC_SETTINGS_RATE, win::CB_GETCURSEL, 0, 0);
    info.bPort = static_cast<std::uint8_t>(port + 1);
    // Index 24 is a rate of 25, which gives an interval of 4. The division rounds down: 30 gives
    // 3, and every rate above 50 gives 1.
    info.wSampleRate = static_cast<std::uint8_t>(rate + 1);
    // No rate chosen stores 0, which would divide by zero: record every frame.
    nSampleInterval = static_cast<std::int16_t>(info.wSampleRate != 0 ? 100 / info.wSampleRate : 1);
}

// The dialog has no controls for the line settings, so Default is the one choice here that changes
// them. The interval is set by hand to match the rate: 100 / 100 = 1.
void TakeDefaults(EVInfo& info) {
    info.bPort = 1;
    info.wBaudRate = win::CBR_9600;
    info.bByteSize = 8;
    info.bParity = win::NOPARITY;
    info.bStopBits = win::ONESTOPBIT;
    info.wSampleRate = 100;
    nSampleInterval = 1;
}

} // namespace

win::BOOL SETTINGSDLGPROC(win::HWND hDlg, win::UINT message, win::WPARAM wParam,
                          win::LPARAM lParam) {
    switch (message) {
    case win::WM_INITDIALOG:
        return InitSettings(hDlg, lParam);
    case win::WM_COMMAND: {
        EVInfo* info = SettingsInfo(hDlg);
        switch (win::LOWORD(static_cast<win::LPARAM>(wParam))) {
        case win::IDOK:
            if (info != nullptr) {
                TakeSelection(hDlg, *info);
            }
            break;
        case IDC_SETTINGS_DEFAULT:
            if (info != nullptr) {
                TakeDefaults(*info);
            }
            break;
        case win::IDCANCEL:
            break;
        // The combo boxes send their own notifications as WM_COMMAND too; they must not close the
        // dialog.
        default:
            return 0;
        }
        // OK, Default and Cancel all end with 1, so the result does not tell the caller which was
        // pressed.
        win::EndDialog(hDlg, 1);
        return 1;
    }
    case win::WM_DESTROY:
        win::RemoveProp(hDlg, kSettingsInfoAtom);
        return 0;
    default:
        return 0;
    }
}
