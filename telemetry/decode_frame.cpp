/*
 * Turns the raw bytes of a telemetry frame into volts, amperes, temperatures, percentages and
 * counts in a record. The identity step comes first because it sets the charge mode, which decides
 * whether the settings and measurements are decoded at all, and the port count that scales their
 * currents. Within that middle step the scale factors are worked out before any reading is
 * converted with them. The tail comes last and uses the voltage factor in the record, new or left
 * from an earlier frame. A series of frames therefore has to be decoded in order into the same
 * record.
 */
#include "telemetry/decode_frame.h"

#include <cstdint>
#include <cstring>

namespace {

// The controller's constants, as stored.
constexpr std::uint16_t kDefaultVoltageDivisor = 10000;
constexpr double kDefaultVoltageNumerator = 4900.0;
constexpr std::uint16_t kDefaultCurrentDivisor = 100;
constexpr double kDefaultCurrentNumerator = 1050.0;
constexpr std::int16_t kDefaultAmpMinutesPerAmpHour = 60;
constexpr double kHoursPerMinute = 1.0 / 60;
constexpr double kHalf = 0.5;
constexpr double kTempCountOffset = 517.195;
constexpr double kTempDegreesPerCount = 1.0 / 2.111;
constexpr double kTempZero = 273.0;
// 100 / 255 cut to nine decimals, so a byte of 255 gives just under 100.
constexpr double kPowerRequestPctPerCount = 0.392156862;
constexpr double kPowerSettingPerCount = 1.0 / 4095;
constexpr double kPercent = 100.0;

// High byte first: 0x12 followed by 0x34 gives 0x1234. The caller must leave room for the second
// byte, so at + 1 has to lie inside the frame.
std::uint16_t Word(const TelemetryFrame& f, std::size_t at) {
    return static_cast<std::uint16_t>(f[at] << 8 | f[at + 1]);
}
std::int16_t SignedWord(const TelemetryFrame& f, std::size_t at) {
    return static_cast<std::int16_t>(Word(f, at));
}
// The cast to eight bits brings in the sign before the value widens: 0xFF becomes -1, not 255.
std::int16_t SignedByte(const TelemetryFrame& f, std::size_t at) {
    return static_cast<std::int8_t>(f[at]);
}

// The low 16 bits of x truncated toward zero. Every value converted here comes
// from a byte and a factor of at least 1/65535, so it is far inside 64 bits.
std::uint16_t Trunc16(double x) {
    // Going through 64 bits keeps negative values defined: -5.0 becomes 65531 here, and a caller
    // that casts it to a signed 16-bit type gets -5 back. Converting a negative double straight to
    // an unsigned type would be undefined.
    return static_cast<std::uint16_t>(static_cast<std::int64_t>(x));
}
std::uint16_t Round16(double x) {
    return Trunc16(x + kHalf);
}

// The factor is counts per volt, so it divides. It must not be zero; the settings step ensures
// that for its own calls, and the tail checks before it calls.
double Volts(double counts, const DecodedTelemetry& d) {
    return counts / d.voltageScaleFactor;
}
double Amps(double counts, const DecodedTelemetry& d) {
    return counts / d.currentScaleFactor;
}
// A count of 100 gives 617.195 / 2.111 - 273, about 19.37.
double Temp(double counts) {
    return (counts + kTempCountOffset) * kTempDegreesPerCount - kTempZero;
}

// The usual temperature rounding, and the minimum's, which subtracts the half.
std::int16_t RoundedTemp(std::uint8_t counts) {
    return static_cast<std::int16_t>(Trunc16(Temp(counts) + kHalf));
}
// A count of 100, about 19.37 degrees, becomes 18 here, while RoundedTemp makes it 19.
std::int16_t RoundedMinTemp(std::uint8_t counts) {
    return static_cast<std::int16_t>(Trunc16(Temp(counts) - kHalf));
}

// Amp-minutes to amp-hours; the divisor's 16 bits count as unsigned, so a
// negative byte 34 divides by a large number rather than flipping the sign.
double AmpHours(std::uint16_t ampMinutes, const DecodedTelemetry& d) {
    if (ampMinutes == 0) {
        return 0.0;
    }
    return ampMinutes / static_cast<double>(static_cast<std::uint16_t>(d.ampMinutesPerAmpHour));
}

// J1850 messages whose data the monitor decodes, by source address and id.
// Any other message leaves these fields as the last one of its kind set them.
struct J1850Message {
    // Both source and id must match, since one source sends several ids.
    std::uint8_t source;
    std::uint8_t id;
    // Gets a pointer to the first data byte in the frame and reads up to three bytes from there,
    // so a new entry must stay within the message's data.
    void (*write)(DecodedTelemetry& d, const std::uint8_t* data);
};

constexpr J1850Message kJ1850Messages[] = {
    {0x72, 0x20,
     [](DecodedTelemetry& d, const std::uint8_t* data) {
         d.chargerPowerRequestedPct = data[0] * kPowerRequestPctPerCount;
     }},
    {0x72, 0x21,
     [](DecodedTelemetry& d, const std::uint8_t* data) {
         d.vehicleChargingStatus = data[0];
         // High byte first: 1 and 44 give 300.
         d.delayedWakeUpMins = static_cast<std::uint16_t>(data[1] * 256 + data[2]);
     }},
    {0x72, 0x22,
     [](DecodedTelemetry& d, const std::uint8_t* data) {
         // Drops the top bit and keeps the range 0 to 127: 0xD0 gives 80.
         d.batteryPackSoc = static_cast<std::uint16_t>(data[0] & 0x7F);
     }},
    {0xF2, 0x23,
     [](DecodedTelemetry& d, const std::uint8_t* data) { d.chargerStatusMessage = data[0]; }},
};

// Fills the fields that are refreshed in every mode, mode 0 included. DecodeFrame reads the charge
// mode set here, and the settings step multiplies currents by the port count.
void DecodeIdentity(const TelemetryFrame& frame, DecodedTelemetry& d) {
    // Up to the first NUL, at most 8 bytes, right-justified as "%8s" pads.
    std::size_t length = 0;
    while (length < kProgramNameLength && frame[kProgramNameOffset + length] != 0) {
        ++length;
    }
    const std::size_t pad = kProgramNameLength - length;
    // A name of five characters gets three blanks in front; a full eight gets none. An empty name
    // becomes eight blanks.
    std::memset(d.programName, ' ', pad);
    std::memcpy(d.programName + pad, &frame[kProgramNameOffset], length);
    d.programName[kProgramNameLength] = '\0';

    // "%1c%1c/%1c%1c/%1c%1c"
    const std::uint8_t* date = &frame[kRevisionDateOffset];
    // Six characters taken as they stand, with no check that they are digits: ABCDEF becomes
    // AB/CD/EF.
    const char revision[9] = {static_cast<char>(date[0]), static_cast<char>(date[1]), '/',
                              static_cast<char>(date[2]), static_cast<char>(date[3]), '/',
                              static_cast<char>(date[4]), static_cast<char>(date[5]), '\0'};
    std::memcpy(d.revisionDate, revision, sizeof revision);

    d.chargeMode = frame[kChargeModeOffset];
    d.specialFlag3 = frame[kSpecialFlag3Offset];
    // Both low bits must be set for two ports; 0x01 or 0x02 alone counts as one.
    d.chargePortsInUse = (d.specialFlag3 & 0x03) == 0x03 ? 2 : 1;
}

// Order matters here: the two scale factors come before every Volts and Amps call, and the
// amp-minute divisor before every AmpHours call.
void DecodeSettingsAndMeasurements(const TelemetryFrame& frame, DecodedTelemetry& d) {
    std::uint16_t divisor = Word(frame, kVoltageDivisorOffset);
    double numerator = SignedWord(frame, kVoltageNumeratorOffset);
    if (divisor == 0) {
        divisor = kDefaultVoltageDivisor;
    }
    // The numerator is read as signed, so 0xFFFF is -1 and gets the default too. With the zero
    // divisor replaced above, the factor is always positive.
    if (numerator <= 0) {
        numerator = kDefaultVoltageNumerator;
    }
    // The defaults give 4900 / 10000 = 0.49 counts per volt, so a count of 24 is about 48.98 V.
    d.voltageScaleFactor = numerator / divisor;

    divisor = Word(frame, kCurrentDivisorOffset);
    numerator = SignedWord(frame, kCurrentNumeratorOffset);
    if (divisor == 0) {
        divisor = kDefaultCurrentDivisor;
    }
    if (numerator <= 0) {
        numerator = kDefaultCurrentNumerator;
    }
    // The defaults give 1050 / 100 = 10.5 counts per ampere, so a count of 105 is 10 A.
    d.currentScaleFactor = numerator / divisor;

    d.batteryType = frame[kBatteryTypeOffset];
    d.numberOfStrings = frame[kNumberOfStringsOffset];
    d.batteriesPerString = frame[kBatteriesPerStringOffset];
    d.cellsPerBattery = frame[kCellsPerBatteryOffset];
    d.batteryAmpereRating = frame[kBatteryAmpereRatingOffset];

    // The constant 60 here, not ampMinutesPerAmpHour.
    d.maxAmpMinutesAllowed = SignedWord(frame, kMaxAmpMinutesOffset);
    // 600 amp-minutes give 10 amp-hours. A negative limit stays in the minutes field but shows as
    // 0 hours.
    d.maxAmpHoursAllowed =
        d.maxAmpMinutesAllowed > 0 ? d.maxAmpMinutesAllowed * kHoursPerMinute : 0.0;

    d.maxVoltage = Round16(Volts(frame[kMaxVoltageOffset], d));
    d.minVoltage = Round16(Volts(frame[kMinVoltageOffset], d));

    d.ampMinutesPerAmpHour = SignedByte(frame, kAmpMinutesPerAmpHourOffset);
    // Has to be settled before the mode loop, as AmpHours divides by it without a check of its
    // own.
    if (d.ampMinutesPerAmpHour == 0) {
        d.ampMinutesPerAmpHour = kDefaultAmpMinutesPerAmpHour;
    }

    d.maxTemperature = RoundedTemp(frame[kMaxTemperatureOffset]);
    d.minTemperature = RoundedMinTemp(frame[kMinTemperatureOffset]);

    // The arrays are indexed by mode number, so entry 0 is not written here.
    for (unsigned m = 1; m <= 4; ++m) {
        const std::size_t b = ModeBlockOffset(m);
        d.modeMaxHours[m] = frame[b + kModeMaxHoursInBlock];
        d.modeMaxMinutes[m] = frame[b + kModeMaxMinutesInBlock];
        d.modeVoltage[m] = Round16(Volts(frame[ModeVoltageOffset(m)], d));
        // The count is scaled by the ports in use: 105 counts at the default factor are 10 A on
        // one port and 20 A on two.
        d.modeCurrent[m] = Amps(frame[ModeCurrentOffset(m)], d) * d.chargePortsInUse;
        d.modeElapsedHours[m] = frame[b + kModeElapsedHoursInBlock];
        d.modeElapsedMinutes[m] = frame[b + kModeElapsedMinutesInBlock];
        d.modeElapsedSeconds[m] = frame[b + kModeElapsedSecondsInBlock];
        d.modeAmpMinutes[m] = Word(frame, b + kModeAmpMinutesInBlock);
        d.modeAmpHours[m] = AmpHours(d.modeAmpMinutes[m], d);
    }

    // Two rows share a byte, the lower-numbered one in the low half: 0x21 gives row 1 the value 1
    // and row 2 the value 2.
    d.modeRowOrder[1] = frame[kModeRowOrderOffset] & 0x0F;
    d.modeRowOrder[2] = frame[kModeRowOrderOffset] >> 4;
    d.modeRowOrder[3] = frame[kModeRowOrder34Offset] & 0x0F;
    d.modeRowOrder[4] = frame[kModeRowOrder34Offset] >> 4;

    d.mode1ReturnPercent = frame[kMode1ReturnPercentOffset];
    d.maxChargingTimeHours = frame[kMaxChargingTimeOffset];

    // Truncated, not rounded.
    d.maxTempCompVoltage = Trunc16(Volts(frame[kMaxTempCompVoltageOffset], d));
    // At the default factor a count of 24, about 48.98 V, gives 48 here, where Round16 would give
    // 49.
    d.minTempCompVoltage = Trunc16(Volts(frame[kMinTempCompVoltageOffset], d));

    // One level's step, whatever the number of charge ports.
    d.mode3CurrentPerLevel = Amps(frame[kMode3CurrentPerLevelOffset], d);
    d.mode3TotalLevels = frame[kMode3TotalLevelsOffset];
    d.mode3LevelsRemaining = frame[kMode3LevelsRemainingOffset];
    d.modes12ReturnPercent = frame[kModes12ReturnPercentOffset];

    d.chargeCommand = frame[kChargeCommandOffset];
    d.chargeStatus = frame[kChargeStatusOffset];
    d.stateOfCharge = frame[kStateOfChargeOffset];

    d.rawVoltage = Volts(frame[kRawVoltageOffset], d);
    d.filteredVoltage = Volts(frame[kFilteredVoltageOffset], d);
    d.startupVoltage = Volts(frame[kStartupVoltageOffset], d);

    d.rawCurrent = Amps(frame[kRawCurrentOffset], d) * d.chargePortsInUse;
    d.filteredCurrent = Amps(frame[kFilteredCurrentOffset], d) * d.chargePortsInUse;

    d.rawTemperature1 = RoundedTemp(frame[kRawTemperature1Offset]);
    d.filteredTemperature1 = RoundedTemp(frame[kFilteredTemperature1Offset]);
    d.rawTemperature2 = RoundedTemp(frame[kRawTemperature2Offset]);
    d.filteredTemperature2 = RoundedTemp(frame[kFilteredTemperature2Offset]);

    // Bit 2 of special flag 1: "SoC Initial Calculation < 0".
    d.initialStateOfCharge =
        (frame[kSpecialFlag1Offset] & 0x04) != 0 ? 0 : frame[kInitialStateOfChargeOffset];

    d.elapsedChargingSeconds = frame[kElapsedChargingSecondsOffset];
    d.elapsedChargingMinutes = frame[kElapsedChargingMinutesOffset];
    d.elapsedChargingHours = frame[kElapsedChargingHoursOffset];
    d.elapsedModeSeconds = frame[kElapsedModeSecondsOffset];
    d.elapsedModeMinutes = frame[kElapsedModeMinutesOffset];
    d.elapsedModeHours = frame[kElapsedModeHoursOffset];

    d.j1850ReceiverStatus = frame[kJ1850ReceiverStatusOffset];
    d.j1850Header = frame[kJ1850HeaderOffset];
    d.j1850TargetAddress = frame[kJ1850TargetAddressOffset];
    d.j1850SourceAddress = frame[kJ1850SourceAddressOffset];
    d.j1850MessageId = frame[kJ1850MessageIdOffset];
    // The source and id pairs in the table are distinct, so at most one entry writes.
    for (const auto& message : kJ1850Messages) {
        if (message.source == frame[kJ1850SourceAddressOffset] &&
            message.id == frame[kJ1850MessageIdOffset]) {
            message.write(d, &frame[kJ1850DataOffset]);
        }
    }

    d.brownOutElapsedSecs = frame[kBrownOutElapsedOffset];
    d.brownOutRecoverySecs = frame[kBrownOutRecoveryOffset];

    d.totalAmpMinutesApplied = Word(frame, kTotalAmpMinutesOffset);
    d.totalAmpHoursApplied = AmpHours(d.totalAmpMinutesApplied, d);

    d.portA = frame[kPortAOffset];
    d.portB = frame[kPortBOffset];
    d.portC = frame[kPortCOffset];
    d.portD = frame[kPortDOffset];

    // Flag 3 is not among these because DecodeIdentity has already stored it, which also keeps it
    // current in mode 0.
    d.specialFlag1 = frame[kSpecialFlag1Offset];
    d.specialFlag2 = frame[kSpecialFlag2Offset];
    d.specialFlag4 = frame[kSpecialFlag4Offset];
}

// Runs for every frame, so nothing here may rely on the settings step having run for this one.
void DecodeTail(const TelemetryFrame& frame, DecodedTelemetry& d) {
    d.mode24DelayCount = frame[kMode24DelayCountOffset];
    d.setPointMinusMeasured = frame[kSetPointMinusMeasuredOffset];
    d.setPointMinusMeasuredGain = Word(frame, kSetPointMinusMeasuredGainOffset);

    // A frame of mode 0 divides by the factor of the last frame of another
    // mode; before there has been one there is no factor, and no offset.
    d.tempCompOffsetVoltage = d.voltageScaleFactor != 0.0
                                  ? Volts(SignedByte(frame, kTempCompOffsetVoltageOffset), d)
                                  : 0.0;

    d.mode3DelayCounter = frame[kMode3DelayCounterOffset];

    const std::uint16_t powerSetting = Word(frame, kChargerPowerSettingOffset);
    // A setting of 4095 is 100 percent, and 2048 is about 50.01.
    d.chargerPowerSettingPct =
        powerSetting != 0 ? powerSetting * kPowerSettingPerCount * kPercent : 0.0;

    d.chargerOutputPowerRating = Word(frame, kChargerOutputPowerRatingOffset);
    d.chargerMinOutputPower = Word(frame, kChargerMinOutputPowerOffset);
}

} // namespace

void DecodeFrame(const TelemetryFrame& frame, DecodedTelemetry& decoded) {
    DecodeIdentity(frame, decoded);
    // In the power-up delay the settings and measurements keep their values.
    if (decoded.chargeMode != 0) {
        DecodeSettingsAndMeasurements(frame, decoded);
    }
    // Comes after the settings so that the offset voltage uses this frame's own factor when it has
    // one.
    DecodeTail(frame, decoded);
}
