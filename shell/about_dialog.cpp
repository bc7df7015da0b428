/*
 * Fills in the About box once when it opens and redraws its two pictures at each WM_PAINT.
 * Version, memory and resource figures go through FormatControl, which uses the text already in
 * the control as a printf format. The dialog template and the arguments given here must therefore
 * change together.
 */
#include "shell/about_dialog.h"

#include <cstdio>

#include "platform/dialogs.h"
#include "platform/gdi.h"
#include "platform/message_box.h"
#include "platform/resource.h"
#include "platform/system_info.h"
#include "platform/window.h"
#include "resources/resources.h"

namespace {

// Eighty characters and the terminator; longer text is cut.
constexpr int kTextSize = 81;

// The control's own text is the format its value is written with.
template <typename... Values> void FormatControl(win::HWND hDlg, int id, Values... values) {
    char format[kTextSize];
    char text[kTextSize];
    // Works once per control: the result replaces the format, so a second call would find no
    // specifiers to fill.
    win::GetDlgItemText(hDlg, id, format, kTextSize);
    std::snprintf(text, kTextSize, format, values...);
    win::SetDlgItemText(hDlg, id, text);
}

// The first match wins, so enhanced is reported ahead of standard, and standard ahead of WLO.
win::UINT ModeString(win::DWORD flags) {
    if (flags & win::WF_ENHANCED) {
        return IDS_ENHANCED_MODE;
    }
    if (flags & win::WF_STANDARD) {
        return IDS_STANDARD_MODE;
    }
    if (flags & win::WF_WLO) {
        return IDS_WLO_MODE;
    }
    return IDS_UNDEFINED_MODE;
}

void InitAbout(win::HWND hDlg) {
    win::ShowWindow(win::GetDlgItem(hDlg, IDC_ABOUT_ICON), win::SW_HIDE);
    FormatControl(hDlg, IDC_ABOUT_VERSION, int{kProgramVersion[0]}, int{kProgramVersion[1]},
                  int{kProgramVersion[2]}, int{kProgramVersion[3]}, kBuildDate[0], kBuildDate[1],
                  kBuildDate[2]);
    // Starts empty so that the control gets a valid string even if nothing is loaded.
    char mode[kTextSize] = "";
    win::LoadString(win::GetModuleInstance(), ModeString(win::GetWinFlags()), mode, kTextSize);
    win::SetDlgItemText(hDlg, IDC_ABOUT_MODE, mode);
    // "%lu": unsigned long is 64 bits here, so a large memory is not cut short.
    const auto freeKb = static_cast<unsigned long>(win::GetFreeSpace(0) / 1024);
    // Free memory in kilobytes: 8,388,608 bytes are shown as 8192.
    FormatControl(hDlg, IDC_ABOUT_MEMORY, freeKb);
    FormatControl(hDlg, IDC_ABOUT_RESOURCES,
                  static_cast<int>(win::GetFreeSystemResources(win::GFSR_SYSTEMRESOURCES)));
}

struct Picture {
    int id;
    int x, y, width, height;
};
// Places are in client coordinates. BitBlt does not scale, so width and height must match the
// bitmap, or it is cut off.
constexpr Picture kPictures[] = {
    {IDB_TITLE_PICTURE, 200, 4, 52, 26},
    {IDB_ABOUT_PICTURE, 10, 3, 114, 115},
};

void PaintAbout(win::HWND hDlg) {
    win::PAINTSTRUCT ps;
    // BeginPaint and EndPaint must stay paired even when no memory context can be made, or the
    // window keeps asking to be painted.
    win::HDC hdc = win::BeginPaint(hDlg, &ps);
    win::HDC memory = win::CreateCompatibleDC(hdc);
    if (memory != nullptr) {
        for (const Picture& p : kPictures) {
            win::HBITMAP bitmap = win::LoadBitmap(win::GetModuleInstance(), p.id);
            win::HGDIOBJ old = win::SelectObject(memory, bitmap);
            win::BitBlt(hdc, p.x, p.y, p.width, p.height, memory, 0, 0, win::SRCCOPY);
            // The old bitmap goes back first, because one still selected into a context cannot be
            // deleted. Each paint loads and frees its own bitmaps, so none outlive it.
            win::SelectObject(memory, old);
            win::DeleteObject(bitmap);
        }
        win::DeleteDC(memory);
    }
    win::EndPaint(hDlg, &ps);
}

} // namespace

win::BOOL ABOUTDLGPROC(win::HWND hDlg, win::UINT message, win::WPARAM wParam, win::LPARAM) {
    switch (message) {
    case win::WM_INITDIALOG:
        InitAbout(hDlg);
        return 1;
    case win::WM_PAINT:
        PaintAbout(hDlg);
        return 0;
    case win::WM_COMMAND:
        switch (win::LOWORD(static_cast<win::LPARAM>(wParam))) {
        case win::IDOK:
        // Esc and the window's Close command arrive under this id as well.
        case win::IDCANCEL:
            win::EndDialog(hDlg, 1);
            return 1;
        default:
            return 0;
        }
    default:
        return 0;
    }
}
