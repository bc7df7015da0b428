// Basic types and message numbers of the program's platform layer.
#pragma once

#include <cstdint>

namespace win {

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// Only declared here, so code that just passes handles around need not include the full
// definition.
struct Window;
using HWND = Window*;
struct DeviceContext;
using HDC = DeviceContext*;

using WNDPROC_T = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct POINT {
    int x = 0;
    int y = 0;
};

struct RECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// A default message is WM_NULL for no window.
struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt;
};

// LOWORD(0x00050003) is 3 and HIWORD of it is 5. The unsigned cast makes a negative value split by
// its bits: LOWORD(-1) is 0xFFFF.
constexpr WORD LOWORD(LPARAM v) {
    return static_cast<WORD>(static_cast<std::uintptr_t>(v) & 0xFFFF);
}
constexpr WORD HIWORD(LPARAM v) {
    // The mask leaves out bits 32 and up where LPARAM is 64 bits wide.
    return static_cast<WORD>((static_cast<std::uintptr_t>(v) >> 16) & 0xFFFF);
}

// Message numbers. Only those the program handles exist.
constexpr UINT WM_NULL = 0x0000;
// Returning -1 from this makes CreateWindow give up the window and return null.
constexpr UINT WM_CREATE = 0x0001;
// Sent while the window and its children are still registered, so their handles work in the
// handler.
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
// wParam holds the window that lost the focus; for WM_KILLFOCUS it holds the one gaining it.
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_ENTERIDLE = 0x0121;
constexpr UINT WM_COMMNOTIFY = 0x0044;
// Numbers from here up are for the program's own messages.
constexpr UINT WM_USER = 0x0400;

} // namespace win
