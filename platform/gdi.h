// Device contexts. Everything drawn lands on the window's persistent surface:
// text is opaque and stays until an erasing invalidation.
#pragma once

#include "platform/surface.h"
#include "platform/win_types.h"

namespace win {

using HGDIOBJ = int;

// Stock objects: the proportional system font (a device context's default) and
// the fixed-pitch system font, which advances exactly 8 pixels per character.
constexpr int SYSTEM_FONT = 13;
constexpr int SYSTEM_FIXED_FONT = 16;

struct DeviceContext {
    HWND hwnd = nullptr;
    Font font = Font::System;
    POINT position;
};

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = FALSE;
    RECT rcPaint;
};

// Returns nullptr when the host can give the window no device context.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
// Validates the window; gives nullptr when the host has no device context for it.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);

HGDIOBJ GetStockObject(int object);
// Selects a stock font; returns the one selected before, or 0 for an unknown object.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);

BOOL TextOut(HDC hdc, int x, int y, const char* text, int length);
DWORD MoveTo(HDC hdc, int x, int y);
BOOL LineTo(HDC hdc, int x, int y);

// Marks the whole client area invalid so that WM_PAINT follows; with erase set
// the surface is cleared first.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
// Sends WM_PAINT at once when the window is invalid.
BOOL UpdateWindow(HWND hwnd);

} // namespace win
