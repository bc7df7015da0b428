// Battery Data: type names, value formats, 16-bit signs and the amp-hour return rows.
#include <gtest/gtest.h>

#include <string>

#include "pages/battery_data_page.h"
#include "pages/page_dispatch.h"
#include "telemetry/decode_frame.h"
#include "tests/pages/page_test_support.h"

namespace {

using pagetest::frameWith;
using pagetest::TextAt;

// The names are padded with blanks to 20 characters, the length of the text for unknown codes too.
// The blanks are part of what is compared.
TEST(BatteryTypeName, EveryCodeGivesItsTableNameAndOthersAreUnknown) {
    pagetest::ExpectCodeTable(
        "battery type", [](unsigned code) { return std::string(BatteryTypeName(code)); },
        {
            {1, "Gates (SLA) G12V38AH"},
            {2, "Gates (SLA) G12V26AH"},
            {3, "GNB (SLA) Upsolyte  "},
            {4, "GNB (SLA) Evolyte   "},
            {5, "GNB (SLA) Champion  "},
            {6, "Sonnenshein (SLA)   "},
            {7, "Trojan TEB225       "},
            {8, "Genesis G12V38AH10C "},
            {9, "Electrosource 12N95 "},
            {10, "Ovonic OVC12 NMH    "},
        },
        "Battery Type Unknown");
}

// Texts gives \"x,y:text\" in drawing order, so a label that is moved, renamed or drawn out of
// turn fails. The gap at x 350 between y 150 and 240 is deliberate: the amp-hour return rows bring
// their own labels when the values are drawn.
TEST(BatteryDataLabels, EveryRowAtItsPlaceInTableOrder) {
    DrawList list;
    PaintBatteryDataLabels(list);
    const std::vector<std::string> expected = {
        "0,60:Present Charge State..:",      "0,75:Initial Charge State..:",
        "0,105:Battery Type Installed:",     "0,120:Number of Strings.....:",
        "0,135:Batteries Per String..:",     "0,150:Cells Per Battery.....:",
        "0,165:Battery Ampere Rating.:",     "0,195:Maximum Voltage (Vmax):",
        "0,210:Max Temp Comp. Voltage:",     "0,225:Present Voltage.......:",
        "0,240:Startup Voltage.......:",     "0,255:Min Temp Comp. Voltage:",
        "0,270:Minimum Voltage (Vmin):",     "0,285:Temp Comp Offset Volt.:",
        "0,315:Temp. Compensation On.:",     "0,330:Maximum Battery Temp..:",
        "0,345:Raw Temperature 1.....:",     "0,360:Filtered Temperature 1:",
        "0,375:Raw Temperature 2.....:",     "0,390:Filtered Temperature 2:",
        "0,405:Minimum Battery Temp..:",     "350,90:Maximum AmpHrs Allowed..:",
        "350,105:Total Amp Hrs Applied...:", "350,120:Maximum AmpMins Allowed.:",
        "350,135:Total Amp Mins Applied..:", "350,150:Filtered Current........:",
        "350,240:AmpHours Applied Mode 1.:", "350,255:AmpHours Applied Mode 2.:",
        "350,270:AmpHours Applied Mode 3.:", "350,285:AmpHours Applied Mode 4.:",
    };
    EXPECT_EQ(pagetest::Texts(list), expected);
    for (const auto& op : list.Ops()) {
        EXPECT_EQ(op.font, win::Font::Fixed) << list.TextOf(op);
    }
}

// A case changes one field of a default DecodedTelemetry and looks at one place on the page.
struct ValueCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*set)(DecodedTelemetry&);
    int x, y;
    const char* expected;
};

// The trailing blanks are part of the format and differ from field to field. Compensation depends
// on bit 0 of the flag alone: 0x01 reads True, while 0xFE, with the other seven bits set, reads
// False. A temperature is shown twice on its row, so 19 c at x 190 has 66 f (19 * 9 / 5 + 32 =
// 66.2) at x 220.
TEST(BatteryDataValues, Formats) {
    const ValueCase cases[] = {
        {"state of charge", [](DecodedTelemetry& d) { d.stateOfCharge = 80; }, 190, 60,
         "80 %     "},
        {"type name", [](DecodedTelemetry& d) { d.batteryType = 9; }, 190, 105,
         "Electrosource 12N95 "},
        {"count without trailing blanks", [](DecodedTelemetry& d) { d.numberOfStrings = 2; }, 190,
         120, "2  "},
        {"three-digit count", [](DecodedTelemetry& d) { d.cellsPerBattery = 120; }, 190, 150,
         "120"},
        {"rating", [](DecodedTelemetry& d) { d.batteryAmpereRating = 95; }, 190, 165, "95   "},
        {"integer voltage as a real", [](DecodedTelemetry& d) { d.maxVoltage = 408; }, 190, 195,
         "408.00  "},
        {"compensated minimum as a real", [](DecodedTelemetry& d) { d.minTempCompVoltage = 7; },
         190, 255, "7.00  "},
        {"compensation on", [](DecodedTelemetry& d) { d.specialFlag1 = 0x01; }, 190, 315,
         "True   "},
        {"compensation off", [](DecodedTelemetry& d) { d.specialFlag1 = 0xFE; }, 190, 315,
         "False  "},
        {"maximum temperature", [](DecodedTelemetry& d) { d.maxTemperature = -27; }, 190, 330,
         "-27c  "},
        {"sensor temperature", [](DecodedTelemetry& d) { d.rawTemperature1 = 19; }, 190, 345,
         "19 c "},
        {"minimum in Fahrenheit: no blank before the bracket here",
         [](DecodedTelemetry& d) { d.minTemperature = 19; }, 220, 405, " <66 f>  "},
        {"maximum amp-minutes", [](DecodedTelemetry& d) { d.maxAmpMinutesAllowed = -5; }, 555, 120,
         "-5   "},
        {"amp-hours of mode 4", [](DecodedTelemetry& d) { d.modeAmpHours[4] = 12.345; }, 555, 285,
         "12.35  "},
    };
    for (const auto& c : cases) {
        // A new object for each case keeps a field set by one from showing up in the next.
        DecodedTelemetry d;
        c.set(d);
        DrawList list;
        DrawBatteryDataValues(list, d);
        EXPECT_EQ(TextAt(list, c.x, c.y), c.expected) << c.name;
    }
}

// The same 16 bits are read in two ways. Bytes 0x80 and 0x00 make 0x8000, which is -32768 as a
// signed number in the amp-minutes row but 32768 as an unsigned one in the amp-hours row.
TEST(BatteryDataValues, TotalAmpMinutesShowSignedWhileAmpHoursCountUnsigned) {
    DecodedTelemetry d;
    DecodeFrame(frameWith({{88, 1}, {143, 0x80}, {144, 0x00}}), d);
    DrawList list;
    DrawBatteryDataValues(list, d);
    EXPECT_EQ(TextAt(list, 555, 135), "-32768  ");
    EXPECT_EQ(TextAt(list, 555, 105), "546.13  "); // 32768 / 60
}

// The second frame is of mode 0 and does not give byte 91, yet the page still shows the 55 that
// the first frame brought. The values are drawn in mode 0 too, not held back until charging
// starts.
TEST(BatteryDataValues, DrawnWhateverTheChargeMode) {
    pagetest::MainWindow window;
    window.info().fConnected = 1;
    DecodeFrame(frameWith({{88, 1}, {91, 55}}));
    DecodeFrame(frameWith({{88, 0}}));
    ASSERT_EQ(UpdatePageValues(window.hwnd(), IDM_BATTERY_PAGE, {}, 256), 1);
    EXPECT_EQ(TextAt(window.ops(), 190, 60), "55 %     ");
    EXPECT_EQ(TextAt(window.ops(), 555, 285), "0.00  ");
}

// The amp-hour return rows: A1 to A3 amp-minutes, D amp-minutes per amp-hour.
struct ReturnCase {
    const char* name;
    // Bit 0 of flag2 selects the mode 2 rows and bit 0 of flag4 the mode 3 rows.
    std::uint8_t flag2, flag4;
    // Unsigned 16-bit amp-minutes for modes 1 to 3; the sum of a1 and a2 is kept to 16 bits as
    // well.
    std::uint16_t a1, a2, a3;
    // The return percentages R for mode 2 and mode 3. They are signed, so a negative one can occur
    // and has a row of its own below.
    std::int16_t r2, r3;
    std::vector<std::string> expected; // label and value at y = 180, 195, 210
};

// Mode 2 requires R percent of the mode 1 amp-minutes: 600 * 50 / 100 / 60 = 5.00, and 300 of 600
// returned is 50%. Mode 3 does the same with modes 1 and 2 together: 1200 * 20 / 100 / 60 = 4.00.
// In the wrapping case 65000 + 1000 becomes 464, so 232 amp-minutes are required, shown as 3.87,
// and 232 of 464 is 50%.
TEST(BatteryDataValues, AmpHourReturnRows) {
    const ReturnCase cases[] = {
        {"mode 2",
         1,
         0,
         600,
         300,
         0,
         50,
         0,
         {"AmpHours Required Mode 2:", "5.00  ", "Return % of Mode1 AmpHrs:", "50 % ",
          "Mode 1 % Returned.......:", "50.00%  "}},
        {"mode 2 with R = 0",
         1,
         0,
         600,
         300,
         0,
         0,
         0,
         {"AmpHours Required Mode 2:", "0.00  ", "Return % of Mode1 AmpHrs:", "0  % ",
          "Mode 1 % Returned.......:", "0.00%  "}},
        {"mode 2 with a negative R",
         1,
         0,
         600,
         300,
         0,
         -5,
         0,
         {"AmpHours Required Mode 2:", "0.00  ", "Return % of Mode1 AmpHrs:", "-5 % ",
          "Mode 1 % Returned.......:", "0.00%  "}},
        {"mode 2 without mode 1 amp-minutes",
         1,
         0,
         0,
         300,
         0,
         50,
         0,
         {"AmpHours Required Mode 2:", "0.00  ", "Return % of Mode1 AmpHrs:", "50 % ",
          "Mode 1 % Returned.......:", "0.00%  "}},
        {"mode 3",
         0,
         1,
         600,
         600,
         240,
         0,
         20,
         {"AmpHours Required Mode 3:", "4.00  ", "Return % of AmpHours....:", "20 % ",
          "Mode 1 & 2 % Returned...:", "20.00%  "}},
        {"mode 3 sum wraps past 65535",
         0,
         1,
         65000,
         1000,
         232,
         0,
         50,
         {"AmpHours Required Mode 3:", "3.87  ", "Return % of AmpHours....:", "50 % ",
          "Mode 1 & 2 % Returned...:", "50.00%  "}},
        {"mode 3 with R = 0",
         0,
         1,
         600,
         600,
         240,
         0,
         0,
         {"AmpHours Required Mode 3:", "0.00  ", "Return % of AmpHours....:", "0  % ",
          "Mode 1 & 2 % Returned...:", "0.00%  "}},
        {"both bits: mode 3 stays visible",
         1,
         1,
         600,
         600,
         240,
         50,
         20,
         {"AmpHours Required Mode 3:", "4.00  ", "Return % of AmpHours....:", "20 % ",
          "Mode 1 & 2 % Returned...:", "20.00%  "}},
    };
    // When R is zero or negative, or mode 1 has no amp-minutes, both results read zero, even
    // though 300 amp-minutes were applied in mode 2. The percentage itself is still shown as it
    // was received, -5 included.
    for (const auto& c : cases) {
        DecodedTelemetry d;
        d.specialFlag2 = c.flag2;
        d.specialFlag4 = c.flag4;
        // The index is the mode number, so element 0 belongs to mode 0 and the table's a1 to a3
        // start at element 1.
        d.modeAmpMinutes = {0, c.a1, c.a2, c.a3, 0};
        d.mode1ReturnPercent = c.r2;
        d.modes12ReturnPercent = c.r3;
        d.ampMinutesPerAmpHour = 60;
        DrawList list;
        DrawBatteryDataValues(list, d);
        // Labels stand at x 350 and values at 555, which is why `expected` alternates between the
        // two. With both flags set the mode 3 texts must be the ones found at these places.
        for (int row = 0; row < 3; ++row) {
            const int y = 180 + 15 * row;
            EXPECT_EQ(TextAt(list, 350, y), c.expected[2 * row]) << c.name << " y " << y;
            EXPECT_EQ(TextAt(list, 555, y), c.expected[2 * row + 1]) << c.name << " y " << y;
        }
        for (const auto& op : list.Ops()) {
            // These labels are drawn together with the values but keep the fixed font of the other
            // labels; the rest of the list is in the System font.
            EXPECT_EQ(op.font, op.x == 350 ? win::Font::Fixed : win::Font::System) << c.name;
        }
    }
}

// The flags are 0xFE, so their seven other bits are set and still bring up no row; bit 0 alone
// decides. The amp-minutes and the percentage are filled in to show that data without the flag is
// not enough.
TEST(BatteryDataValues, NoReturnRowsWithoutTrackingAndAnUnsignedDivisor) {
    DecodedTelemetry d;
    d.specialFlag2 = 0xFE;
    d.specialFlag4 = 0xFE;
    d.modeAmpMinutes = {0, 600, 300, 240, 0};
    d.mode1ReturnPercent = 50;
    DrawList list;
    DrawBatteryDataValues(list, d);
    for (int y = 180; y <= 210; y += 15) {
        // TextAt returns an empty optional when nothing was drawn at a place, which is different
        // from an empty text.
        EXPECT_FALSE(TextAt(list, 350, y).has_value()) << y;
        EXPECT_FALSE(TextAt(list, 555, y).has_value()) << y;
    }
    // A byte 34 of 0xC4 (-60) divides by 65476.
    d.specialFlag2 = 1;
    // Chosen equal to the divisor: -60 as an unsigned 16-bit number is 65536 - 60 = 65476, so half
    // of 65476 divided by 65476 is 0.50. A signed divisor would give a large negative number.
    d.modeAmpMinutes[1] = 65476;
    d.ampMinutesPerAmpHour = -60;
    DrawList wide;
    DrawBatteryDataValues(wide, d);
    EXPECT_EQ(TextAt(wide, 555, 180), "0.50  ");
}

} // namespace
