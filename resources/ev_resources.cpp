#include "resources/resources.h"

#include "resources/resource_tables.h"

namespace {

// The file choosers' filter list: the last character is the separator.
constexpr win::StringResource kStrings[] = {
    {IDS_LOG_FILTER, "EV Logs (*.EV*)|*.ev*|All Files (*.*)|*.*|"},
};

} // namespace

win::HINSTANCE EVResources() {
    static const win::MenuResource menus[] = {
        {IDR_MAIN_MENU, resources::MainMenuItems()},
    };
    static const win::DialogTemplate dialogs[] = {
        {IDD_REVIEW, "Electric Vehicle Logged Data Review", "MS Sans Serif", 8, 200, 210, 181, 86,
         win::DS_MODALFRAME | win::WS_POPUP | win::WS_CAPTION | win::WS_SYSMENU,
         resources::ReviewDialogItems()},
    };
    static const win::ResourceModule module{menus, dialogs, kStrings};
    return &module;
}
