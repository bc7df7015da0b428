// Every DecodedTelemetry field by name and kind, in the record's order, for
// machine-readable output (JSON, CSV).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "telemetry/decoded_telemetry.h"

enum class FieldKind {
    Text,        // NUL-terminated, at most 9 bytes
    U8,          // unsigned 8-bit
    U16,         // unsigned 16-bit
    I16,         // signed 16-bit
    Double,      // real
    U16Array,    // unsigned 16-bit, indices 1 to 4
    DoubleArray, // real, indices 1 to 4
};

// One field: its name, its kind and the member that holds it. The member
// pointer that matches the kind is set; the others are null.
struct DecodedField {
    const char* name;
    FieldKind kind;
    char (DecodedTelemetry::*text)[9] = nullptr;
    std::uint8_t DecodedTelemetry::*u8 = nullptr;
    std::uint16_t DecodedTelemetry::*u16 = nullptr;
    std::int16_t DecodedTelemetry::*i16 = nullptr;
    double DecodedTelemetry::*real = nullptr;
    std::array<std::uint16_t, 5> DecodedTelemetry::*u16Array = nullptr;
    std::array<double, 5> DecodedTelemetry::*realArray = nullptr;

    constexpr DecodedField(const char* n, char (DecodedTelemetry::*p)[9])
        : name(n), kind(FieldKind::Text), text(p) {}
    constexpr DecodedField(const char* n, std::uint8_t DecodedTelemetry::*p)
        : name(n), kind(FieldKind::U8), u8(p) {}
    constexpr DecodedField(const char* n, std::uint16_t DecodedTelemetry::*p)
        : name(n), kind(FieldKind::U16), u16(p) {}
    constexpr DecodedField(const char* n, std::int16_t DecodedTelemetry::*p)
        : name(n), kind(FieldKind::I16), i16(p) {}
    constexpr DecodedField(const char* n, double DecodedTelemetry::*p)
        : name(n), kind(FieldKind::Double), real(p) {}
    constexpr DecodedField(const char* n, std::array<std::uint16_t, 5> DecodedTelemetry::*p)
        : name(n), kind(FieldKind::U16Array), u16Array(p) {}
    constexpr DecodedField(const char* n, std::array<double, 5> DecodedTelemetry::*p)
        : name(n), kind(FieldKind::DoubleArray), realArray(p) {}
};

inline constexpr DecodedField kDecodedFieldTable[] = {
    {"programName", &DecodedTelemetry::programName},
    {"revisionDate", &DecodedTelemetry::revisionDate},
    {"voltageScaleFactor", &DecodedTelemetry::voltageScaleFactor},
    {"currentScaleFactor", &DecodedTelemetry::currentScaleFactor},
    {"batteryType", &DecodedTelemetry::batteryType},
    {"numberOfStrings", &DecodedTelemetry::numberOfStrings},
    {"batteriesPerString", &DecodedTelemetry::batteriesPerString},
    {"cellsPerBattery", &DecodedTelemetry::cellsPerBattery},
    {"batteryAmpereRating", &DecodedTelemetry::batteryAmpereRating},
    {"maxAmpMinutesAllowed", &DecodedTelemetry::maxAmpMinutesAllowed},
    {"maxAmpHoursAllowed", &DecodedTelemetry::maxAmpHoursAllowed},
    {"maxVoltage", &DecodedTelemetry::maxVoltage},
    {"minVoltage", &DecodedTelemetry::minVoltage},
    {"ampMinutesPerAmpHour", &DecodedTelemetry::ampMinutesPerAmpHour},
    {"maxTemperature", &DecodedTelemetry::maxTemperature},
    {"minTemperature", &DecodedTelemetry::minTemperature},
    {"modeMaxHours", &DecodedTelemetry::modeMaxHours},
    {"modeVoltage", &DecodedTelemetry::modeVoltage},
    {"modeCurrent", &DecodedTelemetry::modeCurrent},
    {"modeMaxMinutes", &DecodedTelemetry::modeMaxMinutes},
    {"modeElapsedHours", &DecodedTelemetry::modeElapsedHours},
    {"modeElapsedMinutes", &DecodedTelemetry::modeElapsedMinutes},
    {"modeElapsedSeconds", &DecodedTelemetry::modeElapsedSeconds},
    {"modeAmpMinutes", &DecodedTelemetry::modeAmpMinutes},
    {"modeAmpHours", &DecodedTelemetry::modeAmpHours},
    {"modeRowOrder", &DecodedTelemetry::modeRowOrder},
    {"mode1ReturnPercent", &DecodedTelemetry::mode1ReturnPercent},
    {"maxChargingTimeHours", &DecodedTelemetry::maxChargingTimeHours},
    {"maxTempCompVoltage", &DecodedTelemetry::maxTempCompVoltage},
    {"minTempCompVoltage", &DecodedTelemetry::minTempCompVoltage},
    {"mode3CurrentPerLevel", &DecodedTelemetry::mode3CurrentPerLevel},
    {"mode3TotalLevels", &DecodedTelemetry::mode3TotalLevels},
    {"mode3LevelsRemaining", &DecodedTelemetry::mode3LevelsRemaining},
    {"modes12ReturnPercent", &DecodedTelemetry::modes12ReturnPercent},
    {"chargeMode", &DecodedTelemetry::chargeMode},
    {"chargeCommand", &DecodedTelemetry::chargeCommand},
    {"chargeStatus", &DecodedTelemetry::chargeStatus},
    {"stateOfCharge", &DecodedTelemetry::stateOfCharge},
    {"rawVoltage", &DecodedTelemetry::rawVoltage},
    {"filteredVoltage", &DecodedTelemetry::filteredVoltage},
    {"startupVoltage", &DecodedTelemetry::startupVoltage},
    {"rawCurrent", &DecodedTelemetry::rawCurrent},
    {"filteredCurrent", &DecodedTelemetry::filteredCurrent},
    {"rawTemperature1", &DecodedTelemetry::rawTemperature1},
    {"filteredTemperature1", &DecodedTelemetry::filteredTemperature1},
    {"rawTemperature2", &DecodedTelemetry::rawTemperature2},
    {"filteredTemperature2", &DecodedTelemetry::filteredTemperature2},
    {"initialStateOfCharge", &DecodedTelemetry::initialStateOfCharge},
    {"elapsedChargingSeconds", &DecodedTelemetry::elapsedChargingSeconds},
    {"elapsedChargingMinutes", &DecodedTelemetry::elapsedChargingMinutes},
    {"elapsedChargingHours", &DecodedTelemetry::elapsedChargingHours},
    {"elapsedModeSeconds", &DecodedTelemetry::elapsedModeSeconds},
    {"elapsedModeMinutes", &DecodedTelemetry::elapsedModeMinutes},
    {"elapsedModeHours", &DecodedTelemetry::elapsedModeHours},
    {"j1850ReceiverStatus", &DecodedTelemetry::j1850ReceiverStatus},
    {"j1850Header", &DecodedTelemetry::j1850Header},
    {"j1850TargetAddress", &DecodedTelemetry::j1850TargetAddress},
    {"j1850SourceAddress", &DecodedTelemetry::j1850SourceAddress},
    {"j1850MessageId", &DecodedTelemetry::j1850MessageId},
    {"chargerPowerRequestedPct", &DecodedTelemetry::chargerPowerRequestedPct},
    {"vehicleChargingStatus", &DecodedTelemetry::vehicleChargingStatus},
    {"delayedWakeUpMins", &DecodedTelemetry::delayedWakeUpMins},
    {"batteryPackSoc", &DecodedTelemetry::batteryPackSoc},
    {"chargerStatusMessage", &DecodedTelemetry::chargerStatusMessage},
    {"brownOutElapsedSecs", &DecodedTelemetry::brownOutElapsedSecs},
    {"brownOutRecoverySecs", &DecodedTelemetry::brownOutRecoverySecs},
    {"totalAmpMinutesApplied", &DecodedTelemetry::totalAmpMinutesApplied},
    {"totalAmpHoursApplied", &DecodedTelemetry::totalAmpHoursApplied},
    {"portA", &DecodedTelemetry::portA},
    {"portB", &DecodedTelemetry::portB},
    {"portC", &DecodedTelemetry::portC},
    {"portD", &DecodedTelemetry::portD},
    {"specialFlag1", &DecodedTelemetry::specialFlag1},
    {"specialFlag2", &DecodedTelemetry::specialFlag2},
    {"specialFlag3", &DecodedTelemetry::specialFlag3},
    {"chargePortsInUse", &DecodedTelemetry::chargePortsInUse},
    {"specialFlag4", &DecodedTelemetry::specialFlag4},
    {"mode24DelayCount", &DecodedTelemetry::mode24DelayCount},
    {"setPointMinusMeasured", &DecodedTelemetry::setPointMinusMeasured},
    {"setPointMinusMeasuredGain", &DecodedTelemetry::setPointMinusMeasuredGain},
    {"tempCompOffsetVoltage", &DecodedTelemetry::tempCompOffsetVoltage},
    {"mode3DelayCounter", &DecodedTelemetry::mode3DelayCounter},
    {"chargerPowerSettingPct", &DecodedTelemetry::chargerPowerSettingPct},
    {"chargerOutputPowerRating", &DecodedTelemetry::chargerOutputPowerRating},
    {"chargerMinOutputPower", &DecodedTelemetry::chargerMinOutputPower},
};

inline constexpr std::span<const DecodedField> kDecodedFields{kDecodedFieldTable};

// The mode arrays hold indices 1 to 4; index 0 is never shown.
inline constexpr std::size_t kFirstModeIndex = 1;
inline constexpr std::size_t kLastModeIndex = 4;

// A text field is its 8 characters, NUL bytes included; one never written
// (all 9 bytes 0, as at program start) is empty.
std::string_view DecodedText(const char (&text)[9]);

// The fields an output carries, in the order asked for.
struct FieldSelection {
    std::vector<const DecodedField*> fields;
};
// Every field, in the record's order.
FieldSelection AllDecodedFields();
// Parses "NAME,NAME,..." (the JSON names). False, with `error` saying why,
// when a name is unknown (the message lists the valid ones), given twice, or
// the list is empty.
bool ParseFieldList(std::string_view list, FieldSelection& selection, std::string& error);

// One selected field as the writers put it out: its kind, where it lives in
// the record, and for JSON its key with the separator before it, kept padded
// so that it is copied whole.
struct FieldWriteOp {
    FieldKind kind;
    std::uint16_t offset;
    std::uint8_t keyLength;
    char key[32];
};

// The texts of the reals written lately, found by their bits: a real's
// shortest form is dear to make and most values come back frame after frame.
class RealTexts {
  public:
    RealTexts();
    // A finite value's shortest form; copies 24 bytes to `out`.
    char* Write(double value, char* out);

  private:
    static constexpr unsigned kIndexBits = 8;
    struct Entry {
        std::uint64_t bits;
        char text[24];
        std::uint8_t size;
    };
    std::array<Entry, std::size_t{1} << kIndexBits> entries_;
};

// The last line a writer put out and the record it was made from. A field
// whose bytes in the record are the same as last time has the same text, so
// each run of such fields is copied from the last line in one piece and only
// the fields whose bytes changed are written again (most fields repeat from
// one frame to the next).
class ReusedLine {
  public:
    static constexpr std::size_t kMaxFields = 128;
    static_assert(sizeof(DecodedTelemetry) % 8 == 0);
    static constexpr std::size_t kWords = sizeof(DecodedTelemetry) / 8;
    using FieldSet = std::array<std::uint64_t, kMaxFields / 64>;

    // Learns the fields and where their bytes lie; forgets any last line.
    void Place(std::span<const FieldWriteOp> ops);
    // Writes the line of `record` at `out`: `write(i, out)` writes field i
    // afresh and returns its end.
    template <typename Write> char* Put(const char* record, char* out, Write write);

  private:
    static constexpr std::uint8_t kNoField = 0xFF;
    static_assert(kMaxFields < kNoField);
    std::size_t fields_ = 0;
    // The field each byte of the record is part of (a field's text is made
    // from its bytes alone), or none.
    std::array<std::uint8_t, kWords * 8> fieldAt_{};
    bool valid_ = false;
    std::array<unsigned char, kWords * 8> record_{}; // the last record
    std::vector<char> line_;                         // its line
    // Where each field's text starts in the line, then the line's end.
    std::vector<std::uint32_t> textAt_;
};

// Writes the selected fields as one JSON object, {"name":value,...}, into a
// buffer the caller keeps: the keys are built once, the values converted in
// place. Integers as stored (signed where the field is), reals in their
// shortest round-trip form (null for a value JSON cannot hold), mode arrays
// as [m1,m2,m3,m4], texts as every byte's code point. A writer keeps the last
// line, so one writer serves one thread.
class DecodedJsonWriter {
  public:
    explicit DecodedJsonWriter(const FieldSelection& selection);
    // The most bytes Write puts out for any record.
    std::size_t MaxSize() const { return maxSize_; }
    // Writes at `out`, which has room for MaxSize() bytes; returns the end.
    char* Write(const DecodedTelemetry& decoded, char* out);

  private:
    std::vector<FieldWriteOp> ops_; // keys "{\"name\":" for the first, ",\"name\":" after
    ReusedLine line_;
    RealTexts reals_;
    std::size_t maxSize_ = 0;
};

// The same fields as CSV cells, each after a comma (so that they follow a
// first column of the caller's), no line end: mode arrays
// spread over four columns named after the field and the mode (modeVoltage1
// to modeVoltage4), numbers as in the JSON (a real JSON cannot hold is an
// empty cell), texts as WriteCsvText gives them. Keeps its last line, as the
// JSON writer does.
class DecodedCsvWriter {
  public:
    explicit DecodedCsvWriter(const FieldSelection& selection);
    void Header(std::string& line) const;
    std::size_t MaxSize() const { return maxSize_; }
    char* Write(const DecodedTelemetry& decoded, char* out);

  private:
    std::vector<const DecodedField*> fields_;
    std::vector<FieldWriteOp> ops_;
    ReusedLine line_;
    RealTexts reals_;
    std::size_t maxSize_ = 0;
};

// One field's JSON value, as DecodedJsonWriter writes it.
std::string DecodedFieldJson(const DecodedField& field, const DecodedTelemetry& decoded);

// One JSON object with every field: {"programName":"...",...}.
std::string DecodedTelemetryJson(const DecodedTelemetry& decoded);

// Append one CSV line (CRLF) of every field, as DecodedCsvWriter writes them.
void DecodedTelemetryCsvHeader(std::string& line);
void DecodedTelemetryCsvRow(const DecodedTelemetry& decoded, std::string& line);
