// J1850: the status bits, the header byte, the sections chosen by source
// address and the text tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "pages/j1850_page.h"
#include "pages/page_dispatch.h"
#include "telemetry/decode_frame.h"
#include "tests/pages/page_test_support.h"

namespace {

using pagetest::frameWith;
using pagetest::TextAt;

std::vector<std::string> StatusRows(std::uint16_t status) {
    DecodedTelemetry d;
    d.j1850ReceiverStatus = status;
    DrawList list;
    DrawJ1850Values(list, d);
    std::vector<std::string> rows;
    for (int y = 60; y <= 135; y += 15) {
        rows.push_back(TextAt(list, 240, y).value_or("<none>"));
    }
    return rows;
}

// Bit 0x80 reports a receiver error and the low two bits give its code, shown only when that bit
// is set. The gate matters because code 0 is itself an error: 0xA0 reads as a CRC error, while
// 0x00 must read as no error. Bits 0x30 hold the transmitter result: 0x92 has 1 there (underrun),
// 0xA0 has 2 (lost arbitration) and 0xFF has 3 (successful).
TEST(J1850Values, StatusRows) {
    struct Case {
        std::uint16_t status;
        std::vector<std::string> rows;
    } cases[] = {
        {0x00,
         {"No Errors Detected       ", "No RFIFO Overrun Detected",
          "Transmitter Not Involved      ", "Not An In-Frame Response Message",
          "Response Without CRC          ", "No Errors Detected           "}},
        {0xFF,
         {"Receiver Error Detected  ", "RFIFO Overrun Error      ",
          "Transmitter Was Successful    ", "In-Frame Response Message       ",
          "Response With CRC             ", "A Break Symbol Was Received   "}},
        {0x03, // an error code without the error bit is not shown
         {"No Errors Detected       ", "No RFIFO Overrun Detected",
          "Transmitter Not Involved      ", "Not An In-Frame Response Message",
          "Response Without CRC          ", "No Errors Detected           "}},
        {0x81,
         {"Receiver Error Detected  ", "No RFIFO Overrun Detected",
          "Transmitter Not Involved      ", "Not An In-Frame Response Message",
          "Response Without CRC          ", "Incomlete Byte Received       "}},
        {0x92,
         {"Receiver Error Detected  ", "No RFIFO Overrun Detected",
          "Transmitter Underrun          ", "Not An In-Frame Response Message",
          "Response Without CRC          ", "Bit Timing Error Detected     "}},
        {0xA0,
         {"Receiver Error Detected  ", "No RFIFO Overrun Detected",
          "Transmitter Lost Arbitration  ", "Not An In-Frame Response Message",
          "Response Without CRC          ", "CRC Error Was Detected        "}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatusRows(c.status), c.rows) << c.status;
    }
}

// The rows of one section, from its first row down: 8 rows for the vehicle,
// 7 for the SCM.
std::vector<std::string> SectionRows(const DrawList& list, int firstY, int rows) {
    std::vector<std::string> out;
    for (int i = 0; i < rows; ++i) {
        out.push_back(TextAt(list, 240, firstY + 15 * i).value_or("<none>"));
    }
    return out;
}

// Source 0x72 fills eight rows from y = 180 to 285 and source 0xF2 fills seven from 330 to 420.
// Any other source leaves the status rows, which end at 135, as the last thing drawn. The target
// address only supplies a text and selects nothing, as the last case shows with target 0x72.
TEST(J1850Values, SectionChosenBySourceAddress) {
    struct Case {
        const char* name;
        void (*set)(DecodedTelemetry&);
        std::vector<std::string> vehicle;
        std::vector<std::string> scm;
        int lowest;
    } cases[] = {
        {"vehicle message to all nodes",
         [](DecodedTelemetry& d) {
             // The top three bits of the header are the priority, 0xE8 >> 5 = 7, and the set bit
             // 0x08 means that no in-frame response is allowed.
             d.j1850Header = 0xE8;
             d.j1850SourceAddress = 0x72;
             d.j1850TargetAddress = 0xFE;
             d.chargerPowerRequestedPct = 50.2;
             d.vehicleChargingStatus = 0x46;
             d.batteryPackSoc = 100;
             d.delayedWakeUpMins = 300;
         },
         {"7", "IFR Not Allowed     ", "All Nodes                     ",
          "On-Vehicle Charge Controller  ", "50.20%    ", "0x46 - ", "100%       ",
          "300   Mins    "},
         std::vector<std::string>(7, "<none>"),
         285},
        {"vehicle: state of charge above 100, wake-up past 32767",
         [](DecodedTelemetry& d) {
             // The header, power request and charging status are not set here, so the expected
             // "0", "0.00%" and "0x00 - " rely on a new record starting at zero. Any percentage
             // above 100 is replaced by the word Charging.
             d.j1850SourceAddress = 0x72;
             d.j1850TargetAddress = 0xF2;
             d.batteryPackSoc = 101;
             d.delayedWakeUpMins = 40000;
         },
         {"0", "IFR Allowed         ", "Off-Vehicle Charging System   ",
          "On-Vehicle Charge Controller  ", "0.00%    ", "0x00 - ", "Charging", "-25536 Mins    "},
         std::vector<std::string>(7, "<none>"),
         285},
        {"SCM message",
         [](DecodedTelemetry& d) {
             // 0x20 >> 5 gives priority 1, and with bit 0x08 clear the response is allowed.
             d.j1850Header = 0x20;
             d.j1850SourceAddress = 0xF2;
             d.j1850TargetAddress = 0x72;
             // The rating is in hundredths of a kilowatt, so 1234 shows as 12.34.
             d.chargerOutputPowerRating = 1234;
             d.chargerMinOutputPower = 0;
             d.chargerStatusMessage = 2;
         },
         std::vector<std::string>(8, "<none>"),
         {"1", "IFR Allowed         ", "On-Vehicle Charge Controller  ",
          "Off-Vehicle Charging System   ", "12.34 kw   ", "0.00 kw   ", "2   - "},
         420},
        {"other source: status rows only",
         [](DecodedTelemetry& d) {
             d.j1850SourceAddress = 0x10;
             d.j1850TargetAddress = 0x72;
         },
         std::vector<std::string>(8, "<none>"), std::vector<std::string>(7, "<none>"), 135},
    };
    for (const auto& c : cases) {
        DecodedTelemetry d;
        c.set(d);
        DrawList list;
        DrawJ1850Values(list, d);
        EXPECT_EQ(SectionRows(list, 180, 8), c.vehicle) << c.name;
        EXPECT_EQ(SectionRows(list, 330, 7), c.scm) << c.name;
        // SectionRows looks only at x = 240. Taking the largest y of all operations also catches
        // stray drawing in other columns below the section.
        int lowest = 0;
        for (const auto& op : list.Ops()) {
            lowest = std::max(lowest, op.y);
        }
        EXPECT_EQ(lowest, c.lowest) << c.name << ": nothing drawn below its section";
    }
}

// Each code has an explanation to its right, at x = 295 for the vehicle status and x = 290 for the
// SCM status. SCM code 2 lies between two listed codes and still has to give the unknown text.
TEST(J1850Values, TextsBesideTheCodes) {
    DecodedTelemetry d;
    d.j1850SourceAddress = 0x72;
    d.vehicleChargingStatus = 0x46;
    DrawList vehicle;
    DrawJ1850Values(vehicle, d);
    EXPECT_EQ(TextAt(vehicle, 295, 255), "Max AmpHr Limit Exceeded    ");
    d.vehicleChargingStatus = 0x32;
    DrawList unlisted;
    DrawJ1850Values(unlisted, d);
    EXPECT_EQ(TextAt(unlisted, 295, 255), "Status Code Not Listed      ");

    struct Case {
        std::uint16_t status;
        const char* text;
    } charger[] = {{0, "No Fault Detected             "},
                   {1, "Fault Detected                "},
                   {2, "Unknown SCM Status Message    "},
                   {3, "Communication Fault           "},
                   {4, "Unknown SCM Status Message    "}};
    for (const auto& c : charger) {
        DecodedTelemetry scm;
        // Without this source address the SCM section would not be drawn and every lookup below
        // would come back empty.
        scm.j1850SourceAddress = 0xF2;
        scm.chargerStatusMessage = c.status;
        DrawList list;
        DrawJ1850Values(list, scm);
        EXPECT_EQ(TextAt(list, 290, 420), c.text) << c.status;
    }
}

// Values are drawn over the previous ones, so all texts of one formatter need the same length; a
// shorter one would leave the tail of the old text visible. Every byte value is tried, which
// includes the codes that fall back to a default text.
TEST(J1850Formatters, EveryCodeGivesATextOfTheTablesLength) {
    struct Case {
        const char* name;
        void (*draw)(DrawList&, unsigned, int, int);
        std::size_t length;
    } cases[] = {
        {"receiver error", DrawReceiverError, 25},
        {"rfifo", DrawRfifoStatus, 25},
        {"transmitter", DrawTransmitterAction, 30},
        {"ifr message", DrawIfrMessage, 32},
        {"ifr crc", DrawIfrCrc, 30},
        {"error code", DrawErrorCode, 30},
        {"priority", DrawPriority, 1},
        {"ifr allowed", DrawIfrAllowed, 20},
        {"node address", DrawNodeAddress, 30},
        {"charger status", DrawChargerStatus, 30},
    };
    for (const auto& c : cases) {
        for (unsigned code = 0; code < 256; ++code) {
            DrawList list;
            c.draw(list, code, 240, 60);
            // Must stop the test on failure, because the next line reads the first operation.
            ASSERT_EQ(list.Ops().size(), 1u);
            EXPECT_EQ(list.TextOf(list.Ops()[0]).size(), c.length) << c.name << " " << code;
        }
    }
    DrawList addresses;
    // 0x73 is one above the listed 0x72, so only an exact match may give the controller's name.
    DrawNodeAddress(addresses, 0x73, 240, 210);
    EXPECT_EQ(TextAt(addresses, 240, 210), "Unknown Target Address        ");
}

TEST(J1850Formatters, AddressAndChargerStatusTablesInFull) {
    // Turns a drawing function into a function from code to text, the form ExpectCodeTable is
    // given. The inner lambda copies the pointer because the parameter it comes from is gone by
    // the time it is called.
    const auto drawn = [](void (*draw)(DrawList&, unsigned, int, int)) {
        return [draw](unsigned code) {
            DrawList list;
            draw(list, code, 240, 60);
            return TextAt(list, 240, 60).value_or("<none>");
        };
    };
    pagetest::ExpectCodeTable("node address", drawn(DrawNodeAddress),
                              {
                                  {0x72, "On-Vehicle Charge Controller  "},
                                  {0xF2, "Off-Vehicle Charging System   "},
                                  {0xFE, "All Nodes                     "},
                              },
                              "Unknown Target Address        ");
    pagetest::ExpectCodeTable("charger status", drawn(DrawChargerStatus),
                              {
                                  {0, "No Fault Detected             "},
                                  {1, "Fault Detected                "},
                                  {3, "Communication Fault           "},
                              },
                              "Unknown SCM Status Message    ");
}

// The first frame comes from the vehicle and the second from the SCM. Byte 125 is 0x50 = 80 in the
// first, shown as the state of charge, and 3 in the second, shown as the charger status. Both must
// be visible at the end, so drawing one section may not clear the other.
TEST(J1850Values, EachSectionKeepsItsLastMessageOnScreen) {
    pagetest::MainWindow window(pagetest::StreamOf({
        frameWith({{88, 1}, {123, 0x72}, {122, 0xF2}, {124, 0x22}, {125, 0x50}}),
        frameWith({{88, 1}, {123, 0xF2}, {122, 0x72}, {124, 0x23}, {125, 0x03}}),
    }));
    // The page is chosen before the session runs, so that both frames are drawn on it as they are
    // processed.
    SelectPage(window.hwnd(), IDM_J1850_PAGE);
    ASSERT_TRUE(window.session().Connect());
    window.session().Run();
    const win::Surface& screen = window.hwnd()->surface;
    // Surface cells are 8 by 15 pixels: y = 270 is row 18 and x = 240 is column 30.
    EXPECT_EQ(screen.Row(270 / 15).substr(30), "80 %") << "state of charge of the first message";
    EXPECT_EQ(screen.Row(420 / 15).substr(30, 6), "3   - ");
    EXPECT_EQ(screen.Row(420 / 15).substr(290 / 8), "Communication Fault");
}

// There are 25 operations in all: 23 texts and two horizontal rules. At 8 pixels per character a
// 29-character label ends at 232, just before the values at x = 240.
TEST(J1850Labels, TwentyFiveLabelsOf29CharactersAndTwoRules) {
    DrawList list;
    PaintJ1850Labels(list);
    int lines = 0;
    for (const auto& op : list.Ops()) {
        if (op.isLine) {
            ++lines;
            // The rules separate the sections: 155 lies between the last status row at 135 and the
            // vehicle rows from 180, and 305 between the vehicle's last row at 285 and the SCM
            // rows from 330.
            EXPECT_TRUE(op.y == 155 || op.y == 305);
            EXPECT_EQ(op.x2, 640);
            continue;
        }
        EXPECT_EQ(list.TextOf(op).size(), 29u) << list.TextOf(op);
        EXPECT_EQ(op.font, win::Font::Fixed);
    }
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(list.Ops().size(), 23u + 2u);
    // Operation order counts here: six status labels come first, then the rule, then the vehicle
    // heading.
    EXPECT_TRUE(list.Ops()[6].isLine);
    EXPECT_EQ(list.TextOf(list.Ops()[7]), "<< Vehicle to SCM Messages >>");
}

} // namespace
