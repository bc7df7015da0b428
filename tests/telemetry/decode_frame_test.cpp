/*
 * Builds frames from offset and value pairs, decodes them and compares the record's fields, mostly
 * as JSON text. The table tests decode each row into a fresh record; the J1850, power-up and
 * offset voltage tests pass one record through several frames, since a frame leaves some fields as
 * they were and the order then matters. Byte 88, the charge mode, decides how much is refreshed: 0
 * is the power-up delay, which updates only a part. The last test feeds random bytes through one
 * record and checks rules that hold whatever the bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/telemetry/frame_fixtures.h"

namespace {

// One frame decoded into a fresh record, one field checked as evtool prints it.
struct FieldCase {
    const char* name;
    FrameBytes bytes;
    const char* field;
    std::string expected;
};

// Decodes each row into a record of its own, so no row sees values an earlier one left, and a
// failed row does not stop the rest.
void CheckFieldCases(const std::vector<FieldCase>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(FieldJson(DecodedFresh(frameWith(c.bytes)), c.field), c.expected)
            << c.name << " (" << c.field << ")";
    }
}

// A factor is numerator / divisor, and each half falls back alone: a zero or negative voltage
// numerator becomes 4900, a zero divisor 10000. A negative numerator with divisor 100 therefore
// gives 4900 / 100 = 49. The current factor does the same with 1050 / 100, so divisor 65535 alone
// gives 1050 / 65535 = 0.01602. Both are counts per unit: 200 counts make 200 / 0.49 = 408 V, and
// 200 / 10.5 = 19.05 A for each port.
TEST(DecodeFrame, ScaleFactorsFallBackToTheirDefaults) {
    CheckFieldCases({
        {"bytes 17-24 all 0", {{88, 1}}, "voltageScaleFactor", "0.49"},
        {"bytes 17-24 all 0", {{88, 1}}, "currentScaleFactor", "10.5"},
        {"negative numerator, default divisor",
         {{88, 1}, {19, 0x80}},
         "voltageScaleFactor",
         "0.49"},
        {"negative numerator, divisor 100",
         {{88, 1}, {18, 100}, {19, 0x80}},
         "voltageScaleFactor",
         "49"},
        {"numerator -1",
         {{88, 1}, {17, 0x27}, {18, 0x10}, {19, 0xFF}, {20, 0xFF}},
         "voltageScaleFactor",
         "0.49"},
        {"4900 / 10000 given",
         {{88, 1}, {17, 0x27}, {18, 0x10}, {19, 0x13}, {20, 0x24}},
         "voltageScaleFactor",
         "0.49"},
        {"divisor read unsigned",
         {{88, 1}, {17, 0xFF}, {18, 0xFF}, {19, 0x7F}, {20, 0xFF}},
         "voltageScaleFactor",
         "0.49999237048905165"},
        {"current numerator negative",
         {{88, 1}, {23, 0x80}, {24, 0x00}},
         "currentScaleFactor",
         "10.5"},
        {"current 105 / 10", {{88, 1}, {22, 10}, {24, 105}}, "currentScaleFactor", "10.5"},
        {"current divisor read unsigned",
         {{88, 1}, {21, 0xFF}, {22, 0xFF}},
         "currentScaleFactor",
         "0.01602197299153124"},
        // The defaults at work.
        {"200 voltage counts", {{88, 1}, {32, 200}}, "maxVoltage", "408"},
        {"200 current counts, two ports",
         {{88, 1}, {99, 200}, {192, 0x03}},
         "rawCurrent",
         "38.095238095238095"},
        {"200 current counts, one port",
         {{88, 1}, {99, 200}, {192, 0x01}},
         "rawCurrent",
         "19.047619047619047"},
        {"only bit 1 set is one port", {{88, 1}, {192, 0x02}}, "chargePortsInUse", "1"},
        {"bits 0 and 1 set", {{88, 1}, {192, 0xFF}}, "chargePortsInUse", "2"},
    });
}

// One byte set at a time: a field read from a neighbouring offset shows 0.
TEST(DecodeFrame, EachByteFeedsTheFieldOfTheLayout) {
    // With the default scale factors 49 counts read as 100 V and 21 as 2 A. The rows for bytes 94
    // and 100 also put twice the count in the next byte, so reading 95 would show 200 and reading
    // 101 would show 4. The last three rows use mode 0, whose frames still bring the tail bytes.
    CheckFieldCases({
        {"byte 25", {{88, 1}, {25, 3}}, "batteryType", "3"},
        {"byte 26", {{88, 1}, {26, 2}}, "numberOfStrings", "2"},
        {"byte 27", {{88, 1}, {27, 20}}, "batteriesPerString", "20"},
        {"byte 28", {{88, 1}, {28, 6}}, "cellsPerBattery", "6"},
        {"byte 29", {{88, 1}, {29, 105}}, "batteryAmpereRating", "105"},
        {"byte 80", {{88, 1}, {80, 12}}, "maxChargingTimeHours", "12"},
        {"byte 84", {{88, 1}, {84, 9}}, "mode3TotalLevels", "9"},
        {"byte 85", {{88, 1}, {85, 4}}, "mode3LevelsRemaining", "4"},
        {"byte 89", {{88, 1}, {89, 0x81}}, "chargeCommand", "129"},
        {"byte 90", {{88, 1}, {90, 17}}, "chargeStatus", "17"},
        {"byte 91", {{88, 1}, {91, 88}}, "stateOfCharge", "88"},
        {"byte 94, not 95", {{88, 1}, {94, 49}, {95, 98}}, "filteredVoltage", "100"},
        {"byte 96", {{88, 1}, {96, 98}}, "startupVoltage", "200"},
        {"byte 100, not 101", {{88, 1}, {100, 21}, {101, 42}}, "filteredCurrent", "2"},
        {"byte 110", {{88, 1}, {110, 59}}, "elapsedChargingSeconds", "59"},
        {"byte 112", {{88, 1}, {112, 58}}, "elapsedChargingMinutes", "58"},
        {"byte 113", {{88, 1}, {113, 7}}, "elapsedChargingHours", "7"},
        {"byte 114", {{88, 1}, {114, 57}}, "elapsedModeSeconds", "57"},
        {"byte 116", {{88, 1}, {116, 56}}, "elapsedModeMinutes", "56"},
        {"byte 117", {{88, 1}, {117, 3}}, "elapsedModeHours", "3"},
        {"byte 141", {{88, 1}, {141, 30}}, "brownOutElapsedSecs", "30"},
        {"byte 142", {{88, 1}, {142, 45}}, "brownOutRecoverySecs", "45"},
        {"byte 145", {{88, 1}, {145, 0xA1}}, "portA", "161"},
        {"byte 146", {{88, 1}, {146, 0xB2}}, "portB", "178"},
        {"byte 147", {{88, 1}, {147, 0xC3}}, "portC", "195"},
        {"byte 148", {{88, 1}, {148, 0xD4}}, "portD", "212"},
        {"byte 190", {{88, 1}, {190, 0x11}}, "specialFlag1", "17"},
        {"byte 191", {{88, 1}, {191, 0x22}}, "specialFlag2", "34"},
        {"byte 192", {{88, 1}, {192, 0x33}}, "specialFlag3", "51"},
        {"byte 193", {{88, 1}, {193, 0x44}}, "specialFlag4", "68"},
        {"byte 200", {{88, 0}, {200, 25}}, "mode24DelayCount", "25"},
        {"byte 202", {{88, 0}, {202, 0xF0}}, "setPointMinusMeasured", "240"},
        {"byte 206", {{88, 0}, {206, 13}}, "mode3DelayCounter", "13"},
    });
}

TEST(DecodeFrame, ConversionsKeepSignsAndLow16Bits) {
    // Signedness differs by field. Maximum amp-minutes are signed 16 bits: 0xFF38 is -200, which
    // gives 0 amp-hours. They divide by a fixed 60, so with byte 34 at 30 the result is still 600
    // / 60 = 10, not 20. The offset voltage is a signed byte: 0xFF is -1, and -1 / 0.49 = -2.04.
    // Return percents are unsigned, so 200 does not become -56.
    CheckFieldCases({
        {"max amp-minutes -200", {{88, 1}, {30, 0xFF}, {31, 0x38}}, "maxAmpMinutesAllowed", "-200"},
        {"negative max amp-minutes", {{88, 1}, {30, 0xFF}, {31, 0x38}}, "maxAmpHoursAllowed", "0"},
        {"max amp-minutes 600", {{88, 1}, {30, 0x02}, {31, 0x58}}, "maxAmpHoursAllowed", "10"},
        {"max amp-minutes 32767",
         {{88, 1}, {30, 0x7F}, {31, 0xFF}},
         "maxAmpHoursAllowed",
         "546.1166666666667"},
        {"max amp-hours ignore byte 34",
         {{88, 1}, {30, 0x02}, {31, 0x58}, {34, 30}},
         "maxAmpHoursAllowed",
         "10"},
        {"byte 34 0xC4", {{88, 1}, {34, 0xC4}}, "ampMinutesPerAmpHour", "-60"},
        {"byte 34 0x80", {{88, 1}, {34, 0x80}}, "ampMinutesPerAmpHour", "-128"},
        {"byte 34 0x7F", {{88, 1}, {34, 0x7F}}, "ampMinutesPerAmpHour", "127"},
        {"byte 34 0", {{88, 1}}, "ampMinutesPerAmpHour", "60"},
        {"offset voltage 0xFF",
         {{88, 1}, {205, 0xFF}},
         "tempCompOffsetVoltage",
         "-2.0408163265306123"},
        {"offset voltage 0x80",
         {{88, 1}, {205, 0x80}},
         "tempCompOffsetVoltage",
         "-261.2244897959184"},
        // Signed fields fed by plain bytes are zero-extended.
        {"mode 1 return 200", {{88, 1}, {79, 200}}, "mode1ReturnPercent", "200"},
        {"modes 1-2 return 255", {{88, 1}, {86, 0xFF}}, "modes12ReturnPercent", "255"},
        {"gain as sent", {{88, 1}, {203, 0xFF}, {204, 0xFE}}, "setPointMinusMeasuredGain", "65534"},
        {"total amp-minutes unsigned",
         {{88, 1}, {143, 0xFF}, {144, 0xFF}},
         "totalAmpMinutesApplied",
         "65535"},
        // Rounded and truncated voltages: 13 counts are 26.53 V.
        {"max voltage rounds", {{88, 1}, {32, 13}}, "maxVoltage", "27"},
        {"min voltage rounds", {{88, 1}, {33, 13}}, "minVoltage", "27"},
        {"mode voltage rounds", {{88, 1}, {38, 13}}, "modeVoltage", "[27,0,0,0]"},
        {"max comp voltage truncates", {{88, 1}, {81, 13}}, "maxTempCompVoltage", "26"},
        {"min comp voltage truncates", {{88, 1}, {82, 13}}, "minTempCompVoltage", "26"},
        // 255 counts at 1/65535 counts per volt are 16711425 V: its low 16 bits.
        {"low 16 bits of a large voltage",
         {{88, 1}, {17, 0xFF}, {18, 0xFF}, {20, 0x01}, {32, 255}},
         "maxVoltage",
         "65281"},
        {"measured voltage not rounded", {{88, 1}, {93, 13}}, "rawVoltage", "26.53061224489796"},
        {"mode 3 step has no port factor",
         {{88, 1}, {83, 21}, {192, 0x03}},
         "mode3CurrentPerLevel",
         "2"},
    });
}

// For one count the minimum comes out one degree below the others, as rounding down does where
// rounding half up goes up. At 56 counts the value lies just below zero: 0 when rounded, -1 when
// rounded down. Cutting the fraction off would give 0 for the minimum as well.
TEST(DecodeFrame, TemperaturesRoundHalfUpExceptTheMinimum) {
    struct Case {
        std::uint8_t counts;
        int max;
        int min;
        int measured;
    };
    const Case cases[] = {
        {0, -27, -28, -27},
        {56, 0, -1, 0}, // near zero, where the zero point's fraction shows
        {100, 19, 18, 19},
        {255, 93, 92, 93},
    };
    for (const auto& c : cases) {
        const auto d = DecodedFresh(frameWith({{88, 1},
                                               {35, c.counts},
                                               {36, c.counts},
                                               {102, c.counts},
                                               {103, c.counts},
                                               {105, c.counts},
                                               {106, c.counts}}));
        EXPECT_EQ(d.maxTemperature, c.max) << int{c.counts};
        EXPECT_EQ(d.minTemperature, c.min) << int{c.counts};
        EXPECT_EQ(d.rawTemperature1, c.measured) << int{c.counts};
        EXPECT_EQ(d.filteredTemperature1, c.measured) << int{c.counts};
        EXPECT_EQ(d.rawTemperature2, c.measured) << int{c.counts};
        EXPECT_EQ(d.filteredTemperature2, c.measured) << int{c.counts};
    }
}

TEST(DecodeFrame, J1850FieldsChangeOnlyForTheirMessage) {
    // One message of each decoded kind first, so that a change shows.
    DecodedTelemetry before;
    // The four messages build up one record: 100 gives 39.2156862 percent, then come status 1 with
    // 0x0203 = 515 minutes, 5 and 9. Each frame has to keep what the earlier ones set, or the rows
    // below would start from zeros.
    DecodeFrame(frameWith({{88, 1}, {123, 0x72}, {124, 0x20}, {125, 100}}), before);
    DecodeFrame(frameWith({{88, 1}, {123, 0x72}, {124, 0x21}, {125, 1}, {126, 2}, {127, 3}}),
                before);
    DecodeFrame(frameWith({{88, 1}, {123, 0x72}, {124, 0x22}, {125, 5}}), before);
    DecodeFrame(frameWith({{88, 1}, {123, 0xF2}, {124, 0x23}, {125, 9}}), before);

    const char* const fields[] = {"chargerPowerRequestedPct", "vehicleChargingStatus",
                                  "delayedWakeUpMins", "batteryPackSoc", "chargerStatusMessage"};
    struct Case {
        const char* name;
        std::uint8_t source, id, d1, d2, d3;
        std::vector<std::string> expected; // in the order of `fields`
    };
    // Source and id count as a pair: 0x21 is taken from 0x72 but not from 0xF2, and 0x23 the other
    // way round. The power request is the byte times 0.392156862, so 255 gives 99.99999981. The
    // wake-up delay has two bytes, 0x012C = 300, and the pack charge drops bit 7: 0xE4 becomes
    // 0x64 = 100.
    const Case cases[] = {
        {"charging status", 0x72, 0x21, 0x46, 0x01, 0x2C, {"39.2156862", "70", "300", "5", "9"}},
        {"charging status from 0xF2",
         0xF2,
         0x21,
         0x46,
         0x01,
         0x2C,
         {"39.2156862", "1", "515", "5", "9"}},
        {"unknown id 0x25", 0x72, 0x25, 0x46, 0x01, 0x2C, {"39.2156862", "1", "515", "5", "9"}},
        {"power request", 0x72, 0x20, 255, 0, 0, {"99.99999981", "1", "515", "5", "9"}},
        {"pack SoC without bit 7", 0x72, 0x22, 0xE4, 0, 0, {"39.2156862", "1", "515", "100", "9"}},
        {"charger status", 0xF2, 0x23, 0x33, 0, 0, {"39.2156862", "1", "515", "5", "51"}},
        {"charger status id from 0x72",
         0x72,
         0x23,
         0x33,
         0,
         0,
         {"39.2156862", "1", "515", "5", "9"}},
    };
    for (const auto& c : cases) {
        DecodedTelemetry d = before;
        DecodeFrame(frameWith({{88, 1},
                               {120, 0x81},
                               {121, 0x82},
                               {122, 0x83},
                               {123, c.source},
                               {124, c.id},
                               {125, c.d1},
                               {126, c.d2},
                               {127, c.d3}}),
                    d);
        for (std::size_t i = 0; i < std::size(fields); ++i) {
            EXPECT_EQ(FieldJson(d, fields[i]), c.expected[i]) << c.name << ": " << fields[i];
        }
        // The interface bytes are taken from every frame of a charging mode.
        EXPECT_EQ(d.j1850ReceiverStatus, 0x81) << c.name;
        EXPECT_EQ(d.j1850Header, 0x82) << c.name;
        EXPECT_EQ(d.j1850TargetAddress, 0x83) << c.name;
        EXPECT_EQ(d.j1850SourceAddress, c.source) << c.name;
        EXPECT_EQ(d.j1850MessageId, c.id) << c.name;
    }
}

// Every byte from 3 on set from a pattern, the scale bytes fixed, and a J1850
// message that is decoded.
TelemetryFrame PatternFrame(std::uint8_t mode, unsigned step, unsigned start) {
    TelemetryFrame f = frameWith({});
    for (std::size_t i = 3; i < f.size(); ++i) {
        // The cast keeps the low 8 bits: with step 7 and start 1, byte 40 is 281, stored as 25.
        f[i] = static_cast<std::uint8_t>(start + i * step);
    }
    // Both patterns need the same scale factors, here 500 / 1000 = 0.5 for voltage and 512 / 100 =
    // 5.12 for current. A delay frame divides its offset voltage by the factor already in the
    // record, so only equal factors make it match the same bytes decoded as a charging frame.
    const FrameBytes fixed = {{17, 0x03}, {18, 0xE8},  {19, 0x01}, {20, 0xF4},
                              {21, 0x00}, {22, 0x64},  {23, 0x02}, {24, 0x00},
                              {88, mode}, {123, 0x72}, {124, 0x21}};
    for (const auto& [offset, value] : fixed) {
        f[offset] = value;
    }
    return f;
}

TEST(DecodeFrame, PowerUpDelayRefreshesOnlyIdentityAndTail) {
    // What a frame of mode 0 rewrites. A change to that set has to be made here too, as the loop
    // below checks every entry of kDecodedFields against one frame or the other.
    const std::vector<std::string> refreshed = {"programName",
                                                "revisionDate",
                                                "chargeMode",
                                                "specialFlag3",
                                                "chargePortsInUse",
                                                "mode24DelayCount",
                                                "setPointMinusMeasured",
                                                "setPointMinusMeasuredGain",
                                                "tempCompOffsetVoltage",
                                                "mode3DelayCounter",
                                                "chargerPowerSettingPct",
                                                "chargerOutputPowerRating",
                                                "chargerMinOutputPower"};
    const TelemetryFrame charging = PatternFrame(1, 7, 1);
    TelemetryFrame delay = PatternFrame(0, 13, 5);
    delay[192] = 0x07; // two ports, where the charging frame has one
    TelemetryFrame delayAsCharging = delay;
    delayAsCharging[88] = 2;

    const DecodedTelemetry chargingOnly = DecodedFresh(charging);
    const DecodedTelemetry delayBytes = DecodedFresh(delayAsCharging);
    DecodedTelemetry d = chargingOnly;
    DecodeFrame(delay, d);

    int changed = 0;
    for (const auto& field : kDecodedFields) {
        const bool isRefreshed =
            std::find(refreshed.begin(), refreshed.end(), field.name) != refreshed.end();
        // delayBytes came from a frame of mode 2, so chargeMode is the one refreshed field whose
        // value it cannot supply.
        const std::string expected =
            std::string(field.name) == "chargeMode"
                ? "0"
                : DecodedFieldJson(field, isRefreshed ? delayBytes : chargingOnly);
        EXPECT_EQ(DecodedFieldJson(field, d), expected) << field.name;
        // A refreshed field that is equal in both patterns would pass whether it was rewritten or
        // not. Counting the real changes rules that out: 13 for the 13 names.
        changed += DecodedFieldJson(field, d) != DecodedFieldJson(field, chargingOnly);
    }
    EXPECT_EQ(changed, static_cast<int>(refreshed.size())) << "the two patterns must differ";

    // The next frame of another mode refreshes everything.
    DecodeFrame(delayAsCharging, d);
    // Equality with a fresh record also needs both patterns to carry the same J1850 message, as a
    // different one would leave its own fields behind.
    EXPECT_EQ(DecodedTelemetryJson(d), DecodedTelemetryJson(delayBytes));
}

TEST(DecodeFrame, OffsetVoltageWaitsForAScaleFactor) {
    DecodedTelemetry d;
    DecodeFrame(frameWith({{88, 0}, {205, 49}}), d);
    // A delay frame does not set the scale factors, so the record still has 0, and the offset
    // voltage stays 0 instead of being divided by it.
    EXPECT_EQ(d.voltageScaleFactor, 0.0);
    EXPECT_EQ(d.tempCompOffsetVoltage, 0.0) << "no factor before a frame of another mode";

    // A charging frame with 0.25 counts per volt; later delay frames divide by it.
    DecodeFrame(frameWith({{88, 3}, {18, 100}, {20, 25}, {205, 49}}), d);
    EXPECT_EQ(d.tempCompOffsetVoltage, 196.0);
    // The scale bytes of this frame are 0, yet the kept 0.25 is used: 0xCF is -49 as a signed
    // byte, and -49 / 0.25 = -196. Falling back to 0.49 would give -100.
    DecodeFrame(frameWith({{88, 0}, {205, 0xCF}}), d);
    EXPECT_EQ(d.voltageScaleFactor, 0.25);
    EXPECT_EQ(d.tempCompOffsetVoltage, -196.0);
}

// The name takes up to eight bytes from offset 3, ends at a NUL and is padded with spaces on the
// left. Without a NUL it has to end at byte 10, as byte 11 already belongs to the date.
TEST(DecodeFrame, ProgramNameIsRightJustifiedInEight) {
    struct Case {
        const char* name;
        std::string bytes; // from offset 3
        std::string expected;
    };
    const Case cases[] = {
        {"eight characters, no NUL", "EVCHARGE", "EVCHARGE"},
        {"three letters and a NUL", std::string("EVC\0", 4), "     EVC"},
        {"empty", std::string(1, '\0'), "        "},
        {"stops at the first NUL", std::string("AB\0CDEF", 7), "      AB"},
        {"bytes above 0x7F kept", "\xE9t\xE9", "     \xE9t\xE9"},
    };
    for (const auto& c : cases) {
        // The six date digits at 11 to 16 are joined with slashes: 011196 becomes 01/11/96. Mode 0
        // is enough, as both texts are read in the power-up delay too.
        FrameBytes bytes = {{88, 0},   {11, '0'}, {12, '1'}, {13, '1'},
                            {14, '1'}, {15, '9'}, {16, '6'}};
        for (std::size_t i = 0; i < c.bytes.size(); ++i) {
            bytes.push_back({3 + i, static_cast<std::uint8_t>(c.bytes[i])});
        }
        const auto d = DecodedFresh(frameWith(bytes));
        EXPECT_EQ(std::string(d.programName), c.expected) << c.name;
        EXPECT_EQ(std::string(d.revisionDate), "01/11/96") << c.name;
    }
}

// The blocks are ten bytes long and start at 37, 47, 57 and 67. After the hours, modes 1 and 3
// have voltage then current, modes 2 and 4 current then voltage: bytes 38 and 49 hold voltages, 39
// and 48 currents. One order for all four would turn mode 2's 98 counts, 200 V, into a current.
TEST(DecodeFrame, ModeBlocksSwapTripAndSetPoints) {
    // Voltages in counts at 0.49 per volt, currents at 10.5 per amp, two ports.
    const auto d = DecodedFresh(frameWith({
        {88, 1},    {192, 0x03}, {37, 11},   {38, 49},   {39, 21}, {41, 31}, {42, 1},
        {43, 2},    {44, 3},     {45, 0x00}, {46, 0x78},                              // mode 1
        {47, 12},   {48, 42},    {49, 98},   {51, 32},   {52, 4},  {53, 5},  {54, 6}, // mode 2
        {57, 13},   {58, 147},   {59, 63},   {61, 33},   {62, 7},  {63, 8},  {64, 9},
        {65, 0x0E}, {66, 0x10}, // mode 3
        {67, 14},   {68, 84},    {69, 196},  {71, 34},   {72, 10}, {73, 11}, {74, 12},
        {75, 0xFF}, {76, 0xFF}, // mode 4
    }));
    EXPECT_EQ(FieldJson(d, "modeMaxHours"), "[11,12,13,14]");
    EXPECT_EQ(FieldJson(d, "modeVoltage"), "[100,200,300,400]");
    EXPECT_EQ(FieldJson(d, "modeCurrent"), "[4,8,12,16]");
    EXPECT_EQ(FieldJson(d, "modeMaxMinutes"), "[31,32,33,34]");
    EXPECT_EQ(FieldJson(d, "modeElapsedHours"), "[1,4,7,10]");
    EXPECT_EQ(FieldJson(d, "modeElapsedMinutes"), "[2,5,8,11]");
    EXPECT_EQ(FieldJson(d, "modeElapsedSeconds"), "[3,6,9,12]");
    // Unsigned, so 0xFFFF is 65535 and not -1. Mode 2 shows 0 because bytes 55 and 56 are not
    // given.
    EXPECT_EQ(FieldJson(d, "modeAmpMinutes"), "[120,0,3600,65535]");
    EXPECT_EQ(FieldJson(d, "modeAmpHours"), "[2,0,60,1092.25]");
}

// The low nibble of byte 77 is the first entry and its high nibble the second; byte 78 gives the
// other two in the same way. Values outside 1-4 are passed on as sent, so code that indexes by an
// entry has to check its range.
TEST(DecodeFrame, RowOrderComesFromNibbles) {
    CheckFieldCases({
        {"modes in order", {{88, 1}, {77, 0x21}, {78, 0x43}}, "modeRowOrder", "[1,2,3,4]"},
        {"pairs swapped", {{88, 1}, {77, 0x12}, {78, 0x34}}, "modeRowOrder", "[2,1,4,3]"},
        {"nibbles outside 1-4", {{88, 1}, {77, 0x50}, {78, 0x0F}}, "modeRowOrder", "[0,5,15,0]"},
    });
}

// Bit 2 of byte 190 is the flag. 0xFB sets the other seven bits and still gives 55, so the bit has
// to be tested alone, not the whole byte.
TEST(DecodeFrame, InitialStateOfChargeIsZeroWhileTheSocFlagIsSet) {
    CheckFieldCases({
        {"flag set", {{88, 1}, {109, 55}, {190, 0x04}}, "initialStateOfCharge", "0"},
        {"all flags set", {{88, 1}, {109, 55}, {190, 0xFF}}, "initialStateOfCharge", "0"},
        {"flag clear", {{88, 1}, {109, 55}}, "initialStateOfCharge", "55"},
        {"other flags set", {{88, 1}, {109, 55}, {190, 0xFB}}, "initialStateOfCharge", "55"},
    });
}

// Bytes 207 and 208 form an unsigned 16-bit number, times 100 / 4095: 2048 gives 50.012. It is
// neither masked to 12 bits nor limited to 100, as 65535 gives 1600.37 percent.
TEST(DecodeFrame, ChargerPowerSettingIsAPercentOf4095) {
    CheckFieldCases({
        {"full scale", {{88, 1}, {207, 0x0F}, {208, 0xFF}}, "chargerPowerSettingPct", "100"},
        {"half scale",
         {{88, 1}, {207, 0x08}, {208, 0x00}},
         "chargerPowerSettingPct",
         "50.01221001221001"},
        {"zero", {{88, 1}}, "chargerPowerSettingPct", "0"},
        {"beyond 4095",
         {{88, 1}, {207, 0xFF}, {208, 0xFF}},
         "chargerPowerSettingPct",
         "1600.3663003663003"},
        {"in the power-up delay too",
         {{88, 0}, {207, 0x0F}, {208, 0xFF}},
         "chargerPowerSettingPct",
         "100"},
        {"output rating", {{88, 0}, {209, 0x01}, {210, 0xF4}}, "chargerOutputPowerRating", "500"},
        {"minimum output", {{88, 0}, {211, 0xFF}, {212, 0x01}}, "chargerMinOutputPower", "65281"},
    });
}

// Byte 34 is sign-extended and then used as an unsigned 16-bit divisor: 0xC4 becomes 0xFFC4 =
// 65476, and 65476 amp-minutes make 1 amp-hour. Dividing by -60 would give about -1091. Unlike in
// the maximum amp-hours, byte 34 counts here: 600 / 30 = 20.
TEST(DecodeFrame, AmpHoursDivideByUnsignedAmpMinutesPerAmpHour) {
    CheckFieldCases({
        {"0xC4 divides by 65476",
         {{88, 1}, {34, 0xC4}, {143, 0xFF}, {144, 0xC4}},
         "totalAmpHoursApplied",
         "1"},
        {"0xC4 in a mode block",
         {{88, 1}, {34, 0xC4}, {45, 0xFF}, {46, 0xC4}},
         "modeAmpHours",
         "[1,0,0,0]"},
        {"0 divides by 60", {{88, 1}, {143, 0x02}, {144, 0x58}}, "totalAmpHoursApplied", "10"},
        {"30 per amp-hour",
         {{88, 1}, {34, 30}, {143, 0x02}, {144, 0x58}},
         "totalAmpHoursApplied",
         "20"},
        {"no amp-minutes", {{88, 1}, {34, 0xC4}}, "totalAmpHoursApplied", "0"},
    });
}

TEST(DecodeFrame, WritesTheProgramRecordUnlessGivenAnother) {
    // DecodeFrame writes to this shared record when it is called without one. It is cleared here
    // and again at the end, so that no values pass between tests.
    decodedTelemetry = DecodedTelemetry{};
    DecodedTelemetry other;
    DecodeFrame(frameWith({{88, 4}, {91, 77}}), other);
    EXPECT_EQ(other.stateOfCharge, 77);
    EXPECT_EQ(decodedTelemetry.stateOfCharge, 0);

    DecodeFrame(frameWith({{88, 4}, {91, 78}}));
    EXPECT_EQ(decodedTelemetry.stateOfCharge, 78);
    decodedTelemetry = DecodedTelemetry{};
}

TEST(DecodeFrame, AnyByteSequenceDecodesToSoundValues) {
    // The fixed seed gives the same frames on each run with the same library, so a failing frame
    // number can be found again.
    std::mt19937 random(20240117);
    std::uniform_int_distribution<int> byte(0, 255);
    // One record serves all 4000 frames, so each is decoded over what the earlier ones left.
    DecodedTelemetry d;
    for (int n = 0; n < 4000; ++n) {
        TelemetryFrame f = frameWith({});
        for (std::size_t i = 3; i < f.size(); ++i) {
            f[i] = static_cast<std::uint8_t>(byte(random));
        }
        // A random mode byte is 0 about once in 256 frames. This makes every third one a delay
        // frame, beginning with the first, which meets an empty record.
        if (n % 3 == 0) {
            f[88] = 0;
        }
        DecodeFrame(f, d);
        ASSERT_EQ(std::strlen(d.programName), 8u) << n;
        ASSERT_TRUE(d.chargePortsInUse == 1 || d.chargePortsInUse == 2) << n;
        for (const auto& field : kDecodedFields) {
            const std::string value = DecodedFieldJson(field, d);
            ASSERT_EQ(value.find("null"), std::string::npos) << field.name << " frame " << n;
        }
        // Delay frames leave the factors alone, and after the first frame they are still 0. A
        // frame of another mode makes both positive through the fallbacks for zero and negative
        // values.
        if (f[88] != 0) {
            ASSERT_GT(d.voltageScaleFactor, 0.0) << n;
            ASSERT_GT(d.currentScaleFactor, 0.0) << n;
        }
    }
}

} // namespace
