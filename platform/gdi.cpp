#include "platform/gdi.h"

#include <string_view>

#include "platform/host.h"
#include "platform/messages.h"
#include "platform/window.h"

namespace win {

namespace {

HDC NewDC(HWND hwnd) {
    return new DeviceContext{hwnd, Font::System, {}};
}

HGDIOBJ FontObject(Font f) {
    return f == Font::Fixed ? SYSTEM_FIXED_FONT : SYSTEM_FONT;
}

} // namespace

HDC GetDC(HWND hwnd) {
    if (!IsWindow(hwnd) || !CurrentHost().DeviceContextAvailable(hwnd)) {
        return nullptr;
    }
    return NewDC(hwnd);
}

int ReleaseDC(HWND, HDC hdc) {
    delete hdc;
    return hdc != nullptr ? 1 : 0;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    if (!IsWindow(hwnd)) {
        return nullptr;
    }
    hwnd->needsPaint = false;
    HDC hdc = CurrentHost().DeviceContextAvailable(hwnd) ? NewDC(hwnd) : nullptr;
    if (ps != nullptr) {
        ps->hdc = hdc;
        ps->fErase = FALSE;
        ps->rcPaint = {0, 0, 640, 480};
    }
    return hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* ps) {
    if (ps != nullptr) {
        delete ps->hdc;
    }
    return TRUE;
}

HGDIOBJ GetStockObject(int object) {
    return (object == SYSTEM_FONT || object == SYSTEM_FIXED_FONT) ? object : 0;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    if (hdc == nullptr || (object != SYSTEM_FONT && object != SYSTEM_FIXED_FONT)) {
        return 0;
    }
    const HGDIOBJ old = FontObject(hdc->font);
    hdc->font = object == SYSTEM_FIXED_FONT ? Font::Fixed : Font::System;
    return old;
}

BOOL TextOut(HDC hdc, int x, int y, const char* text, int length) {
    if (hdc == nullptr || !IsWindow(hdc->hwnd) || text == nullptr || length < 0) {
        return FALSE;
    }
    hdc->hwnd->surface.Text(x, y, hdc->font,
                            std::string_view(text, static_cast<std::size_t>(length)));
    CurrentHost().WindowChanged(hdc->hwnd, WindowChange::Surface);
    return TRUE;
}

DWORD MoveTo(HDC hdc, int x, int y) {
    if (hdc == nullptr) {
        return 0;
    }
    const POINT old = hdc->position;
    hdc->position = {x, y};
    return static_cast<DWORD>((static_cast<WORD>(old.y) << 16) | static_cast<WORD>(old.x));
}

BOOL LineTo(HDC hdc, int x, int y) {
    if (hdc == nullptr || !IsWindow(hdc->hwnd)) {
        return FALSE;
    }
    hdc->hwnd->surface.Line(hdc->position.x, hdc->position.y, x, y);
    hdc->position = {x, y};
    CurrentHost().WindowChanged(hdc->hwnd, WindowChange::Surface);
    return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL erase) {
    if (!IsWindow(hwnd)) {
        return FALSE;
    }
    if (erase) {
        hwnd->surface.Erase();
        CurrentHost().WindowChanged(hwnd, WindowChange::Surface);
    }
    hwnd->needsPaint = true;
    return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) {
        return FALSE;
    }
    if (hwnd->needsPaint) {
        MSG paint{hwnd, WM_PAINT, 0, 0, GetTickCount(), {}};
        DispatchMessage(&paint);
    }
    return TRUE;
}

} // namespace win
