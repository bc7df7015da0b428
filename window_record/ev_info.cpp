/*
 * Ties a heap-allocated record to a window by keeping its pointer in window word 0, from creation
 * until destruction.
 */
#include "window_record/ev_info.h"

#include <new>

#include "platform/comm.h"
#include "platform/menu.h"
#include "platform/window.h"

std::int16_t nSampleInterval = 1;

int CreateEVInfo(win::HWND hwnd) {
    auto* info = new (std::nothrow) EVInfo{};
    if (info == nullptr) {
        return -1;
    }
    info->idComDev = 0;
    info->bPort = 1;
    info->fReviewing = 0;
    info->fConnected = 0;
    info->bByteSize = 8;
    info->bParity = win::NOPARITY;
    info->bStopBits = win::ONESTOPBIT;
    info->wBaudRate = win::CBR_9600;
    info->fCaret = 0;
    // 100 / 100 gives the interval of 1 set below, so every accepted frame is recorded; change
    // both together.
    info->wSampleRate = 100;
    nSampleInterval = 1;
    win::SetWindowWord(hwnd, 0, reinterpret_cast<std::uintptr_t>(info));

    win::HMENU menu = win::GetMenu(hwnd);
    win::EnableMenuItem(menu, IDM_DISCONNECT,
                        win::MF_BYCOMMAND | win::MF_DISABLED | win::MF_GRAYED);
    win::EnableMenuItem(menu, IDM_CONNECT, win::MF_BYCOMMAND | win::MF_ENABLED);
    return 1;
}

EVInfo* GetEVInfo(win::HWND hwnd) {
    return reinterpret_cast<EVInfo*>(win::GetWindowWord(hwnd, 0));
}

void DestroyEVInfo(win::HWND hwnd) {
    // Deleting nullptr does nothing, and clearing the word afterwards makes a repeated call
    // harmless.
    delete GetEVInfo(hwnd);
    win::SetWindowWord(hwnd, 0, 0);
}
