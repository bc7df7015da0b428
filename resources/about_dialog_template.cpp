// The template of dialog 100, the About box. The texts of 530, 533 and 534 are the formats
// their values are written with.
#include "platform/message_box.h"
#include "resources/resource_tables.h"

namespace resources {

using win::ControlKind;

namespace {
// The version format takes seven integers: 1, 2, 3, 4, 5, 6, 97 give "EV 1.234" above "05/06/97".
// Its two lines stand beside the two labels of the item before it, both at y 38, so the line
// breaks must stay matched. A changed conversion needs the same change in the arguments written
// with it; "%lu" takes an unsigned long.
constexpr win::DialogItemTemplate kAboutDialogItems[] = {
    {IDC_ABOUT_ICON, ControlKind::Icon, "#400", 10, 5, 18, 20, 0},
    {IDC_ABOUT_PRODUCT, ControlKind::Static, "Electric Vehicle Diagnostics", 82, 25, 92, 8,
     win::SS_LEFT},
    {IDC_STATIC, ControlKind::Frame, "", 82, 21, 105, 2, 0},
    {IDC_STATIC, ControlKind::Static, "Version Number:\nBuild Date:", 82, 38, 55, 18, win::SS_LEFT},
    {IDC_ABOUT_VERSION, ControlKind::Static, "EV%2d.%01d%01d%01d\n%02d/%02d/%02d", 114, 38, 60, 19,
     win::SS_RIGHT},
    {IDC_STATIC, ControlKind::Static, "Charge controller service kit", 82, 62, 80, 10,
     win::SS_LEFT},
    {IDC_STATIC, ControlKind::BlackRect, "", 6, 76, 184, 2, 0},
    {IDC_ABOUT_MODE, ControlKind::Static, "386 Enhanced Mode", 82, 86, 70, 8, win::SS_LEFT},
    {IDC_STATIC, ControlKind::Static, "Memory:", 82, 97, 32, 10, win::SS_LEFT},
    {IDC_ABOUT_MEMORY, ControlKind::Static, "%lu KB Free", 114, 97, 70, 8, win::SS_LEFT},
    {IDC_STATIC, ControlKind::Static, "System Resources:", 82, 108, 69, 10, win::SS_LEFT},
    {IDC_ABOUT_RESOURCES, ControlKind::Static, "%d%%", 150, 108, 37, 10, win::SS_LEFT},
    {win::IDOK, ControlKind::DefPushButton, "OK", 18, 97, 40, 14, win::WS_TABSTOP},
};
} // namespace

// The span only refers to the table, which has static storage, so it stays valid for the whole
// run.
std::span<const win::DialogItemTemplate> AboutDialogItems() {
    return kAboutDialogItems;
}

} // namespace resources
