// The template of dialog 101, the Settings dialog: the COM port and the log sample rate.
#include "platform/message_box.h"
#include "resources/resource_tables.h"

namespace resources {

using win::ControlKind;

namespace {
// A drop-down list takes no typed text, so its selection is an index or nothing, which the dialog
// procedure turns into a number.
constexpr win::DWORD kList = win::CBS_DROPDOWNLIST | win::WS_VSCROLL | win::WS_TABSTOP;

// Each label must stay directly before its combo box: a static control cannot take the focus, so
// Alt+C or Alt+L passes it to the next control. The combo heights, 46 and 60, include the dropped
// list.
constexpr win::DialogItemTemplate kSettingsDialogItems[] = {
    {IDC_STATIC, ControlKind::Static, "&Comm Port:", 41, 12, 40, 10, win::SS_RIGHT},
    {IDC_SETTINGS_PORT, ControlKind::ComboBox, "", 87, 10, 55, 46, kList},
    {IDC_STATIC, ControlKind::Static, "&Log Sample Rate:", 22, 31, 60, 8, win::SS_RIGHT},
    {IDC_SETTINGS_RATE, ControlKind::ComboBox, "", 87, 28, 55, 60, kList},
    {win::IDOK, ControlKind::DefPushButton, "&Ok", 13, 86, 40, 17, win::WS_TABSTOP},
    {IDC_SETTINGS_DEFAULT, ControlKind::PushButton, "&Default", 62, 86, 40, 17, win::WS_TABSTOP},
    {win::IDCANCEL, ControlKind::PushButton, "Ca&ncel", 111, 86, 40, 17, win::WS_TABSTOP},
    {IDC_STATIC, ControlKind::GroupBox, "", 7, 2, 151, 78, 0},
    {IDC_STATIC, ControlKind::Static,
     "NOTE:  Log Sample Rate is based on the percentage of data packets to be sampled.", 11, 52,
     143, 20, win::SS_LEFT},
};
} // namespace

// A view of the constant table, not a copy; nothing has to be freed.
std::span<const win::DialogItemTemplate> SettingsDialogItems() {
    return kSettingsDialogItems;
}

} // namespace resources
