/*
 * Shows the bits of four flag bytes as named True or False rows in four blocks. One table,
 * kFlagBlocks, holds the byte, the columns, the top row and the bit names of each block. The label
 * pass draws names from it and the value pass draws states from it, so the two stay lined up when
 * a block is moved.
 */
#include "pages/flags_page.h"

#include "pages/page_rows.h"
#include "pages/value_updater.h"
#include "resources/command_ids.h"

namespace {

// Each title stands 20 px above the first row of its block: 60 over 80, and 215 over 235. The
// names in a block run from bit 0 upward: the battery page tests mask 1 of specialFlag1 for
// temperature compensation, the first name here.
constexpr LabelRow kFlagTitles[] = {
    {50, 60, "<< Special Flag 1 >>"},
    {50, 215, "<< Special Flag 2 >>"},
    {400, 60, "<< Special Flag 3 >>"},
    {400, 215, "<< Special Flag 4 >>"},
};

// One flag byte fills one block; the names are 28 characters each.
constexpr BitBlock kFlagBlocks[] = {
    {&DecodedTelemetry::specialFlag1,
     0,
     230,
     80,
     {"Temp Compensation Enabled..:", "SoC Calculation Completed..:",
      "SoC Initial Calculation < 0:", "Negative Gain Error In Ctrl:",
      "Mode Transition In Progress:", "SCM J1850 Transmitter Valid:",
      "BrownOut Now In Progress...:", "Spare......................:"}},
    {&DecodedTelemetry::specialFlag2,
     0,
     230,
     235,
     {"AmpHr Tracking Mode 1 & 2..:", "Monitor Temperature Sensors:",
      "Spare......................:", "Spare......................:",
      "SCM Output Pwr Rating Known:", "Temp Comp Negative Offset..:",
      "Mode 3 Initial Entry.......:", "A/D Group Selection Flag...:"}},
    {&DecodedTelemetry::specialFlag3,
     350,
     580,
     80,
     {"Connection Present Port #1.:", "Spare......................:",
      "Bypass Mode 2&4 Trip Points:", "Restricted Err Calculations:",
      "Mode Change Authorized.....:", "Mode or Level Timed Out....:",
      "Level Delay Enabled Mode 3.:", "Spare......................:"}},
    {&DecodedTelemetry::specialFlag4,
     350,
     580,
     235,
     {"AmpHr Tracking Modes 1,2,3.:", "Spare......................:",
      "Spare......................:", "Spare......................:",
      "Spare......................:", "Spare......................:",
      "Fault Mode Encountered.....:", "Completion Mode Encountered:"}},
};

} // namespace

void PaintFlagLabels(DrawList& dc) {
    // Chosen once for titles and bit names, as neither call below is given a font.
    dc.SelectFont(win::Font::Fixed);
    DrawLabelRows(dc, kFlagTitles);
    DrawBitBlockNames(dc, kFlagBlocks);
}

void DrawFlagValues(DrawList& dc, const DecodedTelemetry& d) {
    DrawBitBlockValues(dc, d, kFlagBlocks);
}

int UpdateFlagValues(win::HWND hwnd, const TelemetryFrame&, int) {
    return UpdateValues(hwnd, IDM_FLAGS_PAGE, DrawFlagValues);
}
