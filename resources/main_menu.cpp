// Menu 300, in menu-bar order, with each item's state in the resource.
#include "platform/menu.h"
#include "resources/resource_tables.h"

using win::MF_CHECKED;
using win::MF_GRAYED;
using win::MF_POPUP;
using win::MF_SEPARATOR;
using win::MF_STRING;

namespace resources {

namespace {
// The first number is the depth: 0 stands on the menu bar, 1 belongs to the nearest 0 above it, so
// moving a row can move it to another menu. Settings is a depth 0 item with a command of its own
// and no items below. Popups and separators carry id 0.
constexpr win::MenuItemTemplate kMainMenu[] = {
    {0, MF_POPUP, 0, "&File"},
    {1, MF_STRING, IDM_NEW_LOG, "&New EV Log"},
    {1, MF_STRING, IDM_OPEN_LOG, "&Open Existing Log"},
    {1, MF_GRAYED, IDM_CLOSE_LOG, "&Close EV Log"},
    {1, MF_SEPARATOR, 0, ""},
    {1, MF_STRING, IDM_EXIT, "E&xit"},
    {0, MF_POPUP, 0, "&View"},
    {1, MF_CHECKED, IDM_COUNTERS, "&Lock / UnLock Counter"},
    {0, MF_POPUP, 0, "&Action"},
    {1, MF_STRING, IDM_CONNECT, "&Connect"},
    {1, MF_STRING, IDM_DISCONNECT, "&Disconnect"},
    {1, MF_SEPARATOR, 0, ""},
    {1, MF_GRAYED, IDM_REVIEW_LOG, "&Review Log"},
    {0, MF_STRING, IDM_SETTINGS, "&Settings..."},
    {0, MF_POPUP, 0, "&Display"},
    {1, MF_GRAYED, IDM_LOG_STATS_PAGE, "&Active Log Stats"},
    {1, MF_STRING, IDM_BATTERY_PAGE, "&Battery Data"},
    {1, MF_STRING, IDM_FLAGS_PAGE, "&Flags"},
    {1, MF_STRING, IDM_J1850_PAGE, "&J1850"},
    {1, MF_STRING, IDM_MISC_PAGE, "&Miscellaneous"},
    {1, MF_CHECKED, IDM_OVERALL_PAGE, "&Overall Charging"},
    {1, MF_STRING, IDM_PORT_STATUS_PAGE, "&Port Status"},
    {1, MF_STRING, IDM_RAW_DATA_PAGE, "&Raw Data"},
    {0, MF_POPUP, 0, "&Help"},
    {1, MF_STRING, IDM_ABOUT, "&About..."},
};
} // namespace

std::span<const win::MenuItemTemplate> MainMenuItems() {
    return kMainMenu;
}

} // namespace resources

// Finds a command's label by its id, with the ampersand left in: 261 gives "&About...".
const char* MainMenuText(win::UINT id) {
    for (const win::MenuItemTemplate& item : resources::kMainMenu) {
        // Without the flag test, id 0 would match the first popup and return "&File".
        if (item.id == id && !(item.flags & (MF_POPUP | MF_SEPARATOR))) {
            return item.text;
        }
    }
    // An unknown id gives an empty string, not null, so the result can be read without a check.
    return "";
}
