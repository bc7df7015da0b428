// Windows of the program: classes, procedures, window words, titles, properties.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/surface.h"
#include "platform/win_types.h"

namespace win {

struct Menu;
using HMENU = Menu*;

struct WNDCLASS {
    const char* lpszClassName = nullptr;
    WNDPROC_T lpfnWndProc = nullptr;
    int cbWndExtra = 0;
    // The class menu: a menu resource of the module instance, loaded for each
    // window of the class before WM_CREATE (0: none).
    int menuId = 0;
};

struct Window {
    std::string className;
    std::string title;
    WNDPROC_T wndProc = nullptr;
    HWND parent = nullptr;
    std::array<std::uintptr_t, 4> words{};
    std::map<int, std::uintptr_t> props;
    Surface surface;
    HMENU menu = nullptr;
    bool needsPaint = false;
    bool enabled = true;
    bool alive = true;
};

BOOL RegisterClass(const WNDCLASS& wc);
// Creates a window of a registered class and sends it WM_CREATE with createParam
// as lParam; a WM_CREATE answer of -1 destroys it again and gives nullptr.
HWND CreateWindow(const char* className, const char* title, HWND parent = nullptr,
                  LPARAM createParam = 0);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
HWND GetParent(HWND hwnd);

// Window words hold a pointer-sized value each (index 0 to 3).
std::uintptr_t SetWindowWord(HWND hwnd, int index, std::uintptr_t value);
std::uintptr_t GetWindowWord(HWND hwnd, int index);

BOOL SetWindowText(HWND hwnd, const char* text);
int GetWindowText(HWND hwnd, char* buffer, int size);

BOOL SetProp(HWND hwnd, int atom, std::uintptr_t value);
std::uintptr_t GetProp(HWND hwnd, int atom);
std::uintptr_t RemoveProp(HWND hwnd, int atom);

BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);

// The first live window with an invalid area, or nullptr (WM_PAINT comes from it).
HWND FindWindowToPaint();

// Drops every window, class and queued message: a fresh program (for tests).
void ResetWindows();

} // namespace win
