// The decoded values of the last frames: engineering units, codes, flag and
// port bytes and J1850 message fields. All zero (texts empty) at start and
// never cleared, so each field holds the last frame that carried it.
// Fields follow the frame layout.
#pragma once

#include <array>
#include <cstdint>

struct DecodedTelemetry {
    // Identity.
    char programName[9]{};  // right-justified in 8 characters
    char revisionDate[9]{}; // "01/11/96"

    // Scale factors, counts per volt and counts per amp.
    double voltageScaleFactor{};
    double currentScaleFactor{};

    // Battery settings.
    std::uint16_t batteryType{};
    std::uint16_t numberOfStrings{};
    std::uint16_t batteriesPerString{};
    std::uint16_t cellsPerBattery{};
    std::uint16_t batteryAmpereRating{};
    std::int16_t maxAmpMinutesAllowed{};
    double maxAmpHoursAllowed{};
    std::uint16_t maxVoltage{};
    std::uint16_t minVoltage{};
    std::int16_t ampMinutesPerAmpHour{};
    std::int16_t maxTemperature{};
    std::int16_t minTemperature{};

    // Mode parameters, indexed by mode 1 to 4 (index 0 unused).
    std::array<std::uint16_t, 5> modeMaxHours{};
    std::array<std::uint16_t, 5> modeVoltage{};
    std::array<double, 5> modeCurrent{};
    std::array<std::uint16_t, 5> modeMaxMinutes{};
    std::array<std::uint16_t, 5> modeElapsedHours{};
    std::array<std::uint16_t, 5> modeElapsedMinutes{};
    std::array<std::uint16_t, 5> modeElapsedSeconds{};
    std::array<std::uint16_t, 5> modeAmpMinutes{};
    std::array<double, 5> modeAmpHours{};
    // Mode number shown in each mode-table row 1 to 4 (index 0 unused).
    std::array<std::uint16_t, 5> modeRowOrder{};

    std::int16_t mode1ReturnPercent{};
    std::uint16_t maxChargingTimeHours{};
    std::uint16_t maxTempCompVoltage{};
    std::uint16_t minTempCompVoltage{};
    double mode3CurrentPerLevel{};
    std::uint16_t mode3TotalLevels{};
    std::uint16_t mode3LevelsRemaining{};
    std::int16_t modes12ReturnPercent{};

    // Charge state.
    std::uint16_t chargeMode{};
    std::uint16_t chargeCommand{};
    std::uint16_t chargeStatus{};
    std::uint16_t stateOfCharge{};

    // Measurements.
    double rawVoltage{};
    double filteredVoltage{};
    double startupVoltage{};
    double rawCurrent{};
    double filteredCurrent{};
    std::int16_t rawTemperature1{};
    std::int16_t filteredTemperature1{};
    std::int16_t rawTemperature2{};
    std::int16_t filteredTemperature2{};
    std::uint16_t initialStateOfCharge{};

    // Elapsed times.
    std::uint16_t elapsedChargingSeconds{};
    std::uint16_t elapsedChargingMinutes{};
    std::uint16_t elapsedChargingHours{};
    std::uint16_t elapsedModeSeconds{};
    std::uint16_t elapsedModeMinutes{};
    std::uint16_t elapsedModeHours{};

    // J1850 interface and the last message of each decoded kind.
    std::uint16_t j1850ReceiverStatus{};
    std::uint16_t j1850Header{};
    std::uint16_t j1850TargetAddress{};
    std::uint16_t j1850SourceAddress{};
    std::uint16_t j1850MessageId{};
    double chargerPowerRequestedPct{};
    std::uint16_t vehicleChargingStatus{};
    std::uint16_t delayedWakeUpMins{};
    std::uint16_t batteryPackSoc{};
    std::uint16_t chargerStatusMessage{};

    std::uint16_t brownOutElapsedSecs{};
    std::uint16_t brownOutRecoverySecs{};
    std::uint16_t totalAmpMinutesApplied{};
    double totalAmpHoursApplied{};

    // Port and flag bytes.
    std::uint8_t portA{};
    std::uint8_t portB{};
    std::uint8_t portC{};
    std::uint8_t portD{};
    std::uint8_t specialFlag1{};
    std::uint8_t specialFlag2{};
    std::uint8_t specialFlag3{};
    std::int16_t chargePortsInUse{}; // 1 or 2, from bits 0 and 1 of specialFlag3
    std::uint8_t specialFlag4{};

    // Control loop and charger power, decoded from every frame.
    std::uint16_t mode24DelayCount{};
    std::uint16_t setPointMinusMeasured{};
    std::uint16_t setPointMinusMeasuredGain{};
    double tempCompOffsetVoltage{};
    std::uint16_t mode3DelayCounter{};
    double chargerPowerSettingPct{};
    std::uint16_t chargerOutputPowerRating{}; // hundredths of a kilowatt
    std::uint16_t chargerMinOutputPower{};    // hundredths of a kilowatt
};

// The program's one record; only DecodeFrame writes it.
extern DecodedTelemetry decodedTelemetry;
