// Menu 300, in menu-bar order, with each item's state in the resource.
#include "platform/menu.h"
#include "resources/resource_tables.h"

namespace resources {

using win::MF_CHECKED;
using win::MF_GRAYED;
using win::MF_POPUP;
using win::MF_SEPARATOR;
using win::MF_STRING;

namespace {
constexpr win::MenuItemTemplate kMainMenu[] = {
    {0, MF_POPUP, 0, "&File"},
    {1, MF_STRING, 119, "&New EV Log"},
    {1, MF_STRING, 120, "&Open Existing Log"},
    {1, MF_GRAYED, 121, "&Close EV Log"},
    {1, MF_SEPARATOR, 0, ""},
    {1, MF_STRING, 111, "E&xit"},
    {0, MF_POPUP, 0, "&View"},
    {1, MF_CHECKED, 126, "&Lock / UnLock Counter"},
    {0, MF_POPUP, 0, "&Action"},
    {1, MF_STRING, 256, "&Connect"},
    {1, MF_STRING, 257, "&Disconnect"},
    {1, MF_SEPARATOR, 0, ""},
    {1, MF_GRAYED, 114, "&Review Log"},
    {0, MF_STRING, 259, "&Settings..."},
    {0, MF_POPUP, 0, "&Display"},
    {1, MF_GRAYED, 127, "&Active Log Stats"},
    {1, MF_STRING, 116, "&Battery Data"},
    {1, MF_STRING, 123, "&Flags"},
    {1, MF_STRING, 104, "&J1850"},
    {1, MF_STRING, 122, "&Miscellaneous"},
    {1, MF_CHECKED, 105, "&Overall Charging"},
    {1, MF_STRING, 128, "&Port Status"},
    {1, MF_STRING, 125, "&Raw Data"},
    {0, MF_POPUP, 0, "&Help"},
    {1, MF_STRING, 261, "&About..."},
};
} // namespace

std::span<const win::MenuItemTemplate> MainMenuItems() {
    return kMainMenu;
}

} // namespace resources
