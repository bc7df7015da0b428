/*
 * Shows four port bytes bit by bit from one constant table. The label painter and the value drawer
 * both walk that table, so a name and its value keep the same row. On an update, UpdateValues
 * decides whether to draw and calls DrawPortValues back with the decoded record.
 */
#include "pages/port_status_page.h"

#include "pages/page_rows.h"
#include "pages/value_updater.h"
#include "resources/command_ids.h"

namespace {

// One port fills one block; the names are 23 characters each.
constexpr BitBlock kPortBlocks[] = {
    {&DecodedTelemetry::portA,
     0,
     190,
     60,
     {"Port A, Bit 0.........:", "Port A, Bit 1.........:", "Port A, Bit 2.........:",
      "Port A, Bit 3.........:", "Port A, Bit 4.........:", "Port A, Bit 5.........:",
      "Port A, Bit 6.........:", "Port A, Bit 7.........:"}},
    {&DecodedTelemetry::portB,
     0,
     190,
     195,
     {"Port B, Bit 0.........:", "Port B, Bit 1.........:", "Port B, Bit 2.........:",
      "Port B, Bit 3.........:", "Port B, Bit 4.........:", "Port B, Bit 5.........:",
      "Port B, Bit 6.........:", "Port B, Bit 7.........:"}},
    {&DecodedTelemetry::portC,
     350,
     540,
     60,
     {"Port C, Bit 0.........:", "Port C, Bit 1.........:", "Port C, Bit 2.........:",
      "Port C, Bit 3.........:", "Port C, Bit 4.........:", "Port C, Bit 5.........:",
      "Port C, Bit 6.........:", "Port C, Bit 7.........:"}},
    {&DecodedTelemetry::portD,
     350,
     540,
     195,
     {"Port D, Bit 0.........:", "Port D, Bit 1.........:", "Port D, Bit 2.........:",
      "Port D, Bit 3.........:", "Port D, Bit 4.........:", "Port D, Bit 5.........:",
      "Port D, Bit 6.........:", "Port D, Bit 7.........:"}},
};

} // namespace

void PaintPortLabels(DrawList& dc) {
    dc.SelectFont(win::Font::Fixed);
    // Port A's rows run from y = 60 to 165 (60 + 15 x 7) and port B starts at 195, which leaves
    // one 15-pixel row empty between them.
    DrawBitBlockNames(dc, kPortBlocks);
}

void DrawPortValues(DrawList& dc, const DecodedTelemetry& d) {
    DrawBitBlockValues(dc, d, kPortBlocks);
}

int UpdatePortValues(win::HWND hwnd, const TelemetryFrame&, int) {
    // DrawPortValues is passed as a PageValues pointer, so its signature must keep matching that
    // type.
    return UpdateValues(hwnd, IDM_PORT_STATUS_PAGE, DrawPortValues);
}
