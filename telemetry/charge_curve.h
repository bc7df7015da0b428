// Charge curves: the measured values of a series of decoded frames against
// elapsed time, with the charge mode of each frame. Plain data that a plot of
// a log and the live trends both draw from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "telemetry/decoded_fields.h"
#include "telemetry/decoded_telemetry.h"
#include "telemetry/telemetry_frame.h"

namespace detail {
constexpr const DecodedField* FieldNamed(std::string_view name) {
    for (const DecodedField& field : kDecodedFieldTable) {
        if (name == field.name) {
            return &field;
        }
    }
    throw "no such decoded field"; // a compile error where used in a constant
}
} // namespace detail

// One curve: the decoded field it follows, the page's label for it, the
// unit of its axis and its colour (0xRRGGBB).
struct ChargeCurveField {
    const DecodedField* field;
    const char* label;
    const char* unit;
    std::uint32_t rgb;

    const char* Name() const { return field->name; }
};

inline constexpr ChargeCurveField kChargeCurveFields[] = {
    {detail::FieldNamed("filteredVoltage"), "Filtered Voltage", "V", 0x1f4e9c},
    {detail::FieldNamed("filteredCurrent"), "Filtered Current", "A", 0xc0392b},
    {detail::FieldNamed("filteredTemperature1"), "Filtered Temperature 1", "\u00b0C", 0xe67e22},
    {detail::FieldNamed("filteredTemperature2"), "Filtered Temperature 2", "\u00b0C", 0x8e5a2b},
    {detail::FieldNamed("stateOfCharge"), "State of Charge", "%", 0x2e8b3a},
    {detail::FieldNamed("rawVoltage"), "Raw Voltage", "V", 0x6f8fd8},
    {detail::FieldNamed("rawCurrent"), "Raw Current", "A", 0xe08a80},
    {detail::FieldNamed("rawTemperature1"), "Raw Temperature 1", "\u00b0C", 0xf0b070},
    {detail::FieldNamed("rawTemperature2"), "Raw Temperature 2", "\u00b0C", 0xb89a7a},
};
inline constexpr std::size_t kChargeCurveCount = std::size(kChargeCurveFields);
// Pack voltage, current, both temperatures and state of charge.
inline constexpr std::size_t kDefaultChargeCurveCount = 5;

// One decoded frame as the curves see it.
struct ChargeSample {
    double seconds = 0; // elapsed time
    std::uint16_t chargeMode = 0;
    std::array<double, kChargeCurveCount> values{}; // in kChargeCurveFields order
};

// The values are NaN while no frame with measurements (one whose mode is not
// 0) has been decoded: the record's zeros are no reading.
ChargeSample MakeChargeSample(double seconds, const DecodedTelemetry& decoded);

// The controller's elapsed charging time of a frame, in seconds.
std::uint32_t ChargingClock(const DecodedTelemetry& decoded);

// Elapsed seconds for frames that carry no time of their own (a log's), from
// the controller's charging clock (1 s resolution). Where the clock moves at
// least as often as it stands (a frame or more per tick, as the simulator's),
// a frame is put the clock's step on; where it stands still or starts over
// (the power-up delay leaves it as it was, a new session starts it again),
// one spacing on, the spacing being the step the clock makes most often (1 s
// when it never moves). Where it stands more often than it moves (frames
// faster than its ticks, as a real controller's 3.75 a second) that would run
// the time too fast, so a standing frame is put spacing / frames-per-tick on
// and a moving frame only what its step leaves after the standing frames
// before it: every tick spans its step, a long standing run about its
// wall-clock length. Starts at 0; never decreases.
std::vector<double> ElapsedFromChargingClock(std::span<const std::uint32_t> clock);

// The samples of a series of frames without time of their own (a log's),
// frame after frame: each decoded, its time from the charging clocks of all.
class ChargeCurveBuilder {
  public:
    void Reserve(std::size_t frames);
    void Add(const TelemetryFrame& frame);
    std::vector<ChargeSample> Finish();

  private:
    DecodedTelemetry decoded_; // carried from frame to frame, as the program's record is
    std::vector<std::uint32_t> clock_;
    std::vector<ChargeSample> samples_;
};

// The same elapsed time frame by frame, for a log read twice instead of kept:
// the first pass learns the clock's steps and standing runs, the second gives
// each frame its time, as ElapsedFromChargingClock would. Memory grows with
// the distinct (standing run, step) pairs only, not with the frames.
class ElapsedClock {
  public:
    // Pass one: every frame's charging clock, in order.
    void Learn(std::uint32_t clock);
    // After pass one: the time of the last frame, exactly as Next gives it.
    double Total() const;
    // Pass two, from the first frame again: this frame's elapsed seconds.
    double Next(std::uint32_t clock);

  private:
    std::uint32_t Spacing() const;
    // Whether standing frames are put a fraction of a spacing on.
    bool Filling() const;
    double FilledSeconds(std::uint32_t spacing, std::uint64_t stepSeconds,
                         std::uint64_t standingFrames) const;

    // Pass one.
    std::map<std::uint32_t, std::size_t> steps_;
    // Moving frames by the standing frames just before them and their step.
    std::map<std::pair<std::uint64_t, std::uint32_t>, std::uint64_t> ticks_;
    double forward_ = 0;       // the sum of the steps forward
    std::size_t standing_ = 0; // frames where the clock stood still or started over
    std::uint64_t moving_ = 0;
    std::uint64_t run_ = 0; // standing frames since the clock last moved
    std::optional<std::uint32_t> learnt_;
    // Pass two.
    std::optional<std::uint32_t> previous_;
    double seconds_ = 0;
    bool worked_ = false; // spacing_ and filling_ worked out from pass one
    std::uint32_t spacing_ = 1;
    bool filling_ = false;
    // While filling, the time is stepSeconds_ + fillFrames_ * fill, kept in
    // whole numbers so that Total can add up the same without the frames.
    std::uint64_t stepSeconds_ = 0;
    std::uint64_t fillFrames_ = 0;
    std::uint64_t nextRun_ = 0;
};

// Samples thinned for a picture `columns` wide: time from 0 to `total` is cut
// into that many spans, and of each span every curve keeps its first, lowest,
// highest and last value (in their order), so that no peak is lost and a
// span shows as it would with every sample. A span of at most four samples
// keeps them as they are. Samples come in time order; memory stays flat.
class ChargeCurveThinner {
  public:
    ChargeCurveThinner(std::size_t columns, double total);
    void Add(const ChargeSample& sample);
    std::vector<ChargeSample> Finish();

  private:
    void Flush();

    std::size_t columns_;
    double total_;
    std::size_t column_ = 0;
    std::size_t count_ = 0;
    std::array<ChargeSample, 4> held_{}; // the span's first samples
    ChargeSample last_{};
    std::array<double, kChargeCurveCount> low_{}, high_{};
    std::array<std::size_t, kChargeCurveCount> lowAt_{}, highAt_{};
    std::vector<ChargeSample> out_;
};

// Indices into kChargeCurveFields from a comma-separated list of JSON names,
// in the list's order, each once. False with a message naming the unknown
// name and listing the valid ones on any other text (an empty list included).
bool ParseChargeCurveList(std::string_view list, std::vector<std::size_t>& picked,
                          std::string& error);

// The colour of a charge mode's band, 0xRRGGBB: one per code, pale enough
// for curves drawn over it.
std::uint32_t ChargeModeColour(unsigned code);
