// The charge curves' model: a log's elapsed time from the controller's
// charging clock, the curve list of --fields, and each curve reading its field.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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
