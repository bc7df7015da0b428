// The charge curves' model: a log's elapsed time from the controller's
// charging clock, the curve list of --fields, and each curve reading its field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "charging_clocks.h"
#include "telemetry/charge_curve.h"
#include "telemetry/decoded_fields.h"

namespace {

TEST(ChargeCurve, ElapsedTimeFollowsTheChargingClockAndKeepsRunningWhereItStops) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> clock;
        std::vector<double> seconds;
    } cases[] = {
        {"steady", {30, 40, 50}, {0, 10, 20}},
        {"power-up delay first", {0, 0, 0, 10, 20}, {0, 10, 20, 30, 40}},
        {"a new session", {100, 110, 120, 5, 15}, {0, 10, 20, 30, 40}},
        {"a gap is kept", {0, 10, 20, 30, 630}, {0, 10, 20, 30, 630}},
        {"the most common step", {0, 4, 8, 12, 20, 20}, {0, 4, 8, 12, 20, 24}},
        {"a clock that never moves", {7, 7, 7}, {0, 1, 2}},
        {"one frame", {9}, {0}},
        {"none", {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ElapsedFromChargingClock(c.clock), c.seconds) << c.name;
    }
}

// Frames faster than the clock's 1 s ticks (a controller's 3.75 a second)
// share each tick instead of each taking a second: ten minutes stay ten
// minutes. A clock that moves at least as often as it stands keeps its steps.
TEST(ChargeCurve, FramesFasterThanTheClockShareItsTicksAndKeepWallClockTime) {
    std::vector<std::uint32_t> simulated(8, 0); // a power-up delay, then 4 s a frame
    std::vector<double> simulatedSeconds;
    for (std::uint32_t c = 4; c <= 600; c += 4) {
        simulated.push_back(c);
    }
    for (std::size_t k = 0; k < simulated.size(); ++k) {
        simulatedSeconds.push_back(4.0 * static_cast<double>(k));
    }
    const ClockedFrames tenMinutes = RealClock(kFramesPerSecond, 600);
    const ClockedFrames powerUp = RealClock(kFramesPerSecond, 630, 30);
    const ClockedFrames restart = RealClock(kFramesPerSecond, 600, 0, 300);
    struct Case {
        const char* name;
        std::vector<std::uint32_t> clock;
        std::vector<double> seconds; // expected, within `within`
        double within;
    } cases[] = {
        {"a tick a frame, as the simulator's", simulated, simulatedSeconds, 0},
        {"three frames a tick", {0, 0, 0, 1, 1, 1, 2}, {0, 1. / 3, 2. / 3, 1, 4. / 3, 5. / 3, 2},
         1e-12},
        // fill 3/14 s: the power-up's seven standing frames outlast the first tick.
        {"standing at power-up, then ticks",
         {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3},
         {0, 3. / 14, 6. / 14, 9. / 14, 12. / 14, 15. / 14, 18. / 14, 21. / 14, 1.5,
          1.5 + 3. / 14, 1.5 + 6. / 14, 2.5, 2.5 + 3. / 14, 2.5 + 6. / 14, 3.5},
         1e-12},
        // fill 2/9 s; the start-over stands, and its run outlasts the tick after it.
        {"a start-over",
         {5, 5, 5, 6, 6, 6, 0, 0, 0, 1},
         {0, 2. / 9, 4. / 9, 1, 11. / 9, 13. / 9, 15. / 9, 17. / 9, 19. / 9, 19. / 9},
         1e-12},
        {"3.75 frames a second for ten minutes", tenMinutes.clock, tenMinutes.wall, 0.5},
        {"a power-up delay at 3.75 frames a second", powerUp.clock, powerUp.wall, 2},
        {"a start-over at 3.75 frames a second", restart.clock, restart.wall, 1},
    };
    for (const Case& c : cases) {
        const std::vector<double> seconds = ElapsedFromChargingClock(c.clock);
        ASSERT_EQ(seconds.size(), c.seconds.size()) << c.name;
        for (std::size_t i = 0; i < seconds.size(); ++i) {
            ASSERT_NEAR(seconds[i], c.seconds[i], c.within) << c.name << " frame " << i;
            if (i > 0) {
                ASSERT_GE(seconds[i], seconds[i - 1]) << c.name << " frame " << i;
            }
        }
        // Read twice, the log's total is its last frame's time to the bit.
        ElapsedClock elapsed;
        for (const std::uint32_t clock : c.clock) {
            elapsed.Learn(clock);
        }
        const double total = elapsed.Total();
        double last = 0;
        for (const std::uint32_t clock : c.clock) {
            last = elapsed.Next(clock);
        }
        EXPECT_EQ(total, last) << c.name;
        EXPECT_EQ(total, seconds.back()) << c.name;
    }
    // Every tick of a steady clock spans one second.
    const std::vector<double> seconds = ElapsedFromChargingClock(tenMinutes.clock);
    for (std::size_t i = 1; i < seconds.size(); ++i) {
        if (tenMinutes.clock[i] != tenMinutes.clock[i - 1]) {
            ASSERT_DOUBLE_EQ(seconds[i], tenMinutes.clock[i]) << "frame " << i;
        }
    }
}

TEST(ChargeCurve, ChargingClockCountsHoursMinutesAndSeconds) {
    DecodedTelemetry d;
    d.elapsedChargingHours = 2;
    d.elapsedChargingMinutes = 3;
    d.elapsedChargingSeconds = 4;
    EXPECT_EQ(ChargingClock(d), 2u * 3600 + 3 * 60 + 4);
}

TEST(ChargeCurve, CurveListsPickByJsonNameInTheirOrderOrNameTheOneUnknown) {
    struct Case {
        const char* list;
        bool ok;
        std::vector<std::size_t> picked;
        std::string errorStart;
    } cases[] = {
        {"filteredVoltage", true, {0}, ""},
        {"stateOfCharge,filteredVoltage", true, {4, 0}, ""},
        {"rawTemperature2,stateOfCharge,stateOfCharge", true, {8, 4}, ""},
        {"filteredVoltage,portA", false, {}, "unknown curve 'portA'; the curves are "},
        {"FilteredVoltage", false, {}, "unknown curve 'FilteredVoltage'"},
        {"", false, {}, "an empty curve name; the curves are "},
        {"filteredVoltage,,stateOfCharge", false, {}, "an empty curve name"},
        {"filteredVoltage,", false, {}, "an empty curve name"},
    };
    for (const auto& c : cases) {
        std::vector<std::size_t> picked{99};
        std::string error;
        EXPECT_EQ(ParseChargeCurveList(c.list, picked, error), c.ok) << c.list;
        if (c.ok) {
            EXPECT_EQ(picked, c.picked) << c.list;
        } else {
            EXPECT_EQ(picked, std::vector<std::size_t>{99}) << c.list;
            EXPECT_EQ(error.rfind(c.errorStart, 0), 0u) << c.list << ": " << error;
            for (const auto& curve : kChargeCurveFields) {
                EXPECT_NE(error.find(curve.Name()), std::string::npos) << error;
            }
        }
    }
}

TEST(ChargeCurve, EachCurveReadsTheFieldItIsNamedAfter) {
    DecodedTelemetry d;
    d.filteredVoltage = 301.5;
    d.rawVoltage = 302.25;
    d.filteredCurrent = 12.5;
    d.rawCurrent = 13.75;
    d.filteredTemperature1 = -7;
    d.rawTemperature1 = -8;
    d.filteredTemperature2 = 41;
    d.rawTemperature2 = 42;
    d.stateOfCharge = 87;
    d.chargeMode = 254;
    d.voltageScaleFactor = 0.49;
    const ChargeSample sample = MakeChargeSample(12.5, d);
    EXPECT_EQ(sample.seconds, 12.5);
    EXPECT_EQ(sample.chargeMode, 254);
    for (std::size_t i = 0; i < kChargeCurveCount; ++i) {
        const DecodedField& field = *kChargeCurveFields[i].field;
        EXPECT_EQ(std::stod(DecodedFieldJson(field, d)), sample.values[i]) << field.name;
    }
    EXPECT_STREQ(kChargeCurveFields[0].Name(), "filteredVoltage");
    EXPECT_STREQ(kChargeCurveFields[kDefaultChargeCurveCount - 1].Name(), "stateOfCharge");

    // Before any frame with measurements, the record's zeros are no reading.
    for (const double v : MakeChargeSample(0, DecodedTelemetry{}).values) {
        EXPECT_TRUE(std::isnan(v));
    }
}

} // namespace

namespace {

ChargeSample At(double seconds, double value, std::uint16_t mode = 1) {
    ChargeSample s;
    s.seconds = seconds;
    s.chargeMode = mode;
    s.values.fill(value);
    return s;
}

// Of every span, each curve keeps its first, lowest, highest and last value
// in their order; a span of few samples keeps them all; memory stays flat.
TEST(ChargeCurveThinner, KeepsEachColumnsFirstLowestHighestAndLast) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<double> values; // one a second, all in one column
        std::vector<double> kept;
    };
    const Case cases[] = {
        {"four or fewer: as they are", {5, 1, 9}, {5, 1, 9}},
        {"a peak in the middle", {2, 2, 2, 40, 2, 2, 3}, {2, 2, 40, 3}},
        {"a dip before a peak", {5, -7, 5, 5, 8, 5}, {5, -7, 8, 5}},
        {"a peak before a dip", {5, 8, 5, 5, -7, 5}, {5, 8, -7, 5}},
        {"no reading at first", {nan, nan, 3, 9, 1, 4}, {nan, 9, 1, 4}},
    };
    for (const Case& c : cases) {
        ChargeCurveThinner thinner(1, 1000);
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            thinner.Add(At(static_cast<double>(i), c.values[i]));
        }
        const std::vector<ChargeSample> out = thinner.Finish();
        ASSERT_EQ(out.size(), c.kept.size()) << c.what;
        for (std::size_t i = 0; i < out.size(); ++i) {
            for (const double v : out[i].values) {
                if (std::isnan(c.kept[i])) {
                    EXPECT_TRUE(std::isnan(v)) << c.what << " " << i;
                } else {
                    EXPECT_EQ(v, c.kept[i]) << c.what << " " << i;
                }
            }
            if (i > 0) {
                EXPECT_GE(out[i].seconds, out[i - 1].seconds) << c.what;
            }
        }
        EXPECT_EQ(out.front().seconds, 0) << c.what;
        EXPECT_EQ(out.back().seconds, static_cast<double>(c.values.size() - 1)) << c.what;
    }

    // A million samples over 100 columns: at most four a column, every
    // column's extremes among them.
    ChargeCurveThinner thinner(100, 1e6);
    for (int i = 0; i < 1000000; ++i) {
        thinner.Add(At(i, i == 123457 ? 1e9 : i == 876543 ? -1e9 : i % 7, i < 500000 ? 1 : 2));
    }
    const std::vector<ChargeSample> out = thinner.Finish();
    EXPECT_LE(out.size(), 400u);
    double high = 0, low = 0;
    for (const ChargeSample& s : out) {
        high = std::max(high, s.values[0]);
        low = std::min(low, s.values[0]);
    }
    EXPECT_EQ(high, 1e9);
    EXPECT_EQ(low, -1e9);
    EXPECT_EQ(out.front().chargeMode, 1);
    EXPECT_EQ(out.back().chargeMode, 2);
}

// Read twice instead of kept, a log's frames get the times they would get
// kept whole.
TEST(ElapsedClock, GivesTheTimesOfTheWholeSeriesFrameByFrame) {
    const std::vector<std::uint32_t> clock = {0, 4, 8, 8, 8, 12, 2, 6, 10, 30};
    ElapsedClock elapsed;
    for (const std::uint32_t c : clock) {
        elapsed.Learn(c);
    }
    const std::vector<double> expected = {0, 4, 8, 12, 16, 20, 24, 28, 32, 52};
    EXPECT_EQ(elapsed.Total(), expected.back());
    for (std::size_t i = 0; i < clock.size(); ++i) {
        EXPECT_EQ(elapsed.Next(clock[i]), expected[i]) << i;
    }
}

} // namespace
