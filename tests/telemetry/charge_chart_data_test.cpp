// What a charge chart shows, worked out without drawing: mode runs, curves
// thinned without losing peaks, the live window, and the live history's
// fixed storage and clock.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "charging_clocks.h"
#include "telemetry/charge_chart_data.h"
#include "telemetry/charge_history.h"

namespace {

ChargeSample Sample(double seconds, unsigned mode, double value = 1) {
    ChargeSample s;
    s.seconds = seconds;
    s.chargeMode = static_cast<std::uint16_t>(mode);
    s.values.fill(value);
    return s;
}

TEST(ModeRuns, EachRunOfAModeLastsUntilTheNextBegins) {
    struct Case {
        const char* name;
        std::vector<double> seconds;
        std::vector<unsigned> modes;
        std::vector<ModeRun> runs;
    } cases[] = {
        {"one mode", {0, 10, 20}, {1, 1, 1}, {{1, 0, 20}}},
        {"modes in turn",
         {0, 10, 20, 30, 40},
         {0, 0, 1, 1, 2},
         {{0, 0, 20}, {1, 20, 40}, {2, 40, 40}}},
        {"a mode again", {0, 10, 20, 30}, {1, 2, 1, 1}, {{1, 0, 10}, {2, 10, 20}, {1, 20, 30}}},
        {"one frame", {5}, {4}, {{4, 5, 5}}},
        {"none", {}, {}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<ModeRun> runs = ModeRuns(c.seconds, c.modes);
        ASSERT_EQ(runs.size(), c.runs.size()) << c.name;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].code, c.runs[i].code) << c.name << " run " << i;
            EXPECT_EQ(runs[i].start, c.runs[i].start) << c.name << " run " << i;
            EXPECT_EQ(runs[i].end, c.runs[i].end) << c.name << " run " << i;
        }
    }
}

TEST(ThinCurve, ALongCurveKeepsItsPeaksAndLeavesOutWhatWasNotMeasured) {
    constexpr int kSamples = 100000;
    std::vector<double> seconds(kSamples);
    std::vector<double> values(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        seconds[i] = i * 4.0;
        values[i] = i < 10 ? std::numeric_limits<double>::quiet_NaN()
                           : (i == 51234 ? 900 : (i == 70001 ? -50 : 300));
    }
    const std::vector<CurvePoint> points = ThinCurve(seconds, values, 0, seconds.back());
    EXPECT_LE(points.size(), 2 * kChartStretches + 2);
    double high = 0;
    double low = 0;
    double last = -1;
    for (const CurvePoint& p : points) {
        ASSERT_FALSE(std::isnan(p.value));
        ASSERT_GE(p.seconds, last) << "in time order";
        last = p.seconds;
        high = std::max(high, p.value);
        low = std::min(low, p.value);
    }
    EXPECT_EQ(high, 900.0);
    EXPECT_EQ(low, -50.0);
    // Times that land on a stretch's end in floating point each fall in one
    // stretch (a sample that belonged to none once stalled the thinning).
    std::vector<double> tenths(2001);
    for (std::size_t i = 0; i < tenths.size(); ++i) {
        tenths[i] = i * 0.1;
    }
    const std::vector<CurvePoint> all =
        ThinCurve(tenths, std::vector<double>(tenths.size(), 1.0), 0, tenths.back());
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().seconds, tenths.back());
    // A short curve is kept whole, less what was not measured.
    EXPECT_EQ(ThinCurve(std::span(seconds).first(20), std::span(values).first(20), 0, 80).size(),
              10u);
}

TEST(PrepareChargeChart, TheLiveWindowShowsTheLastThirtyMinutesAndFillsFromTheLeft) {
    // Two hours at a frame every 10 s, mode 1 for the first hour, then 2.
    std::vector<ChargeSample> samples;
    for (int i = 0; i <= 720; ++i) {
        samples.push_back(Sample(i * 10.0, i < 360 ? 1 : 2, i));
    }
    const std::size_t curves[] = {0, 1};
    ChargeChartData data = PrepareChargeChart(samples, curves, 1800);
    EXPECT_EQ(data.from, 5400.0);
    EXPECT_EQ(data.to, 7200.0);
    ASSERT_EQ(data.curves.size(), 2u);
    EXPECT_EQ(data.curves[0].front().seconds, 5400.0);
    EXPECT_EQ(data.curves[0].back().seconds, 7200.0);
    ASSERT_EQ(data.runs.size(), 1u) << "the mode that fell out of the window has no run";
    EXPECT_EQ(data.runs[0].code, 2u);
    // Ten minutes in, the span is still thirty minutes wide.
    samples.resize(61);
    data = PrepareChargeChart(samples, curves, 1800);
    EXPECT_EQ(data.from, 0.0);
    EXPECT_EQ(data.to, 1800.0);
    // A whole log: its own span, at least a minute.
    data = PrepareChargeChart(std::span(samples).first(2), curves, 0);
    EXPECT_EQ(data.to, 60.0);
}

TEST(ChargeHistory, StorageStaysFixedAsItFillsAndKeepsTheNewestInOrder) {
    ChargeHistory history(64, 0);
    for (int i = 0; i < 10000; ++i) {
        history.Add(Sample(i, 1, i));
        ASSERT_LE(history.Size(), 64u);
    }
    EXPECT_EQ(history.Capacity(), 64u);
    EXPECT_GT(history.Stride(), 1u) << "thinned as it filled";
    std::vector<ChargeSample> held;
    history.CopyTo(held);
    ASSERT_GE(held.size(), 32u);
    for (std::size_t i = 1; i < held.size(); ++i) {
        ASSERT_LT(held[i - 1].seconds, held[i].seconds);
    }
    // The oldest still reach back to the start: thinned, not cut.
    EXPECT_LE(held.front().seconds, static_cast<double>(history.Stride()));
    EXPECT_GE(held.back().seconds, 10000.0 - history.Stride());
}

TEST(ChargeHistory, SamplesOlderThanTheWindowFallOut) {
    ChargeHistory history(4096, 1800);
    for (int i = 0; i <= 720; ++i) {
        history.Add(Sample(i * 10.0, 1));
    }
    std::vector<ChargeSample> held;
    history.CopyTo(held);
    ASSERT_EQ(held.size(), 181u);
    EXPECT_EQ(held.front().seconds, 5400.0);
    history.Clear();
    EXPECT_EQ(history.Size(), 0u);
}

TEST(LiveChargingClock, FramesAreTimedAsALogsFramesAre) {
    // The clock moving on in 4 s steps, standing still (power-up), starting over.
    const std::vector<std::uint32_t> clock = {0, 4, 8, 12, 12, 12, 16, 0, 4, 8};
    const std::vector<double> logged = ElapsedFromChargingClock(clock);
    LiveChargingClock live;
    for (std::size_t i = 0; i < clock.size(); ++i) {
        EXPECT_EQ(live.Next(clock[i]), logged[i]) << "frame " << i;
    }
}

// Live, each tick spans what it spans in the log of the same frames, the
// clock slower than the frames or not. Only the frames before the clock
// first moves differ: there is nothing yet to tell their rate by.
TEST(LiveChargingClock, EachTickSpansWhatItSpansInALog) {
    std::vector<std::uint32_t> pause; // 4 s a frame, a power-up delay mid-session
    for (std::uint32_t c = 0; c <= 200; c += 4) {
        pause.push_back(c);
        if (c == 100) {
            pause.insert(pause.end(), 8, c);
        }
    }
    const ClockedFrames tenMinutes = RealClock(kFramesPerSecond, 600);
    struct Case {
        const char* name;
        std::vector<std::uint32_t> clock;
        bool sameTimes; // every frame as in the log, not only the ticks
    } cases[] = {
        {"a tick a frame, standing mid-session", pause, true},
        {"3.75 frames a second", tenMinutes.clock, false},
        {"a power-up delay at 3.75 frames a second",
         RealClock(kFramesPerSecond, 630, 30).clock, false},
        {"a start-over at 3.75 frames a second", RealClock(kFramesPerSecond, 600, 0, 300).clock,
         false},
    };
    for (const Case& c : cases) {
        const std::vector<double> logged = ElapsedFromChargingClock(c.clock);
        LiveChargingClock live;
        std::vector<double> seconds;
        for (const std::uint32_t clock : c.clock) {
            seconds.push_back(live.Next(clock));
        }
        std::size_t ticks = 0;
        std::size_t lastTick = 0;
        for (std::size_t i = 1; i < c.clock.size(); ++i) {
            ASSERT_GE(seconds[i], seconds[i - 1]) << c.name << " frame " << i;
            if (c.sameTimes) {
                ASSERT_EQ(seconds[i], logged[i]) << c.name << " frame " << i;
            }
            if (c.clock[i] <= c.clock[i - 1]) {
                continue;
            }
            if (++ticks > 1) {
                ASSERT_NEAR(seconds[i] - seconds[lastTick], logged[i] - logged[lastTick], 0.01)
                    << c.name << " tick at frame " << i;
            }
            lastTick = i;
        }
        EXPECT_GT(ticks, 40u) << c.name;
    }
    // The frames before the first tick put a second on each, no more: the
    // simulator's power-up delay as before, and ten minutes stay about ten.
    LiveChargingClock live;
    const std::uint32_t simulated[] = {0, 0, 0, 0, 4, 8, 12};
    const double simulatedSeconds[] = {0, 1, 2, 3, 7, 11, 15};
    for (std::size_t i = 0; i < std::size(simulated); ++i) {
        EXPECT_EQ(live.Next(simulated[i]), simulatedSeconds[i]) << "simulated frame " << i;
    }
    live.Reset();
    double last = 0;
    for (const std::uint32_t clock : tenMinutes.clock) {
        last = live.Next(clock);
    }
    EXPECT_NEAR(last, tenMinutes.wall.back(), 3.5);
}

} // namespace
