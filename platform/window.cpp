/*
 * Keeps the registered classes, the live windows and the focus in one registry, and runs each
 * window's life from creation to release. A class must be registered before CreateWindow can find
 * it. Window procedures are called synchronously through SendMessage and may call back into these
 * functions, so handles are checked with IsWindow and state is set before messages go out. The
 * host is told of changes as they happen, and the message layer can ask FindWindowToPaint which
 * window is due.
 */
#include "platform/window.h"

#include <cstring>
#include <vector>

#include "platform/host.h"
#include "platform/menu.h"
#include "platform/messages.h"
#include "platform/resource.h"

namespace win {

namespace {

// Sole owner of the windows; an HWND elsewhere is a plain pointer that goes stale once its entry
// is removed.
struct WindowRegistry {
    std::map<std::string, WNDCLASS> classes;
    // Live windows only: a destroyed window is freed, and its handle is
    // recognised as stale because it is no longer listed here.
    std::vector<std::unique_ptr<Window>> windows;
    HWND focus = nullptr;
};

WindowRegistry& Registry() {
    // Built on first use, so it is ready even for calls made during static initialisation.
    static WindowRegistry registry;
    return registry;
}

} // namespace

BOOL RegisterClass(const WNDCLASS& wc) {
    if (wc.lpszClassName == nullptr || wc.lpfnWndProc == nullptr) {
        return FALSE;
    }
    // emplace does not replace: registering a name twice returns FALSE and keeps the first class.
    auto [it, inserted] = Registry().classes.emplace(wc.lpszClassName, wc);
    return inserted ? TRUE : FALSE;
}

namespace {

// Clears the focus without sending WM_KILLFOCUS, then frees the Window. The handle must not be
// dereferenced afterwards.
void Free(HWND hwnd) {
    auto& reg = Registry();
    if (reg.focus == hwnd) {
        reg.focus = nullptr;
    }
    std::erase_if(reg.windows,
                  [hwnd](const std::unique_ptr<Window>& w) { return w.get() == hwnd; });
}

} // namespace

HWND CreateWindow(const char* className, const char* title, HWND parent, LPARAM createParam) {
    return CreateWindow(className, title, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, parent, createParam);
}

HWND CreateWindow(const char* className, const char* title, DWORD style, int x, int y, int cx,
                  int cy, HWND parent, LPARAM createParam) {
    auto& reg = Registry();
    auto cls = reg.classes.find(className ? className : "");
    if (cls == reg.classes.end()) {
        return nullptr;
    }
    auto window = std::make_unique<Window>();
    window->className = cls->first;
    window->title = title ? title : "";
    window->wndProc = cls->second.lpfnWndProc;
    window->parent = parent;
    window->style = style;
    window->rect = {x, y, cx, cy};
    window->icon = cls->second.hIcon;
    window->cursor = cls->second.hCursor;
    window->background = cls->second.hbrBackground;
    // A new window's client area is invalid: its first WM_PAINT comes once
    // the queue is empty (or at UpdateWindow).
    window->needsPaint = true;
    // The Window lives on the heap, so this pointer stays valid when the vector grows and moves
    // its entries.
    HWND hwnd = window.get();
    // Registered before the menu, the host and WM_CREATE see it, since a handler using the handle
    // needs IsWindow to accept it.
    reg.windows.push_back(std::move(window));
    if (cls->second.menuId != 0) {
        // A class without an instance takes its menu from the running program's module.
        HINSTANCE instance =
            cls->second.hInstance != nullptr ? cls->second.hInstance : GetModuleInstance();
        SetMenu(hwnd, LoadMenu(instance, cls->second.menuId));
    }
    CurrentHost().WindowChanged(hwnd, WindowChange::Created);
    // The handler can refuse the window with -1. The host then hears Destroyed to match Created,
    // and the window is freed without a WM_DESTROY.
    if (SendMessage(hwnd, WM_CREATE, 0, createParam) == -1) {
        CurrentHost().WindowChanged(hwnd, WindowChange::Destroyed);
        Free(hwnd);
        return nullptr;
    }
    return hwnd;
}

BOOL IsWindow(HWND hwnd) {
    if (hwnd == nullptr) {
        return FALSE;
    }
    // Compares addresses and never reads through hwnd, so a stale handle can be asked about.
    for (const auto& w : Registry().windows) {
        if (w.get() == hwnd) {
            return TRUE;
        }
    }
    return FALSE;
}

BOOL DestroyWindow(HWND hwnd) {
    if (!IsWindow(hwnd) || !hwnd->alive) {
        return FALSE;
    }
    hwnd->alive = false; // a second DestroyWindow from WM_DESTROY does nothing
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    // Children are collected first because each DestroyWindow removes entries from the registry's
    // vector, which would break a loop over it. A child that went away in the meantime fails
    // IsWindow and is passed over.
    std::vector<HWND> children;
    for (const auto& w : Registry().windows) {
        if (w->parent == hwnd) {
            children.push_back(w.get());
        }
    }
    for (HWND child : children) {
        DestroyWindow(child);
    }
    // The host hears of it while the Window still exists; the parent goes last, after its
    // children.
    CurrentHost().WindowChanged(hwnd, WindowChange::Destroyed);
    Free(hwnd);
    return TRUE;
}

BOOL ShowWindow(HWND hwnd, int cmdShow) {
    if (!IsWindow(hwnd)) {
        return FALSE;
    }
    const BOOL wasVisible = hwnd->showState != SW_HIDE ? TRUE : FALSE;
    // SW_SHOW is stored as SW_SHOWNORMAL; other commands are kept as given. The result tells
    // whether the window was visible before, not whether the call worked.
    hwnd->showState = cmdShow == SW_SHOW ? SW_SHOWNORMAL : cmdShow;
    CurrentHost().WindowChanged(hwnd, WindowChange::Shown);
    // A top-level window shown with nothing else focused becomes the active one.
    if (hwnd->parent == nullptr && cmdShow != SW_HIDE && cmdShow != SW_SHOWMINIMIZED &&
        cmdShow != SW_MINIMIZE && Registry().focus == nullptr) {
        SetFocus(hwnd);
    }
    return wasVisible;
}

HWND SetFocus(HWND hwnd) {
    auto& reg = Registry();
    HWND old = reg.focus;
    // Setting the same focus again sends no messages, and a stale handle leaves the focus alone.
    // Null is accepted and takes the focus from every window.
    if (hwnd == old || (hwnd != nullptr && !IsWindow(hwnd))) {
        return old;
    }
    // Stored before the messages go out, so a handler that calls SetFocus itself starts from the
    // new state.
    reg.focus = hwnd;
    if (IsWindow(old)) {
        SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    }
    // Checked again, since the WM_KILLFOCUS handler may have destroyed this window.
    if (IsWindow(hwnd)) {
        SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    }
    return old;
}

// A copy of the handles in creation order, so the caller may create or destroy windows while
// walking it; a handle in it can go stale on the way.
std::vector<HWND> AllWindows() {
    std::vector<HWND> out;
    for (const auto& w : Registry().windows) {
        out.push_back(w.get());
    }
    return out;
}

HWND GetParent(HWND hwnd) {
    return IsWindow(hwnd) ? hwnd->parent : nullptr;
}

std::uintptr_t SetWindowWord(HWND hwnd, int index, std::uintptr_t value) {
    // The index counts whole slots, not bytes. Out of range gives 0, the same as a slot that holds
    // 0.
    if (!IsWindow(hwnd) || index < 0 || index >= static_cast<int>(hwnd->words.size())) {
        return 0;
    }
    const std::uintptr_t old = hwnd->words[index];
    hwnd->words[index] = value;
    return old;
}

std::uintptr_t GetWindowWord(HWND hwnd, int index) {
    if (!IsWindow(hwnd) || index < 0 || index >= static_cast<int>(hwnd->words.size())) {
        return 0;
    }
    return hwnd->words[index];
}

BOOL SetWindowText(HWND hwnd, const char* text) {
    if (!IsWindow(hwnd)) {
        return FALSE;
    }
    hwnd->title = text ? text : "";
    // A child window with an item reports a text change; any other window reports a new title.
    CurrentHost().WindowChanged(hwnd, hwnd->parent != nullptr && hwnd->item != nullptr
                                          ? WindowChange::Text
                                          : WindowChange::Title);
    return TRUE;
}

int GetWindowText(HWND hwnd, char* buffer, int size) {
    if (!IsWindow(hwnd) || buffer == nullptr || size <= 0) {
        return 0;
    }
    // A title of 10 characters and size 8 give n = 7, leaving the last byte for the NUL.
    const int n = static_cast<int>(std::min<std::size_t>(hwnd->title.size(), size - 1));
    std::memcpy(buffer, hwnd->title.data(), n);
    buffer[n] = '\0';
    return n;
}

BOOL SetProp(HWND hwnd, int atom, std::uintptr_t value) {
    if (!IsWindow(hwnd)) {
        return FALSE;
    }
    hwnd->props[atom] = value;
    return TRUE;
}

std::uintptr_t GetProp(HWND hwnd, int atom) {
    if (!IsWindow(hwnd)) {
        return 0;
    }
    auto it = hwnd->props.find(atom);
    // A property that was never set and one set to 0 look the same to the caller.
    return it == hwnd->props.end() ? 0 : it->second;
}

std::uintptr_t RemoveProp(HWND hwnd, int atom) {
    if (!IsWindow(hwnd)) {
        return 0;
    }
    auto it = hwnd->props.find(atom);
    if (it == hwnd->props.end()) {
        return 0;
    }
    const std::uintptr_t value = it->second;
    hwnd->props.erase(it);
    return value;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    if (!IsWindow(hwnd)) {
        return FALSE;
    }
    const bool wasDisabled = !hwnd->enabled;
    hwnd->enabled = enable != FALSE;
    // Equal means the state changed: a window that was disabled (true) is now enabled (true), or
    // the reverse. Repeating the current state does not bother the host.
    if (wasDisabled == hwnd->enabled) {
        CurrentHost().WindowChanged(hwnd, WindowChange::Enabled);
    }
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    return IsWindow(hwnd) && hwnd->enabled ? TRUE : FALSE;
}

// The oldest window due comes first. Its needsPaint flag is not cleared here, so the same window
// is returned until something else clears it.
HWND FindWindowToPaint() {
    for (const auto& w : Registry().windows) {
        if (w->alive && w->needsPaint) {
            return w.get();
        }
    }
    return nullptr;
}

// Drops everything at once: no WM_DESTROY is sent and the host is not told. The focus must be
// cleared as well, or it would point to a freed window.
void ResetWindows() {
    ResetMessageQueue();
    Registry().windows.clear();
    Registry().classes.clear();
    Registry().focus = nullptr;
    ResetMenus();
}

} // namespace win
