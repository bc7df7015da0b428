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

// Static kinds: Icon shows an icon resource (its id in the text), Frame is an
// etched rule, BlackRect a filled black rectangle.
enum class ControlKind {
    PushButton,
    DefPushButton,
    Static,
    GroupBox,
    ComboBox,
    Edit,
    Icon,
    Frame,
    BlackRect
};

// Static text alignment, as the template gives it.
constexpr DWORD SS_LEFT = 0x0000;
constexpr DWORD SS_CENTER = 0x0001;
constexpr DWORD SS_RIGHT = 0x0002;

// Combo box and control styles.
constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_TABSTOP = 0x00010000;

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

// Accelerator flags.
constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;

struct AcceleratorEntry {
    BYTE flags = FVIRTKEY;
    UINT key = 0; // virtual key
    UINT command = 0;
};

struct AcceleratorResource {
    int id = 0;
    std::span<const AcceleratorEntry> entries;
};

// A 16-colour picture: one row of `width` palette indexes ('0' to '9', 'A' to
// 'F') per string, top row first. Icons are pictures too.
struct BitmapResource {
    int id = 0;
    int width = 0;
    int height = 0;
    std::span<const char* const> rows;
};

// The 16 colours of the pictures, as 0xRRGGBB.
inline constexpr DWORD kPalette16[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};
// The palette index of pixel (x, y), or -1 outside the picture or for a bad digit.
int BitmapPixel(const BitmapResource& bitmap, int x, int y);

struct ResourceModule {
    std::span<const MenuResource> menus;
    std::span<const DialogTemplate> dialogs;
    std::span<const StringResource> strings;
    std::span<const AcceleratorResource> accelerators = {};
    std::span<const BitmapResource> bitmaps = {};
    std::span<const BitmapResource> icons = {};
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
// The bitmap or icon `id`, or nullptr.
const BitmapResource* FindBitmap(HINSTANCE instance, int id);
const BitmapResource* FindIcon(HINSTANCE instance, int id);

} // namespace win
