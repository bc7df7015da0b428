// The controller's 256-byte telemetry frame as it arrives on the line: header
// FA F3 20, then settings, measurements and status. Every 16-bit quantity is
// big-endian (high byte at the lower offset).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

using TelemetryFrame = std::array<std::uint8_t, 256>;

inline constexpr std::size_t kFrameSize = 256;
inline constexpr std::uint8_t kHeader0 = 0xFA;
inline constexpr std::uint8_t kHeader1 = 0xF3;
inline constexpr std::uint8_t kHeader2 = 0x20;

// Where the decoded quantities sit in a frame. A 16-bit quantity is named by
// its high byte.
inline constexpr std::size_t kProgramNameOffset = 3;
inline constexpr std::size_t kProgramNameLength = 8;
inline constexpr std::size_t kRevisionDateOffset = 11;
inline constexpr std::size_t kRevisionDateLength = 6;
inline constexpr std::size_t kVoltageDivisorOffset = 17;
inline constexpr std::size_t kVoltageNumeratorOffset = 19;
inline constexpr std::size_t kCurrentDivisorOffset = 21;
inline constexpr std::size_t kCurrentNumeratorOffset = 23;
inline constexpr std::size_t kBatteryTypeOffset = 25;
inline constexpr std::size_t kNumberOfStringsOffset = 26;
inline constexpr std::size_t kBatteriesPerStringOffset = 27;
inline constexpr std::size_t kCellsPerBatteryOffset = 28;
inline constexpr std::size_t kBatteryAmpereRatingOffset = 29;
inline constexpr std::size_t kMaxAmpMinutesOffset = 30;
inline constexpr std::size_t kMaxVoltageOffset = 32;
inline constexpr std::size_t kMinVoltageOffset = 33;
inline constexpr std::size_t kAmpMinutesPerAmpHourOffset = 34;
inline constexpr std::size_t kMaxTemperatureOffset = 35;
inline constexpr std::size_t kMinTemperatureOffset = 36;
inline constexpr std::size_t kModeRowOrderOffset = 77;   // rows 1 (low nibble) and 2
inline constexpr std::size_t kModeRowOrder34Offset = 78; // rows 3 (low nibble) and 4
inline constexpr std::size_t kMode1ReturnPercentOffset = 79;
inline constexpr std::size_t kMaxChargingTimeOffset = 80;
inline constexpr std::size_t kMaxTempCompVoltageOffset = 81;
inline constexpr std::size_t kMinTempCompVoltageOffset = 82;
inline constexpr std::size_t kMode3CurrentPerLevelOffset = 83;
inline constexpr std::size_t kMode3TotalLevelsOffset = 84;
inline constexpr std::size_t kMode3LevelsRemainingOffset = 85;
inline constexpr std::size_t kModes12ReturnPercentOffset = 86;
inline constexpr std::size_t kChargeModeOffset = 88;
inline constexpr std::size_t kChargeCommandOffset = 89;
inline constexpr std::size_t kChargeStatusOffset = 90;
inline constexpr std::size_t kStateOfChargeOffset = 91;
inline constexpr std::size_t kRawVoltageOffset = 93;
inline constexpr std::size_t kFilteredVoltageOffset = 94;
inline constexpr std::size_t kStartupVoltageOffset = 96;
inline constexpr std::size_t kRawCurrentOffset = 99;
inline constexpr std::size_t kFilteredCurrentOffset = 100;
inline constexpr std::size_t kRawTemperature1Offset = 102;
inline constexpr std::size_t kFilteredTemperature1Offset = 103;
inline constexpr std::size_t kRawTemperature2Offset = 105;
inline constexpr std::size_t kFilteredTemperature2Offset = 106;
inline constexpr std::size_t kInitialStateOfChargeOffset = 109;
inline constexpr std::size_t kElapsedChargingSecondsOffset = 110;
inline constexpr std::size_t kElapsedChargingMinutesOffset = 112;
inline constexpr std::size_t kElapsedChargingHoursOffset = 113;
inline constexpr std::size_t kElapsedModeSecondsOffset = 114;
inline constexpr std::size_t kElapsedModeMinutesOffset = 116;
inline constexpr std::size_t kElapsedModeHoursOffset = 117;
inline constexpr std::size_t kJ1850ReceiverStatusOffset = 120;
inline constexpr std::size_t kJ1850HeaderOffset = 121;
inline constexpr std::size_t kJ1850TargetAddressOffset = 122;
inline constexpr std::size_t kJ1850SourceAddressOffset = 123;
inline constexpr std::size_t kJ1850MessageIdOffset = 124;
inline constexpr std::size_t kJ1850DataOffset = 125; // d1 to d4
inline constexpr std::size_t kBrownOutElapsedOffset = 141;
inline constexpr std::size_t kBrownOutRecoveryOffset = 142;
inline constexpr std::size_t kTotalAmpMinutesOffset = 143;
inline constexpr std::size_t kPortAOffset = 145;
inline constexpr std::size_t kPortBOffset = 146;
inline constexpr std::size_t kPortCOffset = 147;
inline constexpr std::size_t kPortDOffset = 148;
inline constexpr std::size_t kSpecialFlag1Offset = 190;
inline constexpr std::size_t kSpecialFlag2Offset = 191;
inline constexpr std::size_t kSpecialFlag3Offset = 192;
inline constexpr std::size_t kSpecialFlag4Offset = 193;
inline constexpr std::size_t kMode24DelayCountOffset = 200;
inline constexpr std::size_t kSetPointMinusMeasuredOffset = 202;
inline constexpr std::size_t kSetPointMinusMeasuredGainOffset = 203;
inline constexpr std::size_t kTempCompOffsetVoltageOffset = 205;
inline constexpr std::size_t kMode3DelayCounterOffset = 206;
inline constexpr std::size_t kChargerPowerSettingOffset = 207;
inline constexpr std::size_t kChargerOutputPowerRatingOffset = 209;
inline constexpr std::size_t kChargerMinOutputPowerOffset = 211;

// The four 10-byte mode blocks, one per mode m = 1 to 4. Modes 1 and 3 charge
// at constant current, so their trip point is a voltage and their set point a
// current; modes 2 and 4 the other way round.
inline constexpr std::size_t kModeBlockSize = 10;
constexpr std::size_t ModeBlockOffset(unsigned m) {
    return 37 + kModeBlockSize * (m - 1);
}
inline constexpr std::size_t kModeMaxHoursInBlock = 0;
inline constexpr std::size_t kModeTripPointInBlock = 1;
inline constexpr std::size_t kModeSetPointInBlock = 2;
inline constexpr std::size_t kModeMaxMinutesInBlock = 4;
inline constexpr std::size_t kModeElapsedHoursInBlock = 5;
inline constexpr std::size_t kModeElapsedMinutesInBlock = 6;
inline constexpr std::size_t kModeElapsedSecondsInBlock = 7;
inline constexpr std::size_t kModeAmpMinutesInBlock = 8;

// Mode m's voltage and current: the trip point and set point of its block,
// one way round for the constant-current modes (1, 3), the other way for the
// constant-voltage ones (2, 4).
constexpr bool IsConstantCurrentMode(unsigned m) {
    return m % 2 == 1;
}
constexpr std::size_t ModeVoltageOffset(unsigned m) {
    return ModeBlockOffset(m) +
           (IsConstantCurrentMode(m) ? kModeTripPointInBlock : kModeSetPointInBlock);
}
constexpr std::size_t ModeCurrentOffset(unsigned m) {
    return ModeBlockOffset(m) +
           (IsConstantCurrentMode(m) ? kModeSetPointInBlock : kModeTripPointInBlock);
}
