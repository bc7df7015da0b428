#include "platform/window.h"

#include <cstring>
#include <vector>

#include "platform/menu.h"
#include "platform/messages.h"
#include "platform/resource.h"

namespace win {

namespace {

struct WindowRegistry {
    std::map<std::string, WNDCLASS> classes;
    // Windows are kept until reset so that a stale handle is recognised, not followed.
    std::vector<std::unique_ptr<Window>> windows;
};

WindowRegistry& Registry() {
    static WindowRegistry registry;
    return registry;
}

} // namespace

BOOL RegisterClass(const WNDCLASS& wc) {
    if (wc.lpszClassName == nullptr || wc.lpfnWndProc == nullptr) {
        return FALSE;
    }
    auto [it, inserted] = Registry().classes.emplace(wc.lpszClassName, wc);
    return inserted ? TRUE : FALSE;
}

HWND CreateWindow(const char* className, const char* title, HWND parent, LPARAM createParam) {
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
    if (cls->second.menuId != 0) {
        window->menu = LoadMenu(GetModuleInstance(), cls->second.menuId);
    }
    HWND hwnd = window.get();
    reg.windows.push_back(std::move(window));
    if (SendMessage(hwnd, WM_CREATE, 0, createParam) == -1) {
        hwnd->alive = false;
        return nullptr;
    }
    return hwnd;
}

BOOL IsWindow(HWND hwnd) {
    if (hwnd == nullptr) {
        return FALSE;
    }
    for (const auto& w : Registry().windows) {
        if (w.get() == hwnd) {
            return w->alive ? TRUE : FALSE;
        }
    }
    return FALSE;
}

BOOL DestroyWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) {
        return FALSE;
    }
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    hwnd->alive = false;
    return TRUE;
}

HWND GetParent(HWND hwnd) {
    return IsWindow(hwnd) ? hwnd->parent : nullptr;
}

std::uintptr_t SetWindowWord(HWND hwnd, int index, std::uintptr_t value) {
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
    return TRUE;
}

int GetWindowText(HWND hwnd, char* buffer, int size) {
    if (!IsWindow(hwnd) || buffer == nullptr || size <= 0) {
        return 0;
    }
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
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    return IsWindow(hwnd) && hwnd->enabled ? TRUE : FALSE;
}

HWND FindWindowToPaint() {
    for (const auto& w : Registry().windows) {
        if (w->alive && w->needsPaint) {
            return w.get();
        }
    }
    return nullptr;
}

void ResetWindows() {
    ResetMessageQueue();
    Registry().windows.clear();
    Registry().classes.clear();
    ResetMenus();
}

} // namespace win
