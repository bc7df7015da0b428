/*
 * Turns telemetry frames into charge samples with a running time, and thins long series for
 * display. ChargeCurveBuilder decodes each frame and keeps its charging clock beside its sample;
 * Finish then replaces the clock by elapsed seconds from ElapsedClock. That class works in two
 * passes: Learn sees the whole series and gathers statistics, then Next goes through it again and
 * gives each frame its time. ChargeCurveThinner takes samples in time order and reduces each
 * column of time to a few. The rest parses curve names and looks up mode colours.
 */
#include "telemetry/charge_curve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "telemetry/decode_frame.h"

namespace {

// The field's kind tells which of its member pointers to read through; a kind not listed here
// counts as 0.
double NumberOf(const DecodedField& field, const DecodedTelemetry& decoded) {
    switch (field.kind) {
    case FieldKind::U8:
        return decoded.*field.u8;
    case FieldKind::U16:
        return decoded.*field.u16;
    case FieldKind::I16:
        return decoded.*field.i16;
    case FieldKind::Double:
        return decoded.*field.real;
    default:
        return 0;
    }
}

struct ModeColourRow {
    unsigned code;
    std::uint32_t rgb;
};

// Charging modes in blues and greens, the chargers' own modes warm, faults red.
constexpr ModeColourRow kModeColours[] = {
    {0, 0xe4e4e4},   {1, 0xd4e4f6},   {2, 0xd6eed0},   {3, 0xb9d3ef},
    {4, 0xbde3b3},   {8, 0xf6c6c6},   {32, 0xf7ecc0},  {100, 0xead4e6},
    {128, 0xfbe0c6}, {254, 0xcdeee8}, {255, 0xee9f9f},
};
constexpr std::uint32_t kUnknownModeColour = 0xf2f2f2;

std::string CurveNames() {
    std::string names;
    for (const ChargeCurveField& curve : kChargeCurveFields) {
        names += names.empty() ? "" : ", ";
        names += curve.Name();
    }
    return names;
}

} // namespace

// Before the first measurements every curve is set to NaN rather than 0, so that a chart can leave
// the value out instead of drawing a false zero.
ChargeSample MakeChargeSample(double seconds, const DecodedTelemetry& decoded) {
    ChargeSample sample;
    sample.seconds = seconds;
    sample.chargeMode = decoded.chargeMode;
    // The scale factor is positive from the first frame with measurements on.
    const bool measured = decoded.voltageScaleFactor > 0;
    for (std::size_t i = 0; i < kChargeCurveCount; ++i) {
        sample.values[i] = measured ? NumberOf(*kChargeCurveFields[i].field, decoded)
                                    : std::numeric_limits<double>::quiet_NaN();
    }
    return sample;
}

// One number for the three clock fields: 1 h 2 min 3 s gives 3600 + 120 + 3 = 3723.
std::uint32_t ChargingClock(const DecodedTelemetry& decoded) {
    return decoded.elapsedChargingHours * 3600u + decoded.elapsedChargingMinutes * 60u +
           decoded.elapsedChargingSeconds;
}

// The whole series must be learnt before the first Next, because the time given to a standing
// clock depends on all the steps.
std::vector<double> ElapsedFromChargingClock(std::span<const std::uint32_t> clock) {
    ElapsedClock elapsed;
    for (const std::uint32_t c : clock) {
        elapsed.Learn(c);
    }
    std::vector<double> seconds;
    seconds.reserve(clock.size());
    for (const std::uint32_t c : clock) {
        seconds.push_back(elapsed.Next(c));
    }
    return seconds;
}

// Names must match exactly, without spaces around the commas. A repeated name is kept once, at its
// first place, and picked is written only when the whole list is good.
bool ParseChargeCurveList(std::string_view list, std::vector<std::size_t>& picked,
                          std::string& error) {
    std::vector<std::size_t> result;
    std::size_t at = 0;
    for (;;) {
        // The min turns "not found" into the end of the list. After a trailing comma the loop runs
        // once more and reports an empty name.
        const std::size_t comma = std::min(list.find(',', at), list.size());
        const std::string_view name = list.substr(at, comma - at);
        std::size_t index = kChargeCurveCount;
        for (std::size_t i = 0; i < kChargeCurveCount; ++i) {
            if (name == kChargeCurveFields[i].Name()) {
                index = i;
            }
        }
        if (index == kChargeCurveCount) {
            error = name.empty() ? std::string("an empty curve name")
                                 : "unknown curve '" + std::string(name) + "'";
            error += "; the curves are " + CurveNames();
            return false;
        }
        if (std::find(result.begin(), result.end(), index) == result.end()) {
            result.push_back(index);
        }
        if (comma == list.size()) {
            break;
        }
        at = comma + 1;
    }
    picked = std::move(result);
    return true;
}

std::uint32_t ChargeModeColour(unsigned code) {
    for (const ModeColourRow& row : kModeColours) {
        if (row.code == code) {
            return row.rgb;
        }
    }
    return kUnknownModeColour;
}

void ChargeCurveBuilder::Reserve(std::size_t frames) {
    clock_.reserve(frames);
    samples_.reserve(frames);
}

void ChargeCurveBuilder::Add(const TelemetryFrame& frame) {
    DecodeFrame(frame, decoded_);
    clock_.push_back(ChargingClock(decoded_));
    // The time 0 is a placeholder until Finish, since the elapsed time is not known before the
    // last frame.
    samples_.push_back(MakeChargeSample(0, decoded_));
}

std::vector<ChargeSample> ChargeCurveBuilder::Finish() {
    const std::vector<double> seconds = ElapsedFromChargingClock(clock_);
    // Add appends to both lists together, so index i means the same frame in each.
    for (std::size_t i = 0; i < samples_.size(); ++i) {
        samples_[i].seconds = seconds[i];
    }
    clock_.clear();
    return std::move(samples_);
}

// Sorts each pair of neighbouring frames into moving or standing. A clock that goes back, as after
// a restart, counts as standing. Clocks 10, 10, 10, 13 give two standing pairs and one tick, filed
// under a run of 2 and a step of 3.
void ElapsedClock::Learn(std::uint32_t clock) {
    if (learnt_) {
        if (clock > *learnt_) {
            const std::uint32_t step = clock - *learnt_;
            ++steps_[step];
            ++ticks_[{run_, step}];
            forward_ += step;
            ++moving_;
            run_ = 0;
        } else {
            ++standing_;
            ++run_;
        }
    }
    learnt_ = clock;
}

// The commonest forward step, taken as the usual time between two frames. A tie keeps the step met
// first, and a clock that never moved gives 1.
std::uint32_t ElapsedClock::Spacing() const {
    std::uint32_t spacing = 1;
    std::size_t seen = 0;
    for (const auto& [step, count] : steps_) {
        if (count > seen) {
            spacing = step;
            seen = count;
        }
    }
    return spacing;
}

// True when the clock stands more often than it moves, so frames come faster than it ticks. Clocks
// 0, 0, 0, 1, 1, 1, 2 have four standing pairs against two moving ones.
bool ElapsedClock::Filling() const {
    return moving_ > 0 && standing_ > moving_;
}

namespace {

// 128 bits, so that products of counts and seconds do not overflow before the final division.
__extension__ typedef unsigned __int128 Wide;

// In 1/pairs of a second: fill is spacing * moving / pairs.
struct FillScale {
    Wide pairs;
    Wide fill;

    // A tick whose standing frames would take longer than its step spans them.
    bool Stretched(std::uint64_t run, std::uint32_t step) const {
        // In that example a run of 4 before a step of 10 compares 80 with 100 and is not
        // stretched; a run of 6 compares 120 with 100 and is.
        return run * fill > step * pairs;
    }
};

FillScale ScaleOf(std::uint32_t spacing, std::uint64_t moving, std::uint64_t standing) {
    return {Wide(moving) + standing, Wide(spacing) * moving};
}

} // namespace

double ElapsedClock::FilledSeconds(std::uint32_t spacing, std::uint64_t stepSeconds,
                                   std::uint64_t standingFrames) const {
    const FillScale scale = ScaleOf(spacing, moving_, standing_);
    // One rounding, from whole numbers: monotonic, and Total agrees with Next.
    return static_cast<double>(stepSeconds * scale.pairs + standingFrames * scale.fill) /
           static_cast<double>(scale.pairs);
}

// Gives the time Next reaches at the last frame, from the statistics alone and without a second
// pass over the clocks.
double ElapsedClock::Total() const {
    if (!Filling()) {
        return forward_ + static_cast<double>(standing_) * Spacing();
    }
    const std::uint32_t spacing = Spacing();
    const FillScale scale = ScaleOf(spacing, moving_, standing_);
    std::uint64_t stepSeconds = 0;
    // Frames standing since the last tick have no step to close them yet, so they count as fill,
    // as they do in Next.
    std::uint64_t fillFrames = run_;
    for (const auto& [tick, count] : ticks_) {
        const auto& [run, step] = tick;
        if (scale.Stretched(run, step)) {
            fillFrames += count * run;
        } else {
            stepSeconds += count * step;
        }
    }
    return FilledSeconds(spacing, stepSeconds, fillFrames);
}

double ElapsedClock::Next(std::uint32_t clock) {
    // Spacing and mode are fixed at the first call, so anything learnt later would not reach them.
    if (!worked_) {
        worked_ = true;
        spacing_ = Spacing();
        filling_ = Filling();
    }
    const std::optional<std::uint32_t> previous = previous_;
    previous_ = clock;
    if (!previous) {
        return seconds_;
    }
    if (!filling_) {
        // A clock that stands or goes back still advances the time by one usual spacing.
        seconds_ += clock > *previous ? clock - *previous : spacing_;
        return seconds_;
    }
    if (clock > *previous) {
        const std::uint32_t step = clock - *previous;
        // The standing frames have already been shown as fill. The tick replaces them by its step,
        // or keeps the fill when that is longer, so time never runs back. At 2 seconds a frame,
        // four frames read 2, 4, 6, 8 and a step of 10 then gives 10; after six frames the tick
        // stays at 12.
        if (ScaleOf(spacing_, moving_, standing_).Stretched(nextRun_, step)) {
            fillFrames_ += nextRun_;
        } else {
            stepSeconds_ += step;
        }
        nextRun_ = 0;
    } else {
        ++nextRun_;
    }
    return FilledSeconds(spacing_, stepSeconds_, fillFrames_ + nextRun_);
}

// At least one column, so that columns_ - 1 in Add cannot wrap around.
ChargeCurveThinner::ChargeCurveThinner(std::size_t columns, double total)
    : columns_(std::max<std::size_t>(columns, 1)), total_(total) {}

void ChargeCurveThinner::Add(const ChargeSample& sample) {
    std::size_t column = 0;
    if (total_ > 0) {
        // A sample at the very end would land one past the last column: 100 of 100 seconds in 10
        // columns gives 10, brought back to 9.
        column = std::min(columns_ - 1,
                          static_cast<std::size_t>(sample.seconds / total_ *
                                                   static_cast<double>(columns_)));
    }
    if (count_ > 0 && column != column_) {
        Flush();
    }
    column_ = column;
    // The first few samples are kept whole, so that a sparse column can go out unchanged.
    if (count_ < held_.size()) {
        held_[count_] = sample;
    }
    for (std::size_t c = 0; c < kChargeCurveCount; ++c) {
        const double v = sample.values[c];
        // A NaN extreme gives way to the next value, while a NaN value never displaces a number,
        // as its comparisons are false.
        if (count_ == 0 || std::isnan(low_[c]) || v < low_[c]) {
            low_[c] = v;
            lowAt_[c] = count_;
        }
        if (count_ == 0 || std::isnan(high_[c]) || v > high_[c]) {
            high_[c] = v;
            highAt_[c] = count_;
        }
    }
    last_ = sample;
    ++count_;
}

// A column that fits in held_ is copied as it is, and an empty one adds nothing. A fuller one
// becomes four samples: its first, two made up from the extremes, and its last.
void ChargeCurveThinner::Flush() {
    if (count_ <= held_.size()) {
        out_.insert(out_.end(), held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(count_));
        count_ = 0;
        return;
    }
    const ChargeSample& first = held_[0];
    std::array<ChargeSample, 4> shown{first, first, last_, last_};
    const double span = last_.seconds - first.seconds;
    // The extremes of different curves fall at different times, so the two middle samples share
    // times at the thirds: a column from 0 to 9 seconds puts them at 3 and 6.
    shown[1].seconds = first.seconds + span / 3;
    shown[2].seconds = first.seconds + span * 2 / 3;
    for (std::size_t c = 0; c < kChargeCurveCount; ++c) {
        // Each curve keeps its own order of low and high, so a rise still looks like a rise.
        const bool lowFirst = lowAt_[c] <= highAt_[c];
        shown[1].values[c] = lowFirst ? low_[c] : high_[c];
        shown[2].values[c] = lowFirst ? high_[c] : low_[c];
    }
    out_.insert(out_.end(), shown.begin(), shown.end());
    count_ = 0;
}

std::vector<ChargeSample> ChargeCurveThinner::Finish() {
    // Add flushes only when the column changes, so the last one is still waiting here.
    Flush();
    return std::move(out_);
}
