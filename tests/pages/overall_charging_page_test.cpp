// Overall Charging: value formats, status texts, the mode table and the mode 0 gate.
#include <gtest/gtest.h>

#include <string>

#include "pages/overall_charging_page.h"
#include "pages/page_dispatch.h"
#include "telemetry/decode_frame.h"
#include "tests/pages/page_test_support.h"

namespace {

using pagetest::frameWith;
using pagetest::TextAt;

// A record of a charging mode, as the page sees it once a frame of a mode
// other than 0 has been decoded.
DecodedTelemetry Charging() {
    DecodedTelemetry d;
    // Any mode from 1 to 4 would do; mode 0 would not, because it refreshes only the header values
    // of this page.
    d.chargeMode = 1;
    return d;
}

// One field change and the exact text it must give at one pixel position. The setter is a plain
// function pointer, so the lambdas in the tables cannot capture anything.
struct ValueCase {
    const char* name;
    void (*set)(DecodedTelemetry&);
    int x, y;
    const char* expected;
};

void CheckValues(std::initializer_list<ValueCase> cases) {
    for (const auto& c : cases) {
        // Every case starts from a new record, so a field set by one case cannot affect the next.
        DecodedTelemetry d = Charging();
        c.set(d);
        DrawList list;
        DrawOverallChargingValues(list, d);
        // A position where nothing was drawn gives an empty optional, which compares unequal to
        // the text and fails the case.
        EXPECT_EQ(TextAt(list, c.x, c.y), c.expected) << c.name << " at " << c.x << "," << c.y;
    }
}

// Zero padding in a width of three shows only for short numbers: the minimum voltage 5 becomes
// 005, but 2.50 already has four characters and gains nothing.
TEST(OverallChargingValues, FormatsOfTheLeftColumn) {
    CheckValues({
        {"raw voltage", [](DecodedTelemetry& d) { d.rawVoltage = 408.163; }, 190, 60, "408.16  "},
        {"small voltage keeps no leading zeros",
         [](DecodedTelemetry& d) { d.filteredVoltage = 2.5; }, 190, 75, "2.50  "},
        {"negative offset", [](DecodedTelemetry& d) { d.tempCompOffsetVoltage = -2.0408; }, 190, 90,
         "-2.04  "},
        {"raw current", [](DecodedTelemetry& d) { d.rawCurrent = 38.0952; }, 190, 120, "38.1  "},
        {"charge command", [](DecodedTelemetry& d) { d.chargeCommand = 7; }, 190, 240, "7     "},
        {"state of charge", [](DecodedTelemetry& d) { d.stateOfCharge = 80; }, 190, 255,
         "80 %        "},
        {"power setting", [](DecodedTelemetry& d) { d.chargerPowerSettingPct = 100.0; }, 190, 270,
         "100.00%    "},
        {"maximum voltage", [](DecodedTelemetry& d) { d.maxVoltage = 408; }, 190, 315, "408  "},
        {"minimum voltage zero-padded", [](DecodedTelemetry& d) { d.minVoltage = 5; }, 190, 330,
         "005  "},
    });
}

// Celsius is drawn at x = 190 and Fahrenheit at x = 220 in the same row. Numbers are
// left-justified in three places, which is why 19 is followed by a blank before its c and -27 is
// not. The Fahrenheit value is truncated after adding a half: 93 gives 167.4 + 32.5 = 199.9, shown
// as 199.
TEST(OverallChargingValues, TemperaturesInCelsiusAndTruncatedFahrenheit) {
    CheckValues({
        {"sensor -27 C", [](DecodedTelemetry& d) { d.rawTemperature1 = -27; }, 190, 165, "-27c "},
        {"sensor -27 C is -16 F, toward zero", [](DecodedTelemetry& d) { d.rawTemperature1 = -27; },
         220, 165, " <-16f>  "},
        {"filtered sensor 1", [](DecodedTelemetry& d) { d.filteredTemperature1 = 19; }, 190, 180,
         "19 c "},
        {"raw sensor 2", [](DecodedTelemetry& d) { d.rawTemperature2 = 93; }, 220, 195,
         " <199f>  "},
        {"filtered sensor 2", [](DecodedTelemetry& d) { d.filteredTemperature2 = 0; }, 220, 210,
         " <32 f>  "},
        {"maximum has two blanks after c", [](DecodedTelemetry& d) { d.maxTemperature = 93; }, 190,
         360, "93 c  "},
        {"maximum in Fahrenheit", [](DecodedTelemetry& d) { d.maxTemperature = 93; }, 220, 360,
         " <199f>  "},
        {"minimum 19 C", [](DecodedTelemetry& d) { d.minTemperature = 19; }, 190, 375, "19 c  "},
        {"minimum has a blank before the bracket",
         [](DecodedTelemetry& d) { d.minTemperature = 19; }, 220, 375, " <66 f >  "},
    });
}

// The hex value at x = 190 and the text at x = 235 are separate. An unlisted code such as 0x32
// therefore still shows its number beside the fallback text.
TEST(OverallChargingValues, ChargeStatusHexAndText) {
    CheckValues({
        {"listed code", [](DecodedTelemetry& d) { d.chargeStatus = 0x46; }, 190, 285, "0x46 - "},
        {"its text", [](DecodedTelemetry& d) { d.chargeStatus = 0x46; }, 235, 285,
         "Max AmpHr Limit Exceeded    "},
        {"4k + 2 but not listed", [](DecodedTelemetry& d) { d.chargeStatus = 0x32; }, 235, 285,
         "Status Code Not Listed      "},
        {"not listed keeps its hex", [](DecodedTelemetry& d) { d.chargeStatus = 0x32; }, 190, 285,
         "0x32 - "},
        {"code 0", [](DecodedTelemetry& d) { d.chargeStatus = 0; }, 235, 285,
         "Charge in Progress          "},
    });
}

TEST(ChargeStatusText, EveryCodeGivesItsTableTextAndOthersAreNotListed) {
    // Apart from 0 and 1, every listed code has the form 4k + 2, but not every such number is
    // listed, so the form alone does not make a code valid. All texts, the fallback included, are
    // 28 characters long so that each one covers its predecessor. The low byte of 0x146 is the
    // listed 0x46, so a lookup that cut its code to a byte would take it for the AmpHr limit.
    pagetest::ExpectCodeTable(
        "charge status", [](unsigned code) { return std::string(ChargeStatusText(code)); },
        {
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
        },
        "Status Code Not Listed      ", 0x146);
}

// The tracking row looks at bit 0x01 only, so 0xFE reads False. With no level remaining, both the
// level row and the set point row say None; exactly one level takes the singular word.
TEST(OverallChargingValues, RightColumnAndMode3Levels) {
    CheckValues({
        {"maximum charging time", [](DecodedTelemetry& d) { d.maxChargingTimeHours = 12; }, 545,
         155, "12   Hrs"},
        {"delay count", [](DecodedTelemetry& d) { d.mode24DelayCount = 30; }, 545, 170,
         "30   Secs"},
        {"tracking bit set", [](DecodedTelemetry& d) { d.specialFlag2 = 0x01; }, 545, 185,
         "True   "},
        {"tracking bit clear", [](DecodedTelemetry& d) { d.specialFlag2 = 0xFE; }, 545, 185,
         "False  "},
        {"total levels", [](DecodedTelemetry& d) { d.mode3TotalLevels = 5; }, 545, 225,
         "5 Levels   "},
        {"no levels left", [](DecodedTelemetry& d) { d.mode3LevelsRemaining = 0; }, 545, 240,
         "None     "},
        {"no set point left", [](DecodedTelemetry& d) { d.mode3LevelsRemaining = 0; }, 545, 255,
         "None       "},
        {"one level, singular",
         [](DecodedTelemetry& d) {
             d.mode3LevelsRemaining = 1;
             d.mode3CurrentPerLevel = 2.5;
         },
         545, 240, "1 Level    "},
        {"current of one level",
         [](DecodedTelemetry& d) {
             d.mode3LevelsRemaining = 1;
             d.mode3CurrentPerLevel = 2.5;
         },
         545, 255, "2.50 Amps  "},
        {"three levels, plural",
         [](DecodedTelemetry& d) {
             // The next set point is the number of levels left times the current per level: 3 *
             // 2.5 = 7.50 Amps.
             d.mode3LevelsRemaining = 3;
             d.mode3CurrentPerLevel = 2.5;
         },
         545, 240, "3 Levels   "},
        {"current of three levels",
         [](DecodedTelemetry& d) {
             d.mode3LevelsRemaining = 3;
             d.mode3CurrentPerLevel = 2.5;
         },
         545, 255, "7.50 Amps  "},
    });
}

// A record with distinct parameters per mode: mode m has current m + 0.5,
// voltage 100 m, limit m:0m and time charged 0m:1m:2m.
DecodedTelemetry WithModes(std::uint16_t r1, std::uint16_t r2, std::uint16_t r3, std::uint16_t r4) {
    DecodedTelemetry d = Charging();
    // Modes are numbered from 1 and index these arrays directly, so element 0 is left alone.
    for (unsigned m = 1; m <= 4; ++m) {
        d.modeCurrent[m] = m + 0.5;
        d.modeVoltage[m] = static_cast<std::uint16_t>(100 * m);
        d.modeMaxHours[m] = static_cast<std::uint16_t>(m);
        d.modeMaxMinutes[m] = static_cast<std::uint16_t>(m);
        d.modeElapsedHours[m] = static_cast<std::uint16_t>(m);
        // The offsets 10 and 20 keep hours, minutes and seconds apart: mode 2 reads 02:12:22, and
        // two swapped fields would show at once.
        d.modeElapsedMinutes[m] = static_cast<std::uint16_t>(10 + m);
        d.modeElapsedSeconds[m] = static_cast<std::uint16_t>(20 + m);
    }
    // Rows count from 1 as well, so the leading 0 only fills the unused first element.
    d.modeRowOrder = {0, r1, r2, r3, r4};
    return d;
}

// Rows lie 15 pixels apart from y = 85, and the row order decides which mode each one shows,
// repeats included. Modes 1 and 3 put the current in the set point column and the voltage in the
// trip column; modes 2 and 4 do the reverse. The time limit has no seconds of its own and ends in
// :00.
TEST(ModeTable, RowsFollowModeRowOrder) {
    struct Case {
        const char* name;
        DecodedTelemetry d;
        int y;
        std::vector<std::string> row; // texts at x = 300, 370, 430, 485, 570
    } cases[] = {
        {"row 1: mode 1 sets a current, trips on a voltage",
         WithModes(1, 2, 3, 4),
         85,
         {"Mode 1:", "1.5a  ", "100v  ", "01:01:00  ", "01:11:21  "}},
        {"row 2: mode 2 sets a voltage, trips on a current",
         WithModes(1, 2, 3, 4),
         100,
         {"Mode 2:", "200v  ", "2.5a  ", "02:02:00  ", "02:12:22  "}},
        {"row 3: mode 3 like mode 1",
         WithModes(1, 2, 3, 4),
         115,
         {"Mode 3:", "3.5a  ", "300v  ", "03:03:00  ", "03:13:23  "}},
        {"row 4: mode 4 like mode 2",
         WithModes(1, 2, 3, 4),
         130,
         {"Mode 4:", "400v  ", "4.5a  ", "04:04:00  ", "04:14:24  "}},
        {"order 2,1,4,3 puts mode 2 first",
         WithModes(2, 1, 4, 3),
         85,
         {"Mode 2:", "200v  ", "2.5a  ", "02:02:00  ", "02:12:22  "}},
        {"mode 2 in every row: row 4",
         WithModes(2, 2, 2, 2),
         130,
         {"Mode 2:", "200v  ", "2.5a  ", "02:02:00  ", "02:12:22  "}},
    };
    // The order must match the texts in each case's row, because both are read with the same
    // index. Each row therefore needs all five entries.
    const int columns[] = {300, 370, 430, 485, 570};
    for (const auto& c : cases) {
        DrawList list;
        DrawOverallChargingValues(list, c.d);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(TextAt(list, columns[i], c.y), c.row[i]) << c.name << ", column " << i;
        }
    }
}

// Values only a frame with absurd scale factors or times gives: too wide for
// their column, they show as marks instead of running under the next one.
TEST(ModeTable, ValuesTooWideForTheirColumnShowMarks) {
    struct Case {
        const char* name;
        void (*set)(DecodedTelemetry&);
        int x, y;
        const char* expected;
    };
    const Case cases[] = {
        {"widest set point that fits", [](DecodedTelemetry& d) { d.modeCurrent[1] = 99999.9; }, 370,
         85, "99999.9a  "},
        {"set point current too wide", [](DecodedTelemetry& d) { d.modeCurrent[1] = 1042351.8; },
         370, 85, "########  "},
        {"trip point current too wide", [](DecodedTelemetry& d) { d.modeCurrent[2] = 162261.8; },
         430, 100, "#######  "},
        {"widest trip point that fits", [](DecodedTelemetry& d) { d.modeCurrent[2] = 1622.8; }, 430,
         100, "1622.8a  "},
        {"negative voltage fits", [](DecodedTelemetry& d) { d.modeVoltage[2] = 0x8000; }, 370, 100,
         "-32768v  "},
        {"time charged too wide",
         [](DecodedTelemetry& d) {
             d.modeElapsedHours[1] = 131;
             d.modeElapsedMinutes[1] = 198;
             d.modeElapsedSeconds[1] = 149;
         },
         570, 85, "##########  "},
        {"widest time charged that fits",
         [](DecodedTelemetry& d) {
             // The seconds stay at the 21 that WithModes gives mode 1, which makes 255:100:21
             // exactly ten characters.
             d.modeElapsedHours[1] = 255;
             d.modeElapsedMinutes[1] = 100;
         },
         570, 85, "255:100:21  "},
        {"next set point too wide",
         [](DecodedTelemetry& d) {
             // 255 * 666666.7 is about 170 million, far too long for 13 characters once the
             // decimals and the unit are added.
             d.mode3LevelsRemaining = 255;
             d.mode3CurrentPerLevel = 666666.7;
         },
         545, 255, "#############  "},
    };
    for (const Case& c : cases) {
        DecodedTelemetry d = WithModes(1, 2, 3, 4);
        // Applied after WithModes, so a case overrides only its own fields. Mode 1 stays in the
        // row at y = 85 and mode 2 in the one at y = 100.
        c.set(d);
        DrawList list;
        DrawOverallChargingValues(list, d);
        EXPECT_EQ(TextAt(list, c.x, c.y), c.expected) << c.name;
    }
}

// The per-mode values are filled for 1 to 4 only, so any other number must stop after the row's
// name. 0 and 5 are the nearest values on either side of that range.
TEST(ModeTable, ModeNumbersOutsideOneToFourShowOnlyTheNumber) {
    constexpr std::uint16_t kModes[] = {0, 5, 9, 15};
    for (std::uint16_t m : kModes) {
        DrawList list;
        // The record is fully filled, so missing columns can only come from the mode number.
        DrawModeRow(list, WithModes(1, 2, 3, 4), m, 300, 115);
        ASSERT_EQ(list.Ops().size(), 1u) << m;
        EXPECT_EQ(TextAt(list, 300, 115), "Mode " + std::to_string(m) + ":");
    }
}

// The decoded record is not passed on here: DecodeFrame leaves it where UpdatePageValues finds it,
// so each frame has to be decoded before its update. Byte 88 carries the charge mode, 1 in the
// first frame and 0 in the second.
TEST(OverallChargingValues, ModeZeroRefreshesTheHeaderOnlyAndKeepsWhatWasDrawn) {
    pagetest::MainWindow window;
    // Set by hand because this test decodes its frames directly and never calls Connect.
    window.info().fConnected = 1;
    DecodeFrame(frameWith({{88, 1}, {93, 200}, {113, 1}}));
    ASSERT_EQ(UpdatePageValues(window.hwnd(), IDM_OVERALL_PAGE, {}, 256), 1);
    EXPECT_EQ(TextAt(window.ops(), 190, 60), "408.16  ");
    // Empties the list of operations but not the surface, which the last check still needs.
    window.ClearOps();

    // The voltage byte is halved from 200 to 100, so a voltage row that was redrawn by mistake
    // would no longer read 408.16.
    DecodeFrame(frameWith({{88, 0}, {93, 100}, {3, 'P'}}));
    ASSERT_EQ(UpdatePageValues(window.hwnd(), IDM_OVERALL_PAGE, {}, 256), 1);
    ASSERT_EQ(window.ops().size(), 7u) << "the seven header values, nothing else";
    for (const auto& op : window.ops()) {
        // The header takes the rows at y = 0, 15 and 30; anything lower would belong to the
        // charging values.
        EXPECT_LE(op.y, 30) << op.text;
    }
    EXPECT_EQ(TextAt(window.ops(), 395, 0), " Power-Up Delay  ");
    EXPECT_EQ(TextAt(window.ops(), 190, 0), "       P");
    // Row 4 is y = 60 at 15 pixels per row, and 190 / 8 = 23 is the column where the raw voltage
    // starts.
    EXPECT_EQ(window.hwnd()->surface.Row(4).substr(190 / 8), "408.16")
        << "the last values drawn stay on the screen";
}

TEST(OverallChargingLabels, LabelsHeadingsAndRulesInOrder) {
    DrawList list;
    PaintOverallChargingLabels(list);
    const auto& ops = list.Ops();
    // The order is 17 left labels, two heading lines, six rules and six right labels, so the index
    // ranges below are 0-16, 17-18, 19-24 and 25-30.
    ASSERT_EQ(ops.size(), 17u + 2u + 6u + 6u);
    EXPECT_EQ(list.TextOf(ops[16]), "Minimum Temperature...:");
    EXPECT_EQ(list.TextOf(ops[17]), " Set   Trip    Mode Charging Time");
    EXPECT_EQ(list.TextOf(ops[18]), "Point  Point  Max Limit  Actual");
    for (int i = 19; i < 25; ++i) {
        EXPECT_TRUE(ops[i].isLine) << i;
    }
    // The first rule runs across the top of the time columns at y = 68, and the last one goes down
    // from it at x = 560, just left of the time charged at 570.
    EXPECT_EQ((std::vector<int>{ops[19].x, ops[19].y, ops[19].x2, ops[19].y2}),
              (std::vector<int>{475, 68, 640, 68}));
    EXPECT_EQ((std::vector<int>{ops[24].x, ops[24].y, ops[24].x2, ops[24].y2}),
              (std::vector<int>{560, 68, 560, 147}));
    EXPECT_EQ(list.TextOf(ops[25]), "Maximum Charging Time..:");
    EXPECT_EQ(ops[25].x, 350);
    for (const auto& op : ops) {
        if (!op.isLine) {
            EXPECT_EQ(op.font, win::Font::Fixed);
            const std::size_t length = list.TextOf(op).size();
            // Labels must end before their values: 23 characters of 8 pixels reach 184, with
            // values at 190, and 24 from x = 350 reach 542, with values at 545. Texts at any other
            // x, such as the table headings, have no length rule.
            EXPECT_TRUE(op.x == 0 ? length == 23 : op.x == 350 ? length == 24 : true);
        }
    }
}

} // namespace
