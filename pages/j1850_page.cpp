/*
 * Draws the receiver's status byte and the latest decoded J1850 message. The status rows are drawn
 * on every update, while the message rows go to the vehicle or the SCM section according to the
 * source address. Small public functions each cut one bit field out of a byte and use it as an
 * index into a text table, so the mask and the table size must agree. Texts within a table are
 * padded to one length so that a new one covers the old.
 */
#include "pages/j1850_page.h"

#include "pages/overall_charging_page.h"
#include "pages/page_rows.h"
#include "pages/value_updater.h"
#include "resources/command_ids.h"
#include "telemetry/code_text.h"

namespace {

// The two source addresses that decide which message section DrawJ1850Values fills. They also
// appear in kNodeAddresses, which gives their names.
constexpr unsigned kVehicleController = 0x72; // on-vehicle charge controller
constexpr unsigned kChargingSystem = 0xF2;    // off-vehicle charging system: the SCM

// These rows belong to the receiver status byte; their y values match the fixed positions in
// DrawJ1850Values.
constexpr LabelRow kStatusLabels[] = {
    {0, 60, "Receiver Status.............:"},  {0, 75, "Receiver First In First Out.:"},
    {0, 90, "Transmitter Action Status...:"},  {0, 105, "In-Frame Response...........:"},
    {0, 120, "In-Frame Response (CRC).....:"}, {0, 135, "General Error Code Status...:"},
};

// The y values from 180 on must match DrawAddressRows called with 180, followed by the rows of
// DrawVehicleRows.
constexpr LabelRow kVehicleLabels[] = {
    {0, 160, "<< Vehicle to SCM Messages >>"}, {0, 180, "Message Priority............:"},
    {0, 195, "In-Frame Response Required..:"}, {0, 210, "Functional Target Address...:"},
    {0, 225, "Source Address..............:"}, {0, 240, "Charger Power Requested.....:"},
    {0, 255, "Vehicle Charging Status.....:"}, {0, 270, "Battery Pack State Of Charge:"},
    {0, 285, "Delayed Wake-Up Request.....:"},
};

// Matches DrawAddressRows called with 330 and the rows of DrawScmRows.
constexpr LabelRow kScmLabels[] = {
    {0, 310, "<< SCM to Vehicle Messages >>"}, {0, 330, "Message Priority............:"},
    {0, 345, "In-Frame Response Required..:"}, {0, 360, "Functional Target Address...:"},
    {0, 375, "Source Address..............:"}, {0, 390, "Charger Output Power Rating.:"},
    {0, 405, "Charger Minimum Output Power:"}, {0, 420, "Charger Status Message......:"},
};

constexpr const char* kReceiverError[] = {"No Errors Detected       ", "Receiver Error Detected  "};
constexpr const char* kRfifoStatus[] = {"No RFIFO Overrun Detected", "RFIFO Overrun Error      "};
// Four texts for a two-bit field, so every possible index has an entry.
constexpr const char* kTransmitterAction[] = {
    "Transmitter Not Involved      ", "Transmitter Underrun          ",
    "Transmitter Lost Arbitration  ", "Transmitter Was Successful    "};
constexpr const char* kIfrMessage[] = {"Not An In-Frame Response Message",
                                       "In-Frame Response Message       "};
constexpr const char* kIfrCrc[] = {"Response Without CRC          ",
                                   "Response With CRC             "};
constexpr const char* kErrorCode[] = {
    "CRC Error Was Detected        ", "Incomlete Byte Received       ",
    "Bit Timing Error Detected     ", "A Break Symbol Was Received   "};
constexpr const char* kPriority[] = {"0", "1", "2", "3", "4", "5", "6", "7"};
// A clear bit means a response is allowed, a set bit that it is not.
constexpr const char* kIfrAllowed[] = {"IFR Allowed         ", "IFR Not Allowed     "};

// Row 135 while bit 7 is clear: four characters longer than the text of the
// same words in row 60, to cover the longest error code text.
constexpr const char* kNoErrorCode = "No Errors Detected           ";

constexpr CodeText kNodeAddresses[] = {
    {0x72, "On-Vehicle Charge Controller  "},
    {0xF2, "Off-Vehicle Charging System   "},
    {0xFE, "All Nodes                     "},
};
constexpr const char* kUnknownAddress = "Unknown Target Address        ";

// Code 2 has no entry and shows the unknown text, like any code above 3.
constexpr CodeText kChargerStatuses[] = {
    {0, "No Fault Detected             "},
    {1, "Fault Detected                "},
    {3, "Communication Fault           "},
};
constexpr const char* kUnknownChargerStatus = "Unknown SCM Status Message    ";

// Rows common to both sections, from y: priority, in-frame response, target
// and source address.
void DrawAddressRows(DrawList& dc, const DecodedTelemetry& d, int y) {
    // Priority and in-frame response come from the same header byte. A header of 0x68 is 0110 1000
    // in binary: the top three bits give priority 3, and bit 3 is set, so the next row reads "IFR
    // Not Allowed".
    DrawPriority(dc, d.j1850Header, 240, y);
    DrawIfrAllowed(dc, d.j1850Header, 240, y + 15);
    DrawNodeAddress(dc, d.j1850TargetAddress, 240, y + 30);
    DrawNodeAddress(dc, d.j1850SourceAddress, 240, y + 45);
}

void DrawVehicleRows(DrawList& dc, const DecodedTelemetry& d) {
    DrawAddressRows(dc, d, 180);
    dc.Format(240, 240, "%03.2f%%    ", {d.chargerPowerRequestedPct});
    dc.Format(240, 255, "0x%02X - ", {d.vehicleChargingStatus});
    // Starts at x = 295 to leave room for the hexadecimal code and dash drawn at 240.
    dc.Text(295, 255, ChargeStatusText(d.vehicleChargingStatus));
    // A value above 100 cannot be a percentage and is shown as a word: 80 gives a percent figure,
    // 101 gives "Charging". The blanks after the percent sign help cover that word when a
    // percentage returns.
    if (d.batteryPackSoc > 100) {
        dc.Text(240, 270, "Charging");
    } else {
        dc.Format(240, 270, "%-3d%%       ", {d.batteryPackSoc});
    }
    dc.Format(240, 285, "%-5d Mins    ", {d.delayedWakeUpMins});
}

void DrawScmRows(DrawList& dc, const DecodedTelemetry& d) {
    DrawAddressRows(dc, d, 330);
    // Ratings come in hundredths of a kilowatt.
    dc.Format(240, 390, "%-1.2f kw   ", {d.chargerOutputPowerRating / 100.0});
    // Dividing by 100.0 rather than 100 keeps the fraction: 150 shows as 1.50 kw.
    dc.Format(240, 405, "%-1.2f kw   ", {d.chargerMinOutputPower / 100.0});
    dc.Format(240, 420, "%-3d - ", {d.chargerStatusMessage});
    DrawChargerStatus(dc, d.chargerStatusMessage, 290, 420);
}

} // namespace

// Bit 7 of the receiver status. The mask after the shift keeps the index at 0 or 1 whatever higher
// bits the argument carries.
void DrawReceiverError(DrawList& dc, unsigned code, int x, int y) {
    dc.Text(x, y, kReceiverError[(code >> 7) & 1]);
}
void DrawRfifoStatus(DrawList& dc, unsigned code, int x, int y) {
    dc.Text(x, y, kRfifoStatus[(code >> 6) & 1]);
}
// Bits 5 and 4 taken together: 0x30 gives index 3, the successful case.
void DrawTransmitterAction(DrawList& dc, unsigned code, int x, int y) {
    dc.Text(x, y, kTransmitterAction[(code >> 4) & 3]);
}
void DrawIfrMessage(DrawList& dc, unsigned code, int x, int y) {
    dc.Text(x, y, kIfrMessage[(code >> 3) & 1]);
}
void DrawIfrCrc(DrawList& dc, unsigned code, int x, int y) {
    dc.Text(x, y, kIfrCrc[(code >> 2) & 1]);
}
// The lowest two bits. Zero is a real error here, the CRC error, so the caller has to check bit 7
// first.
void DrawErrorCode(DrawList& dc, unsigned code, int x, int y) {
    dc.Text(x, y, kErrorCode[code & 3]);
}
// The top three bits of the header byte, 0 to 7.
void DrawPriority(DrawList& dc, unsigned code, int x, int y) {
    dc.Text(x, y, kPriority[(code >> 5) & 7]);
}
// Bit 3 again, but of the message header; DrawIfrMessage reads bit 3 of the receiver status.
void DrawIfrAllowed(DrawList& dc, unsigned code, int x, int y) {
    dc.Text(x, y, kIfrAllowed[(code >> 3) & 1]);
}
// Serves for both target and source, so an unlisted source is also called an unknown target
// address.
void DrawNodeAddress(DrawList& dc, unsigned code, int x, int y) {
    dc.Text(x, y, CodeTextOf(kNodeAddresses, code, kUnknownAddress));
}
void DrawChargerStatus(DrawList& dc, unsigned code, int x, int y) {
    dc.Text(x, y, CodeTextOf(kChargerStatuses, code, kUnknownChargerStatus));
}

void PaintJ1850Labels(DrawList& dc) {
    dc.SelectFont(win::Font::Fixed);
    DrawLabelRows(dc, kStatusLabels);
    // The rules at y = 155 and 305 span the layout width and part the three sections.
    dc.Line(0, 155, 640, 155);
    DrawLabelRows(dc, kVehicleLabels);
    dc.Line(0, 305, 640, 305);
    DrawLabelRows(dc, kScmLabels);
}

void DrawJ1850Values(DrawList& dc, const DecodedTelemetry& d) {
    // One byte feeds the first six rows. For example, 0x92 is 1001 0010 in binary: an error is
    // reported, there is no overrun, the transmitter field is 1 (underrun), both in-frame bits are
    // clear, and error code 2 is a bit timing error.
    const unsigned status = d.j1850ReceiverStatus;
    DrawReceiverError(dc, status, 240, 60);
    DrawRfifoStatus(dc, status, 240, 75);
    DrawTransmitterAction(dc, status, 240, 90);
    DrawIfrMessage(dc, status, 240, 105);
    DrawIfrCrc(dc, status, 240, 120);
    // The error code means something only while the receiver reports an error.
    if (status & 0x80) {
        DrawErrorCode(dc, status, 240, 135);
    } else {
        dc.Text(240, 135, kNoErrorCode);
    }
    // The decoded record holds one message at a time, with shared header and address fields, so
    // the source address tells whose it is. From any other source, neither section gets new rows
    // and the status rows alone are drawn.
    if (d.j1850SourceAddress == kVehicleController) {
        DrawVehicleRows(dc, d);
    } else if (d.j1850SourceAddress == kChargingSystem) {
        DrawScmRows(dc, d);
    }
}

// As on the other value pages, the frame is unused and the drawing relies on telemetry decoded
// beforehand.
int UpdateJ1850Values(win::HWND hwnd, const TelemetryFrame&, int) {
    return UpdateValues(hwnd, IDM_J1850_PAGE, DrawJ1850Values);
}
