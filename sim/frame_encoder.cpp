/*
 * Turns engineering values into the bytes of one telemetry frame. EncodeFrame starts from a zeroed
 * frame, writes the header, identity and scale factors, then lets an Encoder place the scaled
 * quantities. Voltages, currents and temperatures are not simply multiplied and rounded:
 * NearestCount tries neighbouring counts through the same formula the monitor decodes with and
 * keeps the closest. The formulas here must therefore stay in step with the decoder, truncation
 * included.
 */
#include "sim/frame_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace sim {

namespace {

// The controller's conversion constants, as the monitor decodes them.
constexpr double kTempCountOffset = 517.195;
constexpr double kTempDegreesPerCount = 1.0 / 2.111;
constexpr double kTempZero = 273.0;
constexpr double kPowerRequestPctPerCount = 0.392156862;
constexpr double kPowerSettingCounts = 4095;

// Words go high byte first: 4900 is 0x1324, so 0x13 lands at `at` and 0x24 after it.
void PutWord(TelemetryFrame& f, std::size_t at, std::uint16_t value) {
    f[at] = static_cast<std::uint8_t>(value >> 8);
    f[at + 1] = static_cast<std::uint8_t>(value);
}

// The cast drops the fraction toward zero for either sign, so the half added before it decides how
// a value rounds.
long Trunc(double x) {
    return static_cast<long>(x);
}

// The count in [lo, hi] whose decoding lies nearest `target`, searched around
// the count the linear inverse gives (`guess`). Counts are a fraction of a unit
// apart, so the rounding rules of the decoding move the answer by one or two.
// The search holds counts as the whole numbers in double that decoding takes.
template <class Decode>
long NearestCount(double target, double guess, double lo, double hi, Decode decode) {
    // Clamping the guess first makes a target beyond the range settle at or near the end of the
    // range instead of wrapping round.
    const double centre = std::clamp(std::round(guess), lo, hi);
    double best = centre;
    double bestError = std::fabs(decode(best) - target);
    for (double c = std::max(lo, centre - 2); c <= std::min(hi, centre + 2); ++c) {
        const double error = std::fabs(decode(c) - target);
        // The strict comparison keeps the centre on a tie. At 0.49 counts a volt, a rounded 101 V
        // guesses 49, which decodes to 100; count 50 decodes to 102, just as far off, so 49 stays.
        if (error < bestError) {
            best = c;
            bestError = error;
        }
    }
    return static_cast<long>(best); // a whole number in [lo, hi]
}

// Count 0 is about -28 degrees and count 255 about 92.8, the ends of what one byte can state.
double Temp(double counts) {
    return (counts + kTempCountOffset) * kTempDegreesPerCount - kTempZero;
}
// Solves Temp for the count and must change with it: 25 degrees gives 298 * 2.111 - 517.195 =
// 111.88, so the search starts at 112.
double TempCounts(double degrees) {
    return (degrees + kTempZero) / kTempDegreesPerCount - kTempCountOffset;
}

// A scale factor as divisor and numerator: the largest divisor whose
// numerator still fits the signed 16 bits.
void PutScale(TelemetryFrame& f, std::size_t divisorAt, std::size_t numeratorAt, double factor) {
    // Written as a negated test so that NaN is turned away along with zero and negative factors;
    // the zeroed bytes then stay as they are.
    if (!(factor > 0)) {
        return;
    }
    // Largest first, so the first divisor that fits keeps the most digits. 0.49 goes out as 4900
    // over 10000; 10.5 would need 105000 there, so it goes out as 10500 over 1000.
    constexpr std::uint16_t kDivisors[] = {10000, 1000, 100, 10, 1};
    for (const std::uint16_t divisor : kDivisors) {
        const double numerator = std::round(factor * divisor);
        // A numerator rounded to 0 would lose the factor. When no divisor fits, both words stay 0.
        if (numerator >= 1 && numerator <= 32767) {
            PutWord(f, divisorAt, divisor);
            PutWord(f, numeratorAt, static_cast<std::uint16_t>(numerator));
            return;
        }
    }
}

// Holds what the scaled quantities share: counts per volt, counts per amp and the number of charge
// ports. It keeps a reference to the frame, which must outlive it.
class Encoder {
  public:
    // The fallbacks, 0.49 and 10.5, stand in when a factor is not positive. PutScale leaves such a
    // factor as 0 in the frame, so the counts must be made with the default the decoder will then
    // use.
    Encoder(const DecodedTelemetry& v, TelemetryFrame& f) : f_(f) {
        vf_ = v.voltageScaleFactor > 0 ? v.voltageScaleFactor : 4900.0 / 10000;
        cf_ = v.currentScaleFactor > 0 ? v.currentScaleFactor : 1050.0 / 100;
        // Both low bits must be set for two ports; one bit alone still counts as one.
        ports_ = (v.specialFlag3 & 0x03) == 0x03 ? 2 : 1;
    }

    void Byte(std::size_t at, long value) {
        f_[at] = static_cast<std::uint8_t>(std::clamp(value, 0L, 255L));
    }
    // volts(c), not rounded.
    void Volts(std::size_t at, double volts) {
        Byte(at, NearestCount(volts, volts * vf_, 0, 255, [&](double c) { return c / vf_; }));
    }
    // round(volts(c)).
    void RoundedVolts(std::size_t at, double volts) {
        Byte(at, NearestCount(volts, volts * vf_, 0, 255,
                              [&](double c) { return static_cast<double>(Trunc(c / vf_ + 0.5)); }));
    }
    // trunc(volts(c)).
    void TruncatedVolts(std::size_t at, double volts) {
        // Truncation often pushes the answer one count up. At 1.9 counts a volt, 16 V guesses 30,
        // which decodes to 15.79 and so 15; the search moves to 31, 16.3, which reads 16.
        Byte(at, NearestCount(volts, volts * vf_, 0, 255,
                              [&](double c) { return static_cast<double>(Trunc(c / vf_)); }));
    }
    // amps(c) times the charge ports when `perPort`.
    void Amps(std::size_t at, double amps, bool perPort = true) {
        // The frame carries the current of one port. At 10.5 counts an amp, 20 A over two ports is
        // 10 A each, count 105, and decoding multiplies by the ports again.
        const double ports = perPort ? ports_ : 1;
        Byte(at, NearestCount(amps, amps / ports * cf_, 0, 255,
                              [&](double c) { return c / cf_ * ports; }));
    }
    // trunc(TEMP(c) + half), where the minimum temperature takes half as -0.5.
    void Temperature(std::size_t at, double degrees, double half = 0.5) {
        // The half must match the decoder's for that field. For -20 degrees count 17 is -19.95:
        // with -0.5 it truncates to -20, but with +0.5 it would read -19.
        Byte(at, NearestCount(degrees, TempCounts(degrees), 0, 255, [&](double c) {
                 return static_cast<double>(Trunc(Temp(c) + half));
             }));
    }

    double vf_;
    double cf_;
    int ports_;

  private:
    TelemetryFrame& f_;
};

// The J1850 messages whose data the monitor decodes, by source and id.
struct J1850Encoding {
    // Source and id together pick the writer, which fills data bytes from the start of the
    // message's data field.
    std::uint8_t source;
    std::uint8_t id;
    void (*write)(const DecodedTelemetry& v, std::uint8_t* data);
};

constexpr J1850Encoding kJ1850Encodings[] = {
    {0x72, 0x20,
     [](const DecodedTelemetry& v, std::uint8_t* data) {
         // Full scale is 255 counts for 100 percent, so 20 percent is sent as 51.
         data[0] = static_cast<std::uint8_t>(std::clamp(
             std::lround(v.chargerPowerRequestedPct / kPowerRequestPctPerCount), 0L, 255L));
     }},
    {0x72, 0x21,
     [](const DecodedTelemetry& v, std::uint8_t* data) {
         data[0] = static_cast<std::uint8_t>(v.vehicleChargingStatus);
         data[1] = static_cast<std::uint8_t>(v.delayedWakeUpMins >> 8);
         data[2] = static_cast<std::uint8_t>(v.delayedWakeUpMins);
     }},
    {0x72, 0x22,
     [](const DecodedTelemetry& v, std::uint8_t* data) {
         // Only the low seven bits carry the state of charge; the top bit is sent clear.
         data[0] = static_cast<std::uint8_t>(v.batteryPackSoc & 0x7F);
     }},
    {0xF2, 0x23,
     [](const DecodedTelemetry& v, std::uint8_t* data) {
         data[0] = static_cast<std::uint8_t>(v.chargerStatusMessage);
     }},
};

// Undoes the decoder's padding of the name and punctuation of the date, so a frame holds just the
// characters themselves.
void PutIdentity(const DecodedTelemetry& v, TelemetryFrame& f) {
    // The name is right-justified in its 8 characters: its leading blanks are padding.
    const char* name = v.programName;
    // The length is bounded because a name that fills the field need not end in a null within it.
    std::size_t length = strnlen(name, kProgramNameLength);
    while (length > 0 && *name == ' ') {
        ++name;
        --length;
    }
    // The name is written from the left without its blanks; the bytes after a shorter one stay 0
    // from the zeroed frame.
    std::memcpy(&f[kProgramNameOffset], name, length);
    // "01/11/96" carries its six characters at 0, 1, 3, 4, 6 and 7.
    constexpr std::size_t kDateChars[kRevisionDateLength] = {0, 1, 3, 4, 6, 7};
    // The separators at 2 and 5 are skipped: "01/11/96" is sent as "011196".
    for (std::size_t i = 0; i < kRevisionDateLength; ++i) {
        f[kRevisionDateOffset + i] = static_cast<std::uint8_t>(v.revisionDate[kDateChars[i]]);
    }
}

} // namespace

TelemetryFrame EncodeFrame(const DecodedTelemetry& v) {
    // Zeroing matters: the short name, an unsent scale factor and unmatched J1850 data all rely on
    // bytes being 0 when nothing is written.
    TelemetryFrame f{};
    f[0] = kHeader0;
    f[1] = kHeader1;
    f[2] = kHeader2;
    PutIdentity(v, f);
    PutScale(f, kVoltageDivisorOffset, kVoltageNumeratorOffset, v.voltageScaleFactor);
    PutScale(f, kCurrentDivisorOffset, kCurrentNumeratorOffset, v.currentScaleFactor);

    Encoder e(v, f);
    e.Byte(kBatteryTypeOffset, v.batteryType);
    e.Byte(kNumberOfStringsOffset, v.numberOfStrings);
    e.Byte(kBatteriesPerStringOffset, v.batteriesPerString);
    e.Byte(kCellsPerBatteryOffset, v.cellsPerBattery);
    e.Byte(kBatteryAmpereRatingOffset, v.batteryAmpereRating);
    PutWord(f, kMaxAmpMinutesOffset, static_cast<std::uint16_t>(v.maxAmpMinutesAllowed));
    e.RoundedVolts(kMaxVoltageOffset, v.maxVoltage);
    e.RoundedVolts(kMinVoltageOffset, v.minVoltage);
    f[kAmpMinutesPerAmpHourOffset] = static_cast<std::uint8_t>(v.ampMinutesPerAmpHour);
    e.Temperature(kMaxTemperatureOffset, v.maxTemperature);
    // The minimum temperature rounds with -0.5, unlike the other temperatures.
    e.Temperature(kMinTemperatureOffset, v.minTemperature, -0.5);

    // The arrays are indexed by mode number, so entry 0 is not read.
    for (unsigned m = 1; m <= 4; ++m) {
        const std::size_t b = ModeBlockOffset(m);
        e.Byte(b + kModeMaxHoursInBlock, v.modeMaxHours[m]);
        e.Byte(b + kModeMaxMinutesInBlock, v.modeMaxMinutes[m]);
        e.RoundedVolts(ModeVoltageOffset(m), v.modeVoltage[m]);
        e.Amps(ModeCurrentOffset(m), v.modeCurrent[m]);
        e.Byte(b + kModeElapsedHoursInBlock, v.modeElapsedHours[m]);
        e.Byte(b + kModeElapsedMinutesInBlock, v.modeElapsedMinutes[m]);
        e.Byte(b + kModeElapsedSecondsInBlock, v.modeElapsedSeconds[m]);
        PutWord(f, b + kModeAmpMinutesInBlock, v.modeAmpMinutes[m]);
    }
    // Two modes share a byte, the odd one in the low four bits: rows 1 and 2 for modes 1 and 2
    // give 0x21.
    f[kModeRowOrderOffset] =
        static_cast<std::uint8_t>((v.modeRowOrder[1] & 0x0F) | (v.modeRowOrder[2] & 0x0F) << 4);
    f[kModeRowOrder34Offset] =
        static_cast<std::uint8_t>((v.modeRowOrder[3] & 0x0F) | (v.modeRowOrder[4] & 0x0F) << 4);

    e.Byte(kMode1ReturnPercentOffset, v.mode1ReturnPercent);
    e.Byte(kMaxChargingTimeOffset, v.maxChargingTimeHours);
    e.TruncatedVolts(kMaxTempCompVoltageOffset, v.maxTempCompVoltage);
    e.TruncatedVolts(kMinTempCompVoltageOffset, v.minTempCompVoltage);
    // The step per level is written as it stands, not divided among the ports.
    e.Amps(kMode3CurrentPerLevelOffset, v.mode3CurrentPerLevel, false);
    e.Byte(kMode3TotalLevelsOffset, v.mode3TotalLevels);
    e.Byte(kMode3LevelsRemainingOffset, v.mode3LevelsRemaining);
    e.Byte(kModes12ReturnPercentOffset, v.modes12ReturnPercent);

    e.Byte(kChargeModeOffset, v.chargeMode);
    e.Byte(kChargeCommandOffset, v.chargeCommand);
    e.Byte(kChargeStatusOffset, v.chargeStatus);
    e.Byte(kStateOfChargeOffset, v.stateOfCharge);

    e.Volts(kRawVoltageOffset, v.rawVoltage);
    e.Volts(kFilteredVoltageOffset, v.filteredVoltage);
    e.Volts(kStartupVoltageOffset, v.startupVoltage);
    e.Amps(kRawCurrentOffset, v.rawCurrent);
    e.Amps(kFilteredCurrentOffset, v.filteredCurrent);
    e.Temperature(kRawTemperature1Offset, v.rawTemperature1);
    e.Temperature(kFilteredTemperature1Offset, v.filteredTemperature1);
    e.Temperature(kRawTemperature2Offset, v.rawTemperature2);
    e.Temperature(kFilteredTemperature2Offset, v.filteredTemperature2);
    e.Byte(kInitialStateOfChargeOffset, v.initialStateOfCharge);

    e.Byte(kElapsedChargingSecondsOffset, v.elapsedChargingSeconds);
    e.Byte(kElapsedChargingMinutesOffset, v.elapsedChargingMinutes);
    e.Byte(kElapsedChargingHoursOffset, v.elapsedChargingHours);
    e.Byte(kElapsedModeSecondsOffset, v.elapsedModeSeconds);
    e.Byte(kElapsedModeMinutesOffset, v.elapsedModeMinutes);
    e.Byte(kElapsedModeHoursOffset, v.elapsedModeHours);

    e.Byte(kJ1850ReceiverStatusOffset, v.j1850ReceiverStatus);
    e.Byte(kJ1850HeaderOffset, v.j1850Header);
    e.Byte(kJ1850TargetAddressOffset, v.j1850TargetAddress);
    e.Byte(kJ1850SourceAddressOffset, v.j1850SourceAddress);
    e.Byte(kJ1850MessageIdOffset, v.j1850MessageId);
    // A source and id outside the table leave the data bytes 0, though the addresses and id above
    // are still sent.
    for (const auto& message : kJ1850Encodings) {
        if (message.source == v.j1850SourceAddress && message.id == v.j1850MessageId) {
            message.write(v, &f[kJ1850DataOffset]);
        }
    }

    e.Byte(kBrownOutElapsedOffset, v.brownOutElapsedSecs);
    e.Byte(kBrownOutRecoveryOffset, v.brownOutRecoverySecs);
    PutWord(f, kTotalAmpMinutesOffset, v.totalAmpMinutesApplied);
    f[kPortAOffset] = v.portA;
    f[kPortBOffset] = v.portB;
    f[kPortCOffset] = v.portC;
    f[kPortDOffset] = v.portD;
    f[kSpecialFlag1Offset] = v.specialFlag1;
    f[kSpecialFlag2Offset] = v.specialFlag2;
    f[kSpecialFlag3Offset] = v.specialFlag3;
    f[kSpecialFlag4Offset] = v.specialFlag4;

    e.Byte(kMode24DelayCountOffset, v.mode24DelayCount);
    e.Byte(kSetPointMinusMeasuredOffset, v.setPointMinusMeasured);
    PutWord(f, kSetPointMinusMeasuredGainOffset, v.setPointMinusMeasuredGain);
    // This offset can be negative, so it is a signed byte. At 0.49 counts a volt, -3 V becomes
    // count -1, stored as 0xFF.
    f[kTempCompOffsetVoltageOffset] = static_cast<std::uint8_t>(static_cast<std::int8_t>(
        NearestCount(v.tempCompOffsetVoltage, v.tempCompOffsetVoltage * e.vf_, -128, 127,
                     [&](double c) { return c / e.vf_; })));
    e.Byte(kMode3DelayCounterOffset, v.mode3DelayCounter);
    // Full power is 4095 counts; lround takes halves away from zero, so 50 percent, 2047.5,
    // becomes 2048.
    PutWord(f, kChargerPowerSettingOffset,
            static_cast<std::uint16_t>(std::clamp(
                std::lround(v.chargerPowerSettingPct / 100 * kPowerSettingCounts), 0L, 4095L)));
    PutWord(f, kChargerOutputPowerRatingOffset, v.chargerOutputPowerRating);
    PutWord(f, kChargerMinOutputPowerOffset, v.chargerMinOutputPower);
    return f;
}

} // namespace sim
