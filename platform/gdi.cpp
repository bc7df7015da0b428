/*
 * Hands out device contexts and turns text, line and bitmap calls into operations on the surface
 * of the context's window. A context is a heap object that the caller holds until ReleaseDC,
 * EndPaint or DeleteDC frees it; one with a null window is a memory context, used as the source of
 * BitBlt. After drawing, the host is told that the surface changed. Invalidation sets a flag on
 * the window, UpdateWindow sends WM_PAINT while the flag is set, and BeginPaint clears it.
 */
#include "platform/gdi.h"

#include <map>
#include <string_view>

#include "platform/host.h"
#include "platform/messages.h"
#include "platform/window.h"

namespace win {

namespace {

HDC NewDC(HWND hwnd) {
    return new DeviceContext{hwnd, Font::System, {}, 0};
}

// Loaded bitmaps by handle; the stock one stands in a fresh memory context.
constexpr HGDIOBJ kStockBitmap = 0x0FFF;
std::map<HGDIOBJ, const BitmapResource*>& Bitmaps() {
    static std::map<HGDIOBJ, const BitmapResource*> bitmaps;
    return bitmaps;
}
// Starts just above kStockBitmap and counts up, so a deleted bitmap's handle is not given out
// again and none equals the stock one.
HGDIOBJ nextBitmap = 0x1000;

bool IsBitmap(HGDIOBJ object) {
    return object == kStockBitmap || Bitmaps().count(object) != 0;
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
    // Cleared before the context is tried, so a window that gets no context still counts as
    // painted and UpdateWindow does not send WM_PAINT for it again.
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

HBITMAP LoadBitmap(HINSTANCE instance, int id) {
    const BitmapResource* bitmap = FindBitmap(instance, id);
    if (bitmap == nullptr) {
        return 0;
    }
    const HGDIOBJ handle = nextBitmap++;
    Bitmaps()[handle] = bitmap;
    return handle;
}

BOOL DeleteObject(HGDIOBJ object) {
    // Fonts and the stock bitmap are not in the table, so they give FALSE and stay usable.
    return Bitmaps().erase(object) != 0 ? TRUE : FALSE;
}

HDC CreateCompatibleDC(HDC) {
    return new DeviceContext{nullptr, Font::System, {}, kStockBitmap};
}

BOOL DeleteDC(HDC hdc) {
    // Frees memory contexts only; one that belongs to a window goes back through ReleaseDC or
    // EndPaint.
    if (hdc == nullptr || hdc->hwnd != nullptr) {
        return FALSE;
    }
    delete hdc;
    return TRUE;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD) {
    if (dest == nullptr || !IsWindow(dest->hwnd) || src == nullptr) {
        return FALSE;
    }
    // The stock bitmap has no table entry, so a memory context with no loaded bitmap selected
    // copies nothing and gives FALSE.
    auto it = Bitmaps().find(src->bitmap);
    if (it == Bitmaps().end()) {
        return FALSE;
    }
    dest->hwnd->surface.Bitmap(x, y, width, height, it->second, xSrc, ySrc);
    CurrentHost().WindowChanged(dest->hwnd, WindowChange::Surface);
    return TRUE;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    // Bitmaps go only into memory contexts. The first selection returns the stock bitmap, which is
    // accepted back here, so the usual select and restore pair works.
    if (hdc != nullptr && hdc->hwnd == nullptr && IsBitmap(object)) {
        const HGDIOBJ old = hdc->bitmap;
        hdc->bitmap = object;
        return old;
    }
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

BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, const char* text,
                UINT length, const int*) {
    if (rect == nullptr || (options & (ETO_OPAQUE | ETO_CLIPPED)) != (ETO_OPAQUE | ETO_CLIPPED)) {
        return TextOut(hdc, x, y, text, static_cast<int>(length));
    }
    if (hdc == nullptr || !IsWindow(hdc->hwnd) || text == nullptr) {
        return FALSE;
    }
    hdc->hwnd->surface.FieldText(x, y, hdc->font, std::string_view(text, length), rect->left,
                                 rect->top, rect->right, rect->bottom);
    CurrentHost().WindowChanged(hdc->hwnd, WindowChange::Surface);
    return TRUE;
}

DWORD MoveTo(HDC hdc, int x, int y) {
    if (hdc == nullptr) {
        return 0;
    }
    const POINT old = hdc->position;
    hdc->position = {x, y};
    // The old position is packed with y in the high word and x in the low one: from (3, 5) the
    // result is 0x00050003.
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
        // The surface is cleared right here and not in BeginPaint, which is why that reports
        // fErase as FALSE.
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
