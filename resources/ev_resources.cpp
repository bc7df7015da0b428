/*
 * Gathers the program's strings, menu, dialogs, accelerators, bitmaps and icons into one resource
 * module. The larger tables come from functions of their own; this code adds their ids and the
 * dialogs' captions, fonts, places and styles.
 */
#include "resources/resources.h"

#include "platform/message_box.h"
#include "resources/resource_tables.h"

namespace {

constexpr win::StringResource kStrings[] = {
    {IDS_STANDARD_MODE, "Standard mode"},
    {IDS_ENHANCED_MODE, "386 Enhanced mode"},
    {IDS_WLO_MODE, "WLO Compatibilty mode"},
    {IDS_UNDEFINED_MODE, "Undefined mode"},
    {IDS_COMM_PREFIX, "COM"},
    // The file choosers' filter list: the last character is the separator.
    {IDS_LOG_FILTER, "EV Logs (*.EV*)|*.ev*|All Files (*.*)|*.*|"},
};

} // namespace

win::HINSTANCE EVResources() {
    static const win::MenuResource menus[] = {
        {IDR_MAIN_MENU, resources::MainMenuItems()},
    };
    // Shared by the About and Review dialogs, which add a system menu; the settings dialog has
    // neither that nor the modal frame.
    constexpr win::DWORD kModal = win::DS_MODALFRAME | win::WS_POPUP | win::WS_CAPTION;
    static const win::DialogTemplate dialogs[] = {
        {IDD_ABOUT, "About EV Monitor & Diagnostics", "Helv", 8, 85, 75, 197, 121,
         kModal | win::WS_SYSMENU, resources::AboutDialogItems()},
        {IDD_SETTINGS, "EV Settings...", "Helv", 8, 100, 50, 165, 111,
         win::WS_POPUP | win::WS_CAPTION, resources::SettingsDialogItems()},
        {IDD_REVIEW, "Electric Vehicle Logged Data Review", "MS Sans Serif", 8, 200, 210, 181, 86,
         kModal | win::WS_SYSMENU, resources::ReviewDialogItems()},
    };
    static const win::AcceleratorResource accelerators[] = {
        {IDR_ACCELERATORS, resources::MainAccelerators()},
    };
    // Built on the first call and then kept, so each call returns the same pointer. The tables
    // above are static too, to last as long as the module.
    static const win::ResourceModule module{
        menus, dialogs, kStrings, accelerators, resources::Bitmaps(), resources::Icons()};
    return &module;
}
