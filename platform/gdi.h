// Device contexts. Everything drawn lands on the window's persistent surface:
// text is opaque and stays until an erasing invalidation.
#pragma once

#include "platform/resource.h"
#include "platform/surface.h"
#include "platform/win_types.h"

namespace win {

using HGDIOBJ = int;

// Stock objects: the proportional system font (a device context's default) and
// the fixed-pitch system font, which advances exactly 8 pixels per character.
constexpr int SYSTEM_FONT = 13;
constexpr int SYSTEM_FIXED_FONT = 16;

struct DeviceContext {
    HWND hwnd = nullptr; // nullptr: a memory device context
    Font font = Font::System;
    POINT position;
    HGDIOBJ bitmap = 0; // selected into a memory device context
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
// Selects a stock font, or a bitmap into a memory device context; returns the
// object of that kind selected before, or 0 for an unknown object.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);

using HBITMAP = HGDIOBJ;
// Bitmap `id` of the instance, or 0 when there is none.
HBITMAP LoadBitmap(HINSTANCE instance, int id);
BOOL DeleteObject(HGDIOBJ object);
// A memory device context for bitmaps; nullptr when none can be made.
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
constexpr DWORD SRCCOPY = 0x00CC0020;
// Copies (xSrc, ySrc, width, height) of the bitmap selected into src to (x, y)
// of dest's window surface.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop);

BOOL TextOut(HDC hdc, int x, int y, const char* text, int length);
// ETO_OPAQUE clears `rect` before the text is drawn, ETO_CLIPPED keeps the
// text inside it; with both the text owns the rectangle. Without a rectangle
// (or without either option) it is TextOut. Character spacing is the font's.
constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;
BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, const char* text,
                UINT length, const int* dx);
DWORD MoveTo(HDC hdc, int x, int y);
BOOL LineTo(HDC hdc, int x, int y);

// Marks the whole client area invalid so that WM_PAINT follows; with erase set
// the surface is cleared first.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
// Sends WM_PAINT at once when the window is invalid.
BOOL UpdateWindow(HWND hwnd);

} // namespace win
