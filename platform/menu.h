// Menus: items by command id with their enabled/grayed/checked state.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/win_types.h"
#include "platform/window.h"

namespace win {

constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;

struct MenuEntry {
    UINT flags = MF_STRING; // MF_POPUP or MF_SEPARATOR; the state lives in Menu::items
    UINT id = 0;
    std::string text;
    Menu* popup = nullptr;
};

struct Menu {
    std::map<UINT, UINT> items;     // command id -> state flags
    std::vector<MenuEntry> entries; // in menu order, when built with AppendMenu
    HWND window = nullptr;          // the window whose bar holds it (SetMenu)
};

HMENU CreateMenu();
BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);
// Appends an entry with its text and starting state (MF_GRAYED, MF_CHECKED, ...);
// with MF_POPUP, `popup` is the menu it opens.
BOOL AppendMenu(HMENU menu, UINT flags, UINT id, const char* text, HMENU popup = nullptr);
// Items are found by command id in the menu and in the popups it opens.
// Both return the item's previous enabled or checked state, or -1 when there is no such item.
int EnableMenuItem(HMENU menu, UINT id, UINT flags);
int CheckMenuItem(HMENU menu, UINT id, UINT flags);
// The item's state flags, or -1 when there is no such item.
int GetMenuState(HMENU menu, UINT id, UINT flags);
// Copies the item's text; returns its length, 0 when there is no such item.
int GetMenuString(HMENU menu, UINT id, char* buffer, int size, UINT flags);
// Shows the window's menu bar again after its items changed. Hosts are told
// of every state change at once too, so a host that shows menus live needs
// no redraw.
BOOL DrawMenuBar(HWND hwnd);

// Drops every menu: a fresh program (ResetWindows calls it).
void ResetMenus();

} // namespace win
