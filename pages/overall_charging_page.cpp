/*
 * Shows the charging state from a decoded record as two columns of values around a table with one
 * row per charge mode. Labels and simple values come from constant tables; code handles what a
 * table row cannot express, such as the order of the mode rows, columns of limited width and the
 * wording for zero, one or several levels. Values are recorded into a DrawList, and a record with
 * charge mode 0 adds nothing to it. The positions in the label tables, the value tables and
 * DrawModeRow describe one layout and have to change together.
 */
#include "pages/overall_charging_page.h"

#include <string>
#include <string_view>

#include "pages/draw_helpers.h"
#include "pages/page_rows.h"
#include "pages/value_updater.h"
#include "resources/command_ids.h"
#include "telemetry/code_text.h"

namespace {

using D = DecodedTelemetry;

constexpr LabelRow kLeftLabels[] = {
    {0, 60, "Raw Voltage...........:"},  {0, 75, "Filtered Voltage......:"},
    {0, 90, "Temp Comp Offset Volt.:"},  {0, 120, "Raw Current...........:"},
    {0, 135, "Filtered Current......:"}, {0, 165, "Raw Temperature 1.....:"},
    {0, 180, "Filtered Temperature 1:"}, {0, 195, "Raw Temperature 2.....:"},
    {0, 210, "Filtered Temperature 2:"}, {0, 240, "Charge Command........:"},
    {0, 255, "State of Charge.......:"}, {0, 270, "Charger Power Setting.:"},
    {0, 285, "Charge Status.........:"}, {0, 315, "Maximum Voltage.......:"},
    {0, 330, "Minimum Voltage.......:"}, {0, 360, "Maximum Temperature...:"},
    {0, 375, "Minimum Temperature...:"},
};

constexpr LabelRow kModeTableHeadings[] = {
    {370, 55, " Set   Trip    Mode Charging Time"},
    {370, 70, "Point  Point  Max Limit  Actual"},
};

// The verticals follow the column offsets in DrawModeRow: with rows starting at x = 300, the trip
// point stands at 430 and the time limit at 485, on either side of the rule at 475; the time
// charged stands at 570, after the rule at 560.
constexpr Rule kModeTableRules[] = {
    {475, 68, 640, 68},  {360, 83, 640, 83},  {360, 147, 640, 147},
    {360, 50, 360, 147}, {475, 50, 475, 147}, {560, 68, 560, 147},
};

constexpr LabelRow kRightLabels[] = {
    {350, 155, "Maximum Charging Time..:"}, {350, 170, "Mode 2 & 4 Delay Count.:"},
    {350, 185, "Track AmpHrs Mode 1&2..:"}, {350, 225, "Mode 3 Total Levels....:"},
    {350, 240, "Mode 3 Levels Remaining:"}, {350, 255, "Mode 3 Next Set Point..:"},
};

// Gives the status lookup the shape a ValueRow takes: record in, FormatArg out. The argument holds
// a pointer, not a copy; the table's texts are string literals and outlive it.
FormatArg ChargeStatusOf(const D& d) {
    return ChargeStatusText(d.chargeStatus);
}

// The left column, top to bottom. Each temperature is drawn in Celsius at
// x = 190, then in Fahrenheit at x = 220.
constexpr ValueRow kLeftValues[] = {
    {190, 60, "%03.2f  ", Field<&D::rawVoltage>},
    {190, 75, "%03.2f  ", Field<&D::filteredVoltage>},
    {190, 90, "%-3.2f  ", Field<&D::tempCompOffsetVoltage>},
    {190, 120, "%03.1f  ", Field<&D::rawCurrent>},
    {190, 135, "%03.1f  ", Field<&D::filteredCurrent>},
    {190, 165, "%-3dc ", Field<&D::rawTemperature1>},
    {220, 165, " <%-3df>  ", FahrenheitOf<&D::rawTemperature1>},
    {190, 180, "%-3dc ", Field<&D::filteredTemperature1>},
    {220, 180, " <%-3df>  ", FahrenheitOf<&D::filteredTemperature1>},
    {190, 195, "%-3dc ", Field<&D::rawTemperature2>},
    {220, 195, " <%-3df>  ", FahrenheitOf<&D::rawTemperature2>},
    {190, 210, "%-3dc ", Field<&D::filteredTemperature2>},
    {220, 210, " <%-3df>  ", FahrenheitOf<&D::filteredTemperature2>},
    {190, 240, "%-3u   ", Field<&D::chargeCommand>},
    {190, 255, "%-3u%%        ", Field<&D::stateOfCharge>},
    {190, 270, "%03.2f%%    ", Field<&D::chargerPowerSettingPct>},
    {190, 285, "0x%02X - ", Field<&D::chargeStatus>},
    {235, 285, "%s", ChargeStatusOf},
    {190, 315, "%03d  ", Field<&D::maxVoltage>},
    {190, 330, "%03d  ", Field<&D::minVoltage>},
    {190, 360, "%-3dc  ", Field<&D::maxTemperature>},
    {220, 360, " <%-3df>  ", FahrenheitOf<&D::maxTemperature>},
    {190, 375, "%-3dc  ", Field<&D::minTemperature>},
    {220, 375, " <%-3df >  ", FahrenheitOf<&D::minTemperature>},
};

// Mode-table row r (1 to 4) stands at y = 70 + 15 r.
constexpr int kModeRowX = 300;
// Entry 0 is a filler so that rows count from 1, as they do in modeRowOrder; row 3 stands at 70 +
// 45 = 115.
constexpr int kModeRowY[] = {0, 85, 100, 115, 130};

// The levels remaining and the next set point, at y = 240 and 255, are left out because their
// wording depends on the count; DrawOverallChargingValues draws them.
constexpr ValueRow kRightValues[] = {
    {545, 155, "%-3d  Hrs", Field<&D::maxChargingTimeHours>},
    {545, 170, "%-3d  Secs", Field<&D::mode24DelayCount>},
    {545, 185, "%s", TrueFalseOf<&D::specialFlag2, 1>}, // amp-hour tracking, modes 1 and 2
    {545, 225, "%d Levels   ", Field<&D::mode3TotalLevels>},
};

// Every text is 28 characters, so that a new one covers the old.
constexpr CodeText kChargeStatusTexts[] = {
    {0x00, "Charge in Progress          "}, {0x01, "Charge is Complete          "},
    {0x06, "Vsense fell below Vmin      "}, {0x0A, "Overtemp on Sensor #1       "},
    {0x0E, "Contactor Failed            "}, {0x12, "Overtemp on Sensor #2       "},
    {0x16, "SCM J1850 (BrownOut)        "}, {0x1A, "Aux Battery Under Voltage   "},
    {0x1E, "Aux Battery Over Voltage    "}, {0x22, "Exceeded Max Time Limit     "},
    {0x26, "Corvane Fet is Turned Off   "}, {0x2A, "Corvane Lid is Not Closed   "},
    {0x2E, "Corvane Error Is Unknown    "}, {0x42, "Charge Port 1 Overtemp      "},
    {0x46, "Max AmpHr Limit Exceeded    "}, {0x4A, "Charging Time Exceeded-Hours"},
    {0x4E, "Charging Time Exceeded-Mins "}, {0x82, "Temperature Cold Sensor 1   "},
    {0x86, "Vsense Exceeded Vmax        "}, {0x8A, "Temperature Cold Sensor 2   "},
    {0x8E, "Conversion Box Overtemp     "}, {0x92, "Conv Box Thermal Sw Open    "},
    {0x96, "Charge Port RTD Shorted     "}, {0x9A, "Chrg Port Thermistor Open   "},
    {0xA2, "Waiting on OXLA, TimedOut   "}, {0xC2, "Charge Port 2 Overtemp      "},
    {0xC6, "Charge Paddle Not Present   "}, {0xD2, "No Chrg Cmd From Trelmoxa   "},
    {0xD6, "Trelmoxa Frequency Invalid  "}, {0xDA, "Charge Command > Limit      "},
};

constexpr const char* kStatusNotListed = "Status Code Not Listed      ";

// The characters of the proportional font that fit between a mode-table
// column and the next one (or the layout's right edge), and before the edge
// for the next mode 3 set point.
constexpr std::size_t kSetPointChars = 8;
// The column is 55 pixels wide, from x = 430 to 485. "1234.5a" has 7 characters and fits;
// "12345.6a" has 8 and becomes marks.
constexpr std::size_t kTripPointChars = 7;
constexpr std::size_t kTimeChargedChars = 10;
// " Amps" takes 5 of the 13, which leaves 8 for the number, as in "12345.67".
constexpr std::size_t kNextSetPointChars = 13;

// A value too wide for its column would run under the next column, which then
// covers its tail, and be read as a different number: it shows as '#' marks
// filling the column, followed by the format's trailing blanks.
void FormatInColumn(DrawList& dc, int x, int y, std::size_t columnChars, const char* format,
                    std::initializer_list<FormatArg> args) {
    // FormatText cuts at 255 characters. A number that long still exceeds the column, so it ends
    // as marks and not as a shortened number.
    char text[256];
    const std::size_t length = FormatText(text, sizeof text, format, args);
    // Only the visible part has to fit: "12.5a  " has length 7 but counts as 5. A text of blanks
    // alone stops the loop at 0.
    std::size_t shown = length;
    while (shown > 0 && text[shown - 1] == ' ') {
        --shown;
    }
    if (shown <= columnChars) {
        dc.Text(x, y, std::string_view(text, length));
        return;
    }
    std::string marks(columnChars, '#');
    marks.append(length - shown, ' ');
    dc.Text(x, y, marks);
}

} // namespace

// Matches the whole code, not single bits: 0x46 has its own text, 0x47 gets the fallback. The page
// draws the code in hex beside the text, so an unlisted one can still be read.
const char* ChargeStatusText(unsigned code) {
    return CodeTextOf(kChargeStatusTexts, code, kStatusNotListed);
}

void PaintOverallChargingLabels(DrawList& dc) {
    dc.SelectFont(win::Font::Fixed);
    DrawLabelRows(dc, kLeftLabels);
    DrawLabelRows(dc, kModeTableHeadings);
    DrawRules(dc, kModeTableRules);
    DrawLabelRows(dc, kRightLabels);
}

void DrawModeRow(DrawList& dc, const DecodedTelemetry& d, unsigned m, int x, int y) {
    dc.Format(x, y, "Mode %1d:", {m});
    // m indexes the mode arrays below, so a number outside 1 to 4 has to leave before the first
    // access; its label is already drawn.
    if (m < 1 || m > 4) {
        return;
    }
    // Modes 1 and 3 hold a current, modes 2 and 4 a voltage; the trip point
    // is the other quantity.
    if (m == 1 || m == 3) {
        FormatInColumn(dc, x + 70, y, kSetPointChars, "%03.1fa  ", {d.modeCurrent[m]});
        FormatInColumn(dc, x + 130, y, kTripPointChars, "%03dv  ", {d.modeVoltage[m]});
    } else {
        FormatInColumn(dc, x + 70, y, kSetPointChars, "%03dv  ", {d.modeVoltage[m]});
        FormatInColumn(dc, x + 130, y, kTripPointChars, "%03.1fa  ", {d.modeCurrent[m]});
    }
    dc.Format(x + 185, y, "%02d:%02d:00  ", {d.modeMaxHours[m], d.modeMaxMinutes[m]});
    FormatInColumn(dc, x + 270, y, kTimeChargedChars, "%02d:%02d:%02d  ",
                   {d.modeElapsedHours[m], d.modeElapsedMinutes[m], d.modeElapsedSeconds[m]});
}

void DrawOverallChargingValues(DrawList& dc, const DecodedTelemetry& d) {
    if (d.chargeMode == 0) {
        return; // power-up delay: the header only
    }
    DrawValueRows(dc, d, kLeftValues);
    for (int row = 1; row <= 4; ++row) {
        // The order array maps a row to a mode: with modeRowOrder[1] = 3, the top row at y = 85
        // shows mode 3.
        DrawModeRow(dc, d, d.modeRowOrder[row], kModeRowX, kModeRowY[row]);
    }
    DrawValueRows(dc, d, kRightValues);
    const unsigned levels = d.mode3LevelsRemaining;
    if (levels == 0) {
        dc.Text(545, 240, "None     ");
        dc.Text(545, 255, "None       ");
    } else {
        dc.Format(545, 240, levels == 1 ? "%u Level    " : "%u Levels   ", {levels});
        // The set point is the remaining levels times the current per level: 3 levels of 2.5 give
        // "7.50 Amps".
        FormatInColumn(dc, 545, 255, kNextSetPointChars, "%02.2f Amps  ",
                       {levels * d.mode3CurrentPerLevel});
    }
}

int UpdateOverallChargingValues(win::HWND hwnd, const TelemetryFrame&, int) {
    return UpdateValues(hwnd, IDM_OVERALL_PAGE, DrawOverallChargingValues);
}
