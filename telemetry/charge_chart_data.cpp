/*
 * Works out what a chart of charge samples shows. PrepareChargeChart fixes the time span, drops
 * the samples before it, splits the rest into columns of times, modes and values, and passes these
 * to ThinCurve for each curve and to ModeRuns once. Both helpers walk the samples in a single
 * forward pass and rely on their time order.
 */
#include "telemetry/charge_chart_data.h"

#include <algorithm>
#include <cmath>

std::vector<CurvePoint> ThinCurve(std::span<const double> seconds, std::span<const double> values,
                                  double from, double to, std::size_t stretches) {
    std::vector<CurvePoint> points;
    const std::size_t n = std::min(seconds.size(), values.size());
    // With the default of 1000 stretches, up to 2000 samples pass through unthinned. An empty or
    // reversed span comes here too, as it would give no usable stretch length.
    if (n <= 2 * stretches || stretches == 0 || !(to > from)) {
        points.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            if (!std::isnan(values[i])) {
                points.push_back({seconds[i], values[i]});
            }
        }
        return points;
    }
    // A sample exactly at `to` falls into a stretch of its own past the last one, hence room for
    // two more points.
    points.reserve(2 * stretches + 2);
    const double stretch = (to - from) / static_cast<double>(stretches);
    // The stretch of a sample by its index, so every sample falls in exactly one.
    const auto stretchOf = [&](std::size_t i) { return std::floor((seconds[i] - from) / stretch); };
    std::size_t i = 0;
    while (i < n) {
        const double current = stretchOf(i);
        // An index of n means that no number has been found yet. Strict comparisons keep the
        // earliest of equal values.
        std::size_t low = n;
        std::size_t high = n;
        for (; i < n && stretchOf(i) == current; ++i) {
            if (!std::isnan(values[i])) {
                low = low == n || values[i] < values[low] ? i : low;
                high = high == n || values[i] > values[high] ? i : high;
            }
        }
        if (low == n) {
            continue;
        }
        // Drawing in index order keeps time from running backwards; a stretch with one distinct
        // extreme gives a single point.
        const std::size_t a = std::min(low, high);
        const std::size_t b = std::max(low, high);
        points.push_back({seconds[a], values[a]});
        if (b != a) {
            points.push_back({seconds[b], values[b]});
        }
    }
    return points;
}

std::vector<ModeRun> ModeRuns(std::span<const double> seconds, std::span<const unsigned> modes) {
    std::vector<ModeRun> runs;
    const std::size_t n = std::min(seconds.size(), modes.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (runs.empty() || runs.back().code != modes[i]) {
            if (!runs.empty()) {
                // A run ends where the next begins, so no gap shows between them. Times 0, 1, 2, 3
                // with modes 1, 1, 2, 2 give runs 0 to 2 and 2 to 3.
                runs.back().end = seconds[i];
            }
            runs.push_back({modes[i], seconds[i], seconds[i]});
        }
    }
    if (!runs.empty()) {
        runs.back().end = seconds[n - 1];
    }
    return runs;
}

ChargeChartData PrepareChargeChart(std::span<const ChargeSample> samples,
                                   std::span<const std::size_t> curves, double windowSeconds) {
    ChargeChartData data;
    const double first = samples.empty() ? 0 : samples.front().seconds;
    const double last = samples.empty() ? 0 : samples.back().seconds;
    data.from = first;
    // With a window of 300, samples from 0 to 100 show 0 to 300; once they reach 400, the start
    // moves to 100.
    data.to = std::max(last, first + (windowSeconds > 0 ? windowSeconds : 60));
    if (windowSeconds > 0 && last - first >= windowSeconds) {
        data.from = last - windowSeconds;
    }
    // The samples inside the span.
    std::size_t begin = 0;
    while (begin < samples.size() && samples[begin].seconds < data.from) {
        ++begin;
    }
    const std::span<const ChargeSample> shown = samples.subspan(begin);
    std::vector<double> seconds(shown.size());
    std::vector<unsigned> modes(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        seconds[i] = shown[i].seconds;
        modes[i] = shown[i].chargeMode;
    }
    std::vector<double> values(shown.size());
    for (const std::size_t c : curves) {
        for (std::size_t i = 0; i < shown.size(); ++i) {
            // An index outside the known curves gives a line of zeros, so data.curves keeps one
            // entry for each curve asked for.
            values[i] = c < kChargeCurveCount ? shown[i].values[c] : 0.0;
        }
        data.curves.push_back(ThinCurve(seconds, values, data.from, data.to));
    }
    data.runs = ModeRuns(seconds, modes);
    return data;
}
