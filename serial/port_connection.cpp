/*
 * Opens, sets up and closes the port that the window's EVInfo names, and keeps the menu and caret
 * in step with it. The record's fConnected ties the parts together: the receive handler and both
 * caret functions act only while it is set. ConnectPort therefore sets it before it asks for
 * notifications, and DisconnectPort clears it only after the queue is read out and the caret is
 * gone.
 */
#include "serial/port_connection.h"

#include <cstdio>

#include "pages/page_dispatch.h"
#include "platform/caret.h"
#include "platform/comm.h"
#include "platform/menu.h"
#include "platform/resource.h"
#include "resources/resources.h"
#include "serial/frame_reader.h"
#include "serial/receive_handler.h"
#include "window_record/ev_info.h"

namespace {

// Holds the characters themselves, so a name can be returned by value without pointing into a
// finished function.
struct PortName {
    char text[16];
};

// "COM" from the string table and the record's port number.
PortName NameOfPort(const EVInfo& info) {
    char prefix[10] = "";
    win::LoadString(win::GetModuleInstance(), IDS_COMM_PREFIX, prefix, sizeof prefix);
    PortName name;
    // With the prefix "COM" and port 3 this gives "COM3".
    std::snprintf(name.text, sizeof name.text, "%s%d", prefix, info.bPort);
    return name;
}

} // namespace

int ConnectPort(win::HWND hwnd) {
    EVInfo* info = GetEVInfo(hwnd);
    if (info == nullptr) {
        return 0;
    }
    const win::HCURSOR previous = win::SetCursor(win::LoadCursor(nullptr, win::IDC_WAIT));

    const PortName port = NameOfPort(*info);
    const char* name = port.text;

    info->idComDev =
        static_cast<std::int16_t>(win::OpenComm(name, kInputQueueSize, kOutputQueueSize));
    // A negative id is OpenComm's error result, so there is nothing to close here.
    if (info->idComDev < 0) {
        win::SetCursor(previous);
        return 0;
    }
    // From here the device is open, so a failure has to close it again before returning.
    if (!ApplyCommSettings(hwnd)) {
        info->fConnected = 0;
        win::CloseComm(info->idComDev);
        win::SetCursor(previous);
        return 0;
    }
    // Must come before notifications are enabled: bytes left from an earlier connection would
    // otherwise be joined to the new stream.
    ResetFrameAssembly(hwnd);
    info->fConnected = 1;
    win::SetCommEventMask(info->idComDev, win::EV_RXCHAR);
    // The last argument, -1, turns off the notice for the transmit queue.
    win::EnableCommNotification(info->idComDev, hwnd, kReceiveTrigger, -1);

    ShowCommCaret(hwnd);

    win::HMENU menu = win::GetMenu(hwnd);
    win::EnableMenuItem(menu, IDM_DISCONNECT, win::MF_BYCOMMAND | win::MF_ENABLED);
    win::EnableMenuItem(menu, IDM_CONNECT, win::MF_BYCOMMAND | win::MF_DISABLED | win::MF_GRAYED);
    win::SetCursor(previous);
    return 1;
}

std::string PortOpenFailure(win::HWND hwnd) {
    const EVInfo* info = GetEVInfo(hwnd);
    return info == nullptr ? std::string() : win::CommOpenFailure(NameOfPort(*info).text);
}

int ApplyCommSettings(win::HWND hwnd) {
    EVInfo* info = GetEVInfo(hwnd);
    if (info == nullptr) {
        return 0;
    }
    win::DCB dcb;
    // Reading the driver's state first keeps the fields not set below. It also ties the block to
    // its device, since SetCommState is given no id.
    if (win::GetCommState(info->idComDev, &dcb) < 0) {
        return 0;
    }
    dcb.BaudRate = info->wBaudRate;
    dcb.ByteSize = info->bByteSize;
    dcb.Parity = info->bParity;
    dcb.StopBits = info->bStopBits;
    dcb.fBinary = true;
    dcb.fRtsDisable = true;
    dcb.fParity = true;
    return win::SetCommState(&dcb) >= 0 ? 1 : 0;
}

int DisconnectPort(win::HWND hwnd) {
    EVInfo* info = GetEVInfo(hwnd);
    if (info == nullptr) {
        return 0;
    }
    // The whole frames that arrived before the stop are shown and recorded,
    // not lost with the queue.
    ReadOutQueuedFrames(hwnd, nCurrentPage);
    win::EnableCommNotification(info->idComDev, nullptr, -1, -1);
    // Has to run while fConnected is still set, or it would leave the caret in place.
    HideCommCaret(hwnd);
    win::CloseComm(info->idComDev);
    info->fConnected = 0;

    win::HMENU menu = win::GetMenu(hwnd);
    win::EnableMenuItem(menu, IDM_DISCONNECT,
                        win::MF_BYCOMMAND | win::MF_DISABLED | win::MF_GRAYED);
    win::EnableMenuItem(menu, IDM_CONNECT, win::MF_BYCOMMAND | win::MF_ENABLED);
    return 1;
}

int ShowCommCaret(win::HWND hwnd) {
    EVInfo* info = GetEVInfo(hwnd);
    if (info == nullptr) {
        return 0;
    }
    // fCaret prevents a second caret when this is called again during one connection.
    if (info->fConnected && info->fCaret != 1) {
        win::CreateCaret(hwnd, 0, 0, 0);
        win::ShowCaret(hwnd);
        info->fCaret = 1;
    }
    return 1;
}

int HideCommCaret(win::HWND hwnd) {
    EVInfo* info = GetEVInfo(hwnd);
    if (info == nullptr) {
        return 0;
    }
    if (info->fConnected && info->fCaret) {
        win::HideCaret(hwnd);
        win::DestroyCaret();
        info->fCaret = 0;
    }
    return 1;
}
