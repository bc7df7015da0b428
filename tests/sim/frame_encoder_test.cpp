// The encoder against the monitor's own decoding: bytes on the wire for
// stated values, and the nearest count for values between counts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "sim/frame_encoder.h"
#include "telemetry/decode_frame.h"
#include "telemetry/decoded_fields.h"

namespace {

// Charge mode 1 matters: a frame of mode 0 leaves the measurements as they were, so a round trip
// would read back initial values instead of the encoded ones.
DecodedTelemetry Defaults() {
    DecodedTelemetry v;
    v.voltageScaleFactor = 0.49;
    v.currentScaleFactor = 10.5;
    v.chargeMode = 1;
    v.ampMinutesPerAmpHour = 60;
    // Padding and slashes are not sent: 'S' lands at offset 3 and '3' at 8 with a zero after it,
    // and the date goes out as the six digits 011196 from offset 11.
    std::strcpy(v.programName, "  SCM123");
    std::strcpy(v.revisionDate, "01/11/96");
    return v;
}

// Decodes into a new object each time, so a field the decoder leaves alone shows its initial value
// and nothing from an earlier frame.
DecodedTelemetry RoundTrip(const DecodedTelemetry& v) {
    DecodedTelemetry d;
    DecodeFrame(sim::EncodeFrame(v), d);
    return d;
}

struct ByteCase {
    const char* name;
    // Runs on a fresh Defaults(), so an empty function checks the defaults themselves.
    std::function<void(DecodedTelemetry&)> set;
    // Pairs of frame offset and expected byte; offsets not listed go unchecked.
    std::vector<std::pair<std::size_t, std::uint8_t>> bytes;
};

TEST(EncodeFrame, PutsEachQuantityWhereTheLayoutSays) {
    // A scale factor travels as two 16-bit numbers, high byte first, divisor before dividend:
    // 0x2710 and 0x1324 are 10000 and 4900, giving 0.49. A measurement is multiplied by its factor
    // and rounded, so 408.2 V gives 200.018, sent as 200, while 900 V gives 441 and stops at 255.
    const ByteCase cases[] = {
        {"header and identity",
         [](DecodedTelemetry&) {},
         {{0, 0xFA},
          {1, 0xF3},
          {2, 0x20},
          {3, 'S'},
          {8, '3'},
          {9, 0},
          {11, '0'},
          {12, '1'},
          {13, '1'},
          {14, '1'},
          {15, '9'},
          {16, '6'}}},
        {"scale factors",
         [](DecodedTelemetry&) {},
         {{17, 0x27},
          {18, 0x10},
          {19, 0x13},
          {20, 0x24},
          {21, 0x03},
          {22, 0xE8},
          {23, 0x29},
          {24, 0x04}}},
        {"voltage counts", [](DecodedTelemetry& v) { v.rawVoltage = 408.2; }, {{93, 200}}},
        {"rounded volts", [](DecodedTelemetry& v) { v.maxVoltage = 408; }, {{32, 200}}},
        {"volts beyond a byte", [](DecodedTelemetry& v) { v.filteredVoltage = 900; }, {{94, 255}}},
        {"current counts", [](DecodedTelemetry& v) { v.rawCurrent = 19.05; }, {{99, 200}}},
        {"two ports share the current",
         [](DecodedTelemetry& v) {
             // With both low bits set each port carries half: 38.1 / 2 * 10.5 is about 200. The
             // current per level is not halved, since 1.5238 * 10.5 is already 16.
             v.specialFlag3 = 0x03;
             v.rawCurrent = 38.1;
             v.mode3CurrentPerLevel = 1.5238;
         },
         {{99, 200}, {192, 0x03}, {83, 16}}},
        {"mode blocks: set and trip points swap with the mode's kind",
         [](DecodedTelemetry& v) {
             // Mode 1 puts its voltage before its current (offsets 38 and 39), mode 2 its current
             // before its voltage (48 and 49).
             v.modeCurrent[1] = 13.05;
             v.modeVoltage[1] = 376;
             v.modeVoltage[2] = 376;
             v.modeCurrent[2] = 1.52;
             v.modeAmpMinutes[4] = 0x1234;
         },
         {{38, 184}, {39, 137}, {49, 184}, {48, 16}, {75, 0x12}, {76, 0x34}}},
        {"temperatures",
         [](DecodedTelemetry& v) {
             // These two values reach the ends of the byte, 255 and 0.
             v.maxTemperature = 93;
             v.minTemperature = -28;
             v.rawTemperature1 = 19;
         },
         // 99 and 100 both give 19 degrees; 99 lies nearer.
         {{35, 255}, {36, 0}, {102, 99}}},
        {"signed offset voltage",
         [](DecodedTelemetry& v) { v.tempCompOffsetVoltage = -4.08; },
         {{205, 0xFE}}},
        {"power setting",
         [](DecodedTelemetry& v) { v.chargerPowerSettingPct = 100; },
         {{207, 0x0F}, {208, 0xFF}}},
        {"row order nibbles",
         [](DecodedTelemetry& v) {
             // Entry 1 sits in the low nibble and entry 2 in the high one, so 2 and 1 make 0x12;
             // entry 0 does not show in these bytes.
             v.modeRowOrder = {0, 2, 1, 4, 3};
         },
         {{77, 0x12}, {78, 0x34}}},
        {"vehicle status message",
         [](DecodedTelemetry& v) {
             v.j1850SourceAddress = 0x72;
             v.j1850MessageId = 0x21;
             v.vehicleChargingStatus = 0x46;
             v.delayedWakeUpMins = 300;
         },
         {{123, 0x72}, {124, 0x21}, {125, 0x46}, {126, 0x01}, {127, 0x2C}}},
        {"a message of another id carries none of the fields",
         [](DecodedTelemetry& v) {
             // Only the source address differs from the case before, so a matching id alone does
             // not get the status bytes filled.
             v.j1850SourceAddress = 0xF2;
             v.j1850MessageId = 0x21;
             v.vehicleChargingStatus = 0x46;
             v.chargerStatusMessage = 3;
         },
         {{123, 0xF2}, {124, 0x21}, {125, 0}, {126, 0}}},
    };
    for (const auto& c : cases) {
        DecodedTelemetry v = Defaults();
        c.set(v);
        const TelemetryFrame f = sim::EncodeFrame(v);
        for (const auto& [offset, byte] : c.bytes) {
            EXPECT_EQ(f[offset], byte) << c.name << ", offset " << offset;
        }
    }
}

TEST(EncodeFrame, ValuesBetweenCountsGoToTheNearestOne) {
    DecodedTelemetry v = Defaults();
    v.rawVoltage = 321.7;
    v.filteredCurrent = 7.77;
    v.chargerPowerRequestedPct = 50.2;
    v.j1850SourceAddress = 0x72;
    v.j1850MessageId = 0x20;
    v.tempCompOffsetVoltage = 3.3;
    const DecodedTelemetry d = RoundTrip(v);
    // Each tolerance is half a count in the field's own unit, about 1.02 V here: 321.7 V becomes
    // count 158, which reads back as about 322.45 V.
    EXPECT_NEAR(d.rawVoltage, v.rawVoltage, 0.5 / 0.49);
    EXPECT_NEAR(d.filteredCurrent, v.filteredCurrent, 0.5 / 10.5);
    EXPECT_NEAR(d.chargerPowerRequestedPct, v.chargerPowerRequestedPct, 0.392156862 / 2);
    EXPECT_NEAR(d.tempCompOffsetVoltage, v.tempCompOffsetVoltage, 0.5 / 0.49);
}

TEST(EncodeFrame, EveryWholeTemperatureAndVoltSettingComesBackExactly) {
    // One degree inside the values that give 0 and 255, this leaves 120 temperatures for 256
    // counts.
    for (int t = -27; t <= 92; ++t) {
        DecodedTelemetry v = Defaults();
        v.maxTemperature = static_cast<std::int16_t>(t);
        v.minTemperature = static_cast<std::int16_t>(t);
        v.rawTemperature2 = static_cast<std::int16_t>(t);
        v.filteredTemperature1 = static_cast<std::int16_t>(t);
        const DecodedTelemetry d = RoundTrip(v);
        EXPECT_EQ(d.maxTemperature, t);
        EXPECT_EQ(d.minTemperature, t);
        EXPECT_EQ(d.rawTemperature2, t);
        EXPECT_EQ(d.filteredTemperature1, t);
    }
    // Volt settings two counts apart always have a count of their own.
    for (int c = 0; c < 256; ++c) {
        DecodedTelemetry v = Defaults();
        // The mode voltage is rounded and the compensated maximum below is cut off, as each must
        // match its own decoding: count 37 is 75.51 V, hence 76 and 75.
        const auto volts = static_cast<std::uint16_t>(static_cast<long>(c / 0.49 + 0.5));
        v.modeVoltage[3] = volts;
        v.maxTempCompVoltage = static_cast<std::uint16_t>(static_cast<long>(c / 0.49));
        const DecodedTelemetry d = RoundTrip(v);
        EXPECT_EQ(d.modeVoltage[3], volts);
        EXPECT_EQ(d.maxTempCompVoltage, v.maxTempCompVoltage);
    }
}

TEST(EncodeFrame, AnyPositiveScaleFactorIsStatedAsItsNearestFraction) {
    for (const double factor : {0.49, 10.5, 1.0, 0.0123, 250.0, 3.2767}) {
        DecodedTelemetry v = Defaults();
        v.voltageScaleFactor = factor;
        v.currentScaleFactor = factor;
        const DecodedTelemetry d = RoundTrip(v);
        // The tolerance is relative because the factors run from 0.0123 to 250.
        EXPECT_NEAR(d.voltageScaleFactor, factor, factor * 1e-3) << factor;
        EXPECT_NEAR(d.currentScaleFactor, factor, factor * 1e-3) << factor;
    }
    // A factor that is not positive is left to the monitor's defaults.
    DecodedTelemetry v = Defaults();
    // Overwrites both defaults in the input, so the 0.49 and 10.5 expected below can only come
    // from the decoding side.
    v.voltageScaleFactor = 0;
    v.currentScaleFactor = -2;
    const DecodedTelemetry d = RoundTrip(v);
    EXPECT_DOUBLE_EQ(d.voltageScaleFactor, 0.49);
    EXPECT_DOUBLE_EQ(d.currentScaleFactor, 10.5);
}

} // namespace
