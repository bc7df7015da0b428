#include "platform/menu.h"

#include <memory>
#include <vector>

namespace win {

namespace {
std::vector<std::unique_ptr<Menu>>& Menus() {
    static std::vector<std::unique_ptr<Menu>> menus;
    return menus;
}
} // namespace

HMENU CreateMenu() {
    Menus().push_back(std::make_unique<Menu>());
    return Menus().back().get();
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
    if (!IsWindow(hwnd)) {
        return FALSE;
    }
    hwnd->menu = menu;
    return TRUE;
}

HMENU GetMenu(HWND hwnd) { return IsWindow(hwnd) ? hwnd->menu : nullptr; }

BOOL AppendMenuItem(HMENU menu, UINT id) {
    if (menu == nullptr) {
        return FALSE;
    }
    menu->items.emplace(id, MF_ENABLED);
    return TRUE;
}

int EnableMenuItem(HMENU menu, UINT id, UINT flags) {
    if (menu == nullptr) {
        return -1;
    }
    auto it = menu->items.find(id);
    if (it == menu->items.end()) {
        return -1;
    }
    const UINT mask = MF_GRAYED | MF_DISABLED;
    const int old = static_cast<int>(it->second & mask);
    it->second = (it->second & ~mask) | (flags & mask);
    return old;
}

int CheckMenuItem(HMENU menu, UINT id, UINT flags) {
    if (menu == nullptr) {
        return -1;
    }
    auto it = menu->items.find(id);
    if (it == menu->items.end()) {
        return -1;
    }
    const int old = static_cast<int>(it->second & MF_CHECKED);
    it->second = (it->second & ~MF_CHECKED) | (flags & MF_CHECKED);
    return old;
}

int GetMenuState(HMENU menu, UINT id, UINT) {
    if (menu == nullptr) {
        return -1;
    }
    auto it = menu->items.find(id);
    return it == menu->items.end() ? -1 : static_cast<int>(it->second);
}

} // namespace win
