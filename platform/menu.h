// Menus: items by command id with their enabled/grayed/checked state.
#pragma once

#include <map>

#include "platform/win_types.h"
#include "platform/window.h"

namespace win {

constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_BYCOMMAND = 0x0000;

struct Menu {
    std::map<UINT, UINT> items; // command id -> state flags
};

HMENU CreateMenu();
BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);
// Adds an item (enabled, unchecked) unless it exists.
BOOL AppendMenuItem(HMENU menu, UINT id);
// Both return the item's previous enabled or checked state, or -1 when there is no such item.
int EnableMenuItem(HMENU menu, UINT id, UINT flags);
int CheckMenuItem(HMENU menu, UINT id, UINT flags);
// The item's state flags, or -1 when there is no such item.
int GetMenuState(HMENU menu, UINT id, UINT flags);

} // namespace win
