/*
 * Draws one page from two constant tables: label texts at x = 0 and, at x = 220, values read from
 * the decoded record. The label painter and the value drawer share no state and agree only through
 * the y numbers of the two tables, so a row moved in one has to move in the other.
 */
#include "pages/misc_page.h"

#include "pages/page_rows.h"
#include "pages/value_updater.h"
#include "resources/command_ids.h"

namespace {

using D = DecodedTelemetry;

constexpr LabelRow kLabels[] = {
    {0, 60, "(SetPoint-Measured) ......:"},  {0, 75, "(SetPoint-Measured) * Gain:"},
    {0, 105, "Voltage Scale Factor......:"}, {0, 120, "Current Scale Factor......:"},
    {0, 270, "BrownOut Now In-Progress..:"}, {0, 285, "BrownOut Elapsed Time.....:"},
    {0, 300, "BrownOut In Recovery......:"}, {0, 330, "Mode 3 Delay Counter......:"},
};

// Left-aligned widths pad on the right: -5 under "%-3d     " gives "-5" and six blanks.
constexpr ValueRow kValues[] = {
    {220, 60, "%-3d     ", Field<&D::setPointMinusMeasured>},
    {220, 75, "%-3d     ", Field<&D::setPointMinusMeasuredGain>},
    {220, 105, "%03.4f  ", Field<&D::voltageScaleFactor>},
    {220, 120, "%03.3f  ", Field<&D::currentScaleFactor>},
    {220, 270, "%s", TrueFalseOf<&D::specialFlag1, 0x40>}, // brown-out in progress
    {220, 285, "%-3d secs   ", Field<&D::brownOutElapsedSecs>},
    {220, 300, "%-3d secs   ", Field<&D::brownOutRecoverySecs>},
    {220, 330, "%-3d  ", Field<&D::mode3DelayCounter>},
};

} // namespace

void PaintMiscLabels(DrawList& dc) {
    dc.SelectFont(win::Font::Fixed);
    DrawLabelRows(dc, kLabels);
}

void DrawMiscValues(DrawList& dc, const DecodedTelemetry& d) {
    DrawValueRows(dc, d, kValues);
}

int UpdateMiscValues(win::HWND hwnd, const TelemetryFrame&, int) {
    return UpdateValues(hwnd, IDM_MISC_PAGE, DrawMiscValues);
}
