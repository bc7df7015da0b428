// What a chart of charge curves shows, worked out without any drawing: the
// span of time, each curve thinned to what a screen can show, and the charge
// modes as runs. Shared by evtool plot and the desktop's Trends window.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "telemetry/charge_curve.h"

struct CurvePoint {
    double seconds;
    double value;
};

// A run of frames in one charge mode: from its first frame's time until the
// next run begins (the last run ends at the last frame).
struct ModeRun {
    unsigned code;
    double start;
    double end;
};

// About this many stretches of time across a chart: a long curve keeps the
// lowest and highest value of each, so its peaks stay.
inline constexpr std::size_t kChartStretches = 1000;

// The points of one curve from `from` to `to`: every sample while there are
// at most two per stretch, else the lowest and highest of each stretch in
// time order. A value that is no number (nothing measured yet) is left out.
std::vector<CurvePoint> ThinCurve(std::span<const double> seconds, std::span<const double> values,
                                  double from, double to, std::size_t stretches = kChartStretches);

std::vector<ModeRun> ModeRuns(std::span<const double> seconds, std::span<const unsigned> modes);

struct ChargeChartData {
    double from = 0; // the span shown, in seconds
    double to = 60;
    std::vector<std::vector<CurvePoint>> curves; // in the order asked for
    std::vector<ModeRun> runs;
};

// The chart of `samples` (in time order) for the curves `curves` (indices
// into kChargeCurveFields). With `windowSeconds` above 0 only the last
// stretch of that length is shown, and the span is that long from the first
// sample on, so that a live chart fills from the left; with 0 the span is the
// samples' own, at least a minute.
ChargeChartData PrepareChargeChart(std::span<const ChargeSample> samples,
                                   std::span<const std::size_t> curves, double windowSeconds);
