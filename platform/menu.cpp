/*
 * Keeps menus as a tree of entries and popups, with the state bits of plain items in a map beside
 * them. CreateMenu makes a menu, AppendMenu fills it and SetMenu ties it and its popups to a
 * window. Calls that take a command id first search the tree for the menu holding it, then read or
 * change that menu's state, and changes are reported to the host through the tied window.
 */
#include "platform/menu.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/host.h"

namespace win {

namespace {
std::vector<std::unique_ptr<Menu>>& Menus() {
    static std::vector<std::unique_ptr<Menu>> menus;
    return menus;
}
// The menu that holds item `id`: this one or a popup it opens.
HMENU Owner(HMENU menu, UINT id) {
    if (menu == nullptr) {
        return nullptr;
    }
    if (menu->items.count(id) != 0) {
        return menu;
    }
    // Depth first in menu order: with a duplicate id the first popup holding it wins. Entries
    // without a popup pass null, which ends the recursion.
    for (const MenuEntry& e : menu->entries) {
        if (HMENU m = Owner(e.popup, id)) {
            return m;
        }
    }
    return nullptr;
}

// Popups get the window too, because Changed looks only at the menu that directly holds the item,
// which may be nested.
void Attach(HMENU menu, HWND hwnd) {
    if (menu == nullptr) {
        return;
    }
    menu->window = hwnd;
    for (const MenuEntry& e : menu->entries) {
        Attach(e.popup, hwnd);
    }
}

void Changed(HMENU menu) {
    if (menu != nullptr && IsWindow(menu->window)) {
        CurrentHost().WindowChanged(menu->window, WindowChange::Menu);
    }
}

} // namespace

// Frees the menus themselves, so a handle from CreateMenu must not be used afterwards.
void ResetMenus() {
    Menus().clear();
}

HMENU CreateMenu() {
    // Each menu has its own allocation, so handles stay valid when the vector grows.
    Menus().push_back(std::make_unique<Menu>());
    return Menus().back().get();
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
    if (!IsWindow(hwnd)) {
        return FALSE;
    }
    hwnd->menu = menu;
    Attach(menu, hwnd);
    CurrentHost().WindowChanged(hwnd, WindowChange::Menu);
    return TRUE;
}

HMENU GetMenu(HWND hwnd) {
    return IsWindow(hwnd) ? hwnd->menu : nullptr;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT id, const char* text, HMENU popup) {
    if (menu == nullptr) {
        return FALSE;
    }
    MenuEntry entry;
    entry.flags = flags & (MF_POPUP | MF_SEPARATOR);
    entry.id = id;
    entry.text = text != nullptr ? text : "";
    entry.popup = (flags & MF_POPUP) ? popup : nullptr;
    menu->entries.push_back(entry);
    // Popups and separators get no state, so a search by id passes over them.
    if (!(flags & (MF_POPUP | MF_SEPARATOR))) {
        menu->items[id] = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
    }
    return TRUE;
}

int GetMenuString(HMENU menu, UINT id, char* buffer, int size, UINT) {
    HMENU owner = Owner(menu, id);
    if (owner == nullptr || buffer == nullptr || size <= 0) {
        return 0;
    }
    for (const MenuEntry& e : owner->entries) {
        if (e.id == id && !(e.flags & (MF_POPUP | MF_SEPARATOR))) {
            // Leaves room for the terminator: "Open" with size 3 gives n = 2 and the buffer "Op".
            // The size check above keeps size - 1 from going negative.
            const int n = static_cast<int>(std::min<std::size_t>(e.text.size(), size - 1));
            std::memcpy(buffer, e.text.data(), n);
            buffer[n] = '\0';
            return n;
        }
    }
    // Reached when the id has a state but no plain entry carrying its text.
    buffer[0] = '\0';
    return 0;
}

BOOL DrawMenuBar(HWND hwnd) {
    if (!IsWindow(hwnd)) {
        return FALSE;
    }
    CurrentHost().WindowChanged(hwnd, WindowChange::Menu);
    return TRUE;
}

int EnableMenuItem(HMENU menu, UINT id, UINT flags) {
    menu = Owner(menu, id);
    if (menu == nullptr) {
        return -1;
    }
    auto it = menu->items.find(id);
    if (it == menu->items.end()) {
        return -1;
    }
    const UINT mask = MF_GRAYED | MF_DISABLED;
    const int old = static_cast<int>(it->second & mask);
    // Only the enable bits are replaced: state 0x0009 with flags MF_ENABLED becomes 0x0008, and
    // old is 1.
    it->second = (it->second & ~mask) | (flags & mask);
    Changed(menu);
    return old;
}

int CheckMenuItem(HMENU menu, UINT id, UINT flags) {
    menu = Owner(menu, id);
    if (menu == nullptr) {
        return -1;
    }
    auto it = menu->items.find(id);
    if (it == menu->items.end()) {
        return -1;
    }
    const int old = static_cast<int>(it->second & MF_CHECKED);
    it->second = (it->second & ~MF_CHECKED) | (flags & MF_CHECKED);
    Changed(menu);
    return old;
}

int GetMenuState(HMENU menu, UINT id, UINT) {
    menu = Owner(menu, id);
    if (menu == nullptr) {
        return -1;
    }
    auto it = menu->items.find(id);
    // An enabled, unchecked item gives 0, so callers must test for -1 rather than for zero.
    return it == menu->items.end() ? -1 : static_cast<int>(it->second);
}

} // namespace win
