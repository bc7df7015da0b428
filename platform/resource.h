// Resources as C++ data: menus, dialog templates and string tables, grouped in
// a module that an instance handle names.
#pragma once

#include <span>

#include "platform/win_types.h"

namespace win {

struct Menu;
using HMENU = Menu*;

// One menu item; depth 0 is the menu bar, depth 1 the popup opened by the
// nearest depth-0 item before it that carries MF_POPUP.
struct MenuItemTemplate {
    int depth = 0;
    UINT flags = 0;
    UINT id = 0;
    const char* text = nullptr;
};

struct MenuResource {
    int id = 0;
    std::span<const MenuItemTemplate> items;
};

enum class ControlKind { PushButton, DefPushButton, Static, GroupBox, ComboBox, Edit };

// Static text alignment, as the template gives it.
constexpr DWORD SS_LEFT = 0x0000;
constexpr DWORD SS_CENTER = 0x0001;
constexpr DWORD SS_RIGHT = 0x0002;

// Dialog styles.
constexpr DWORD DS_MODALFRAME = 0x0080;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_POPUP = 0x80000000;

// Positions and sizes are in dialog units.
struct DialogItemTemplate {
    int id = 0;
    ControlKind kind = ControlKind::Static;
    const char* text = "";
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    DWORD style = 0;
};

struct DialogTemplate {
    int id = 0;
    const char* caption = "";
    const char* fontName = "";
    int pointSize = 0;
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    DWORD style = 0;
    std::span<const DialogItemTemplate> items;
};

struct StringResource {
    UINT id = 0;
    const char* text = "";
};

struct ResourceModule {
    std::span<const MenuResource> menus;
    std::span<const DialogTemplate> dialogs;
    std::span<const StringResource> strings;
};

using HINSTANCE = const ResourceModule*;

// The running program's module (an empty one until the program sets its own).
HINSTANCE GetModuleInstance();
void SetModuleInstance(HINSTANCE instance);

// Copies string `id` into buffer (at most size - 1 characters and a NUL).
// Returns the number of characters copied, 0 when there is no such string.
int LoadString(HINSTANCE instance, UINT id, char* buffer, int size);
// Builds a menu from resource `id`; nullptr when there is none.
HMENU LoadMenu(HINSTANCE instance, int id);
// The dialog template `id`, or nullptr.
const DialogTemplate* FindDialogTemplate(HINSTANCE instance, int id);

} // namespace win
