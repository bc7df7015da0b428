// Windows of the program: classes, procedures, window words, titles, properties.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/resource.h"
#include "platform/surface.h"
#include "platform/win_types.h"

namespace win {

struct Menu;
using HMENU = Menu*;

using HCURSOR = int;
using HICON = int;
using HBRUSH = int;

// Window styles and the default size.
constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);
// The background brush of the window colour (COLOR_WINDOW + 1).
constexpr int COLOR_WINDOW = 5;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;

struct WNDCLASS {
    UINT style = 0;
    WNDPROC_T lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;
    HINSTANCE hInstance = nullptr;
    HICON hIcon = 0;
    HCURSOR hCursor = 0;
    HBRUSH hbrBackground = 0;
    // The class menu: a menu resource of the module instance, loaded for each
    // window of the class before WM_CREATE (0: none).
    int menuId = 0;
    const char* lpszClassName = nullptr;
};

struct Window {
    std::string className;
    std::string title;
    WNDPROC_T wndProc = nullptr;
    HWND parent = nullptr;
    DWORD style = 0;
    RECT rect;      // as created (CW_USEDEFAULT kept)
    HICON icon = 0; // the class icon
    HCURSOR cursor = 0;
    HBRUSH background = 0;
    int showState = SW_HIDE;
    // Controls of a dialog: their id, kind, template and list.
    int controlId = 0;
    const DialogItemTemplate* item = nullptr;
    std::vector<std::string> listItems;
    int listSelection = -1;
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
// as lParam; a WM_CREATE answer of -1 frees it again and gives nullptr. The
// window starts hidden.
HWND CreateWindow(const char* className, const char* title, HWND parent = nullptr,
                  LPARAM createParam = 0);
HWND CreateWindow(const char* className, const char* title, DWORD style, int x, int y, int cx,
                  int cy, HWND parent, LPARAM createParam);
// Sends WM_DESTROY, destroys the window's children and frees it: its handle is
// no window any more.
BOOL DestroyWindow(HWND hwnd);
// Returns whether the window was visible before.
BOOL ShowWindow(HWND hwnd, int cmdShow);
// Gives the window the keyboard focus: WM_KILLFOCUS to the window that had it,
// then WM_SETFOCUS. Returns the window that had it.
HWND SetFocus(HWND hwnd);
// Every live window, in creation order (for hosts and tests).
std::vector<HWND> AllWindows();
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
