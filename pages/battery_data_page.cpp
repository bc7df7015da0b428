/*
 * Draws the battery page in two passes: fixed-font labels once, then values from the decoded
 * telemetry. The plain rows come from tables that pair a position and a format with a getter, so
 * adding a value means adding a row. The amp-hour return rows are computed in DrawReturnRows
 * instead, and appear when the matching tracking flag is set. DrawBatteryDataValues runs the table
 * rows, the return rows and the per-mode rows in that order, and UpdateBatteryDataValues hands it
 * to UpdateValues as a callback.
 */
#include "pages/battery_data_page.h"

#include "pages/page_rows.h"
#include "pages/value_updater.h"
#include "resources/command_ids.h"
#include "telemetry/code_text.h"

namespace {

using D = DecodedTelemetry;

// Labels at x = 0 have their values at x = 190, with Fahrenheit at 220; labels at x = 350 have
// theirs at 555. The y of a label must match the y of its row in kValues or kModeAmpHours. The gap
// at y = 180 to 210 on the right is left for the return rows, which bring their own labels.
constexpr LabelRow kLabels[] = {
    {0, 60, "Present Charge State..:"},      {0, 75, "Initial Charge State..:"},
    {0, 105, "Battery Type Installed:"},     {0, 120, "Number of Strings.....:"},
    {0, 135, "Batteries Per String..:"},     {0, 150, "Cells Per Battery.....:"},
    {0, 165, "Battery Ampere Rating.:"},     {0, 195, "Maximum Voltage (Vmax):"},
    {0, 210, "Max Temp Comp. Voltage:"},     {0, 225, "Present Voltage.......:"},
    {0, 240, "Startup Voltage.......:"},     {0, 255, "Min Temp Comp. Voltage:"},
    {0, 270, "Minimum Voltage (Vmin):"},     {0, 285, "Temp Comp Offset Volt.:"},
    {0, 315, "Temp. Compensation On.:"},     {0, 330, "Maximum Battery Temp..:"},
    {0, 345, "Raw Temperature 1.....:"},     {0, 360, "Filtered Temperature 1:"},
    {0, 375, "Raw Temperature 2.....:"},     {0, 390, "Filtered Temperature 2:"},
    {0, 405, "Minimum Battery Temp..:"},     {350, 90, "Maximum AmpHrs Allowed..:"},
    {350, 105, "Total Amp Hrs Applied...:"}, {350, 120, "Maximum AmpMins Allowed.:"},
    {350, 135, "Total Amp Mins Applied..:"}, {350, 150, "Filtered Current........:"},
    {350, 240, "AmpHours Applied Mode 1.:"}, {350, 255, "AmpHours Applied Mode 2.:"},
    {350, 270, "AmpHours Applied Mode 3.:"}, {350, 285, "AmpHours Applied Mode 4.:"},
};

// Gives the type code's name the getter form that a ValueRow expects, so that the "%s" row can sit
// among the numeric ones.
FormatArg BatteryTypeOf(const D& d) {
    return BatteryTypeName(d.batteryType);
}

// The counts of strings, batteries and cells end without blanks; every
// Fahrenheit value is " <%-3df>  " on this page.
constexpr ValueRow kValues[] = {
    {190, 60, "%-3d%%     ", Field<&D::stateOfCharge>},
    {190, 75, "%-3d%%     ", Field<&D::initialStateOfCharge>},
    {190, 105, "%s", BatteryTypeOf},
    {190, 120, "%-3u", Field<&D::numberOfStrings>},
    {190, 135, "%-3u", Field<&D::batteriesPerString>},
    {190, 150, "%-3u", Field<&D::cellsPerBattery>},
    {190, 165, "%-3d  ", Field<&D::batteryAmpereRating>},
    {190, 195, "%-3.2f  ", AsReal<&D::maxVoltage>},
    {190, 210, "%-3.2f  ", AsReal<&D::maxTempCompVoltage>},
    {190, 225, "%-3.2f  ", Field<&D::filteredVoltage>},
    {190, 240, "%-3.2f  ", Field<&D::startupVoltage>},
    {190, 255, "%-3.2f  ", AsReal<&D::minTempCompVoltage>},
    {190, 270, "%-3.2f  ", AsReal<&D::minVoltage>},
    {190, 285, "%-3.2f  ", Field<&D::tempCompOffsetVoltage>},
    {190, 315, "%s", TrueFalseOf<&D::specialFlag1, 1>}, // temperature compensation enabled
    {190, 330, "%-3dc  ", Field<&D::maxTemperature>},
    {220, 330, " <%-3df>  ", FahrenheitOf<&D::maxTemperature>},
    {190, 345, "%-3dc ", Field<&D::rawTemperature1>},
    {220, 345, " <%-3df>  ", FahrenheitOf<&D::rawTemperature1>},
    {190, 360, "%-3dc ", Field<&D::filteredTemperature1>},
    {220, 360, " <%-3df>  ", FahrenheitOf<&D::filteredTemperature1>},
    {190, 375, "%-3dc ", Field<&D::rawTemperature2>},
    {220, 375, " <%-3df>  ", FahrenheitOf<&D::rawTemperature2>},
    {190, 390, "%-3dc ", Field<&D::filteredTemperature2>},
    {220, 390, " <%-3df>  ", FahrenheitOf<&D::filteredTemperature2>},
    {190, 405, "%-3dc  ", Field<&D::minTemperature>},
    {220, 405, " <%-3df>  ", FahrenheitOf<&D::minTemperature>},
    {555, 90, "%-3.2f  ", Field<&D::maxAmpHoursAllowed>},
    {555, 105, "%-3.2f  ", Field<&D::totalAmpHoursApplied>},
    {555, 120, "%-3d  ", Field<&D::maxAmpMinutesAllowed>},
    {555, 135, "%-3d  ", Field<&D::totalAmpMinutesApplied>},
    {555, 150, "%03.1f  ", Field<&D::filteredCurrent>},
};

// The index is the mode number itself, so the rows use elements 1 to 4 and not element 0.
constexpr ValueRow kModeAmpHours[] = {
    {555, 240, "%-3.2f  ", FieldAt<&D::modeAmpHours, 1>},
    {555, 255, "%-3.2f  ", FieldAt<&D::modeAmpHours, 2>},
    {555, 270, "%-3.2f  ", FieldAt<&D::modeAmpHours, 3>},
    {555, 285, "%-3.2f  ", FieldAt<&D::modeAmpHours, 4>},
};

// One set of amp-hour return rows: the amp-minutes the return is based on
// (A1 for mode 2, S = A1 + A2 for mode 3), those applied since (A2 or A3) and
// the return percent R.
struct ReturnRows {
    // Top to bottom: amp-hours required, return percent, percent returned so far.
    const char* labels[3];
    unsigned base;
    unsigned applied;
    // Signed, so a negative percent is possible; DrawReturnRows treats it like 0 when computing.
    int percent;
};

// Labels in the fixed font at x = 350, values at x = 555, rows y = 180 to 210.
void DrawReturnRows(DrawList& dc, const ReturnRows& rows, unsigned ampMinutesPerAmpHour) {
    // The labels need the fixed font, while the values are drawn in the system font. Switching
    // back afterwards also keeps the rows that follow this call in the system font.
    dc.SelectFont(win::Font::Fixed);
    dc.Text(350, 180, rows.labels[0]);
    dc.Text(350, 195, rows.labels[1]);
    dc.Text(350, 210, rows.labels[2]);
    dc.SelectFont(win::Font::System);
    const double r = rows.percent;
    // A percent of 0 or no amp-minutes to base it on shows 0.00 rather than
    // dividing by zero.
    const bool computable = rows.percent > 0 && rows.base != 0 && ampMinutesPerAmpHour != 0;
    if (computable) {
        // Amp-hours to return: the base turned into amp-hours, times the percent. With base 1200,
        // 60 amp-minutes per amp-hour and 10 percent, this is 1200 / 60 * 0.10 = 2.00.
        dc.Format(555, 180, "%-3.2f  ",
                  {(static_cast<double>(rows.base) / ampMinutesPerAmpHour) * (r * 0.01)});
    } else {
        dc.Format(555, 180, "%-3.2f  ", {0.0});
    }
    // The percent is shown as received, even when the other two rows fall back to 0.00.
    dc.Format(555, 195, "%-3d%% ", {rows.percent});
    if (computable) {
        // The share of the base returned so far, which reaches R, not 100, when the return is
        // complete. With base 1200 and R = 10 the target is 1200 / (100 / 10) = 120 amp-minutes:
        // 60 applied shows 60 / 120 * 10 = 5.00%, and 120 applied shows 10.00%. The 100.0 keeps
        // the division in floating point.
        dc.Format(555, 210, "%3.2f%%  ", {rows.applied / (rows.base / (100.0 / r)) * r});
    } else {
        dc.Format(555, 210, "%-3.2f%%  ", {0.0});
    }
}

// Every name is 20 characters, so that a new one covers the old.
constexpr CodeText kBatteryTypes[] = {
    {1, "Gates (SLA) G12V38AH"},  {2, "Gates (SLA) G12V26AH"}, {3, "GNB (SLA) Upsolyte  "},
    {4, "GNB (SLA) Evolyte   "},  {5, "GNB (SLA) Champion  "}, {6, "Sonnenshein (SLA)   "},
    {7, "Trojan TEB225       "},  {8, "Genesis G12V38AH10C "}, {9, "Electrosource 12N95 "},
    {10, "Ovonic OVC12 NMH    "},
};

} // namespace

// Code 7 gives the Trojan name, while 0 or 11 gives the fallback. The fallback is 20 characters
// long too, so it covers a longer-standing name just as the listed ones do.
const char* BatteryTypeName(unsigned code) {
    return CodeTextOf(kBatteryTypes, code, "Battery Type Unknown");
}

void PaintBatteryDataLabels(DrawList& dc) {
    dc.SelectFont(win::Font::Fixed);
    DrawLabelRows(dc, kLabels);
}

void DrawBatteryDataValues(DrawList& dc, const DecodedTelemetry& d) {
    DrawValueRows(dc, d, kValues);
    // Indexed by mode number, as in kModeAmpHours.
    const unsigned a1 = d.modeAmpMinutes[1];
    const unsigned a2 = d.modeAmpMinutes[2];
    const unsigned a3 = d.modeAmpMinutes[3];
    // Keeps the low 16 bits as an unsigned number. A result of 0 is allowed here, since
    // DrawReturnRows checks for it before dividing.
    const unsigned perHour = static_cast<std::uint16_t>(d.ampMinutesPerAmpHour);
    // Bit 0 is the flag that the Flags page names "AmpHr Tracking Mode 1 & 2".
    if (d.specialFlag2 & 1) {
        DrawReturnRows(dc,
                       {{"AmpHours Required Mode 2:", "Return % of Mode1 AmpHrs:",
                         "Mode 1 % Returned.......:"},
                        a1,
                        a2,
                        d.mode1ReturnPercent},
                       perHour);
    }
    // Bit 0 here is amp-hour tracking over modes 1, 2 and 3. This set uses the same positions as
    // the one above, so with both flags on it comes later in the list and lands on top. As an
    // example of the sum's wrap, 40000 + 30000 gives 70000 - 65536 = 4464 as the base.
    if (d.specialFlag4 & 1) {
        // The sum wraps past 65535, as the controller's 16-bit word does.
        const unsigned s = static_cast<std::uint16_t>(a1 + a2);
        DrawReturnRows(dc,
                       {{"AmpHours Required Mode 3:", "Return % of AmpHours....:",
                         "Mode 1 & 2 % Returned...:"},
                        s,
                        a3,
                        d.modes12ReturnPercent},
                       perHour);
    }
    DrawValueRows(dc, d, kModeAmpHours);
}

// The callback takes decoded telemetry only, so a new frame has to be decoded before this is
// called.
int UpdateBatteryDataValues(win::HWND hwnd, const TelemetryFrame&, int) {
    return UpdateValues(hwnd, IDM_BATTERY_PAGE, DrawBatteryDataValues);
}
