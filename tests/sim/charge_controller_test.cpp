// A simulated session as the pages would show it: the modes in order, values
// a real pack could have, counters that add up, messages, flags and ports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <utility>

#include "tests/sim/session_support.h"

namespace {

// The order of a session without a fault. Mode 255 is absent; the fault test takes it out of its
// own list before comparing with this one.
const std::vector<unsigned> kSessionModes = {0, 1, 2, 3, 4, 254, 128, 8, 32, 100};

// Each entry stands for one stay in a mode, however many frames it lasted, so the same list must
// come out for different seeds and for steps of 4 and of 10 seconds.
TEST(SimulatedSession, PassesThroughEveryModeInOrder) {
    for (const std::uint32_t seed : {1u, 7u, 4242u}) {
        for (const unsigned step : {4u, 10u}) {
            EXPECT_EQ(ModesInOrder(WholeSession(seed, step)), kSessionModes)
                << "seed " << seed << ", step " << step;
        }
    }
}

TEST(SimulatedSession, TheNextSessionStartsAfreshWithThePowerUpDelay) {
    sim::SimulatedChargeController controller(3, 10);
    // Runs the whole first session; its frames are of no interest here. The extra NextFrame after
    // the loop makes sure that Meant describes a frame of the second session.
    while (controller.Session() == 1) {
        controller.NextFrame();
    }
    controller.NextFrame();
    const DecodedTelemetry& d = controller.Meant();
    EXPECT_EQ(d.chargeMode, 0);
    EXPECT_EQ(d.totalAmpMinutesApplied, 0);
    // The power-up delay does not count as charging time, so the clock still stands at zero.
    EXPECT_EQ(Seconds(d.elapsedChargingHours, d.elapsedChargingMinutes, d.elapsedChargingSeconds),
              0u);
    // The mask 0xC0 joins the completion bit 0x80 and the fault bit 0x40 of specialFlag4.
    EXPECT_EQ(d.specialFlag4 & 0xC0, 0) << "fault and completion are news to a new session";
}

// Limits for one decoded value, both inclusive. Leaving lo and hi at 0 is a marker: the limits are
// then the minVoltage and maxVoltage of the frame being checked. A value that must be exactly zero
// can therefore not be described by this type.
struct Range {
    const char* name;
    std::function<double(const DecodedTelemetry&)> value;
    double lo;
    double hi;
};

TEST(SimulatedSession, ValuesStayWhereAPackAndItsSettingsPutThem) {
    const auto minV = [](const DecodedTelemetry& d) { return d.minVoltage; };
    const auto maxV = [](const DecodedTelemetry& d) { return d.maxVoltage; };
    const Range ranges[] = {
        {"rawVoltage", [](const DecodedTelemetry& d) { return d.rawVoltage; }, 0, 0},
        {"filteredVoltage", [](const DecodedTelemetry& d) { return d.filteredVoltage; }, 0, 0},
        {"startupVoltage", [](const DecodedTelemetry& d) { return d.startupVoltage; }, 0, 0},
        {"rawCurrent", [](const DecodedTelemetry& d) { return d.rawCurrent; }, 0, 13.5},
        {"filteredCurrent", [](const DecodedTelemetry& d) { return d.filteredCurrent; }, 0, 13.5},
        {"rawTemperature1", [](const DecodedTelemetry& d) { return d.rawTemperature1; }, 5, 45},
        {"filteredTemperature2", [](const DecodedTelemetry& d) { return d.filteredTemperature2; },
         5, 45},
        {"stateOfCharge", [](const DecodedTelemetry& d) { return d.stateOfCharge; }, 20, 100},
        {"chargerPowerSettingPct",
         [](const DecodedTelemetry& d) { return d.chargerPowerSettingPct; }, 0, 100},
        {"chargeCommand", [](const DecodedTelemetry& d) { return d.chargeCommand; }, 0, 255},
        {"tempCompOffsetVoltage", [](const DecodedTelemetry& d) { return d.tempCompOffsetVoltage; },
         -10, 10},
        {"mode3LevelsRemaining", [](const DecodedTelemetry& d) { return d.mode3LevelsRemaining; },
         0, 4},
        {"totalAmpMinutesApplied",
         [](const DecodedTelemetry& d) { return d.totalAmpMinutesApplied; }, 0, 2000},
    };
    for (const std::uint32_t seed : {1u, 99u}) {
        const auto frames = WholeSession(seed);
        for (const auto& [frame, d] : frames) {
            // A strict comparison: equal temperature limits would leave no range at all.
            EXPECT_LT(d.minTemperature, d.maxTemperature);
            for (const auto& r : ranges) {
                // Exact comparison of doubles is sound here, because the marker zeros are written
                // as literals and never calculated.
                const bool volts = r.lo == 0 && r.hi == 0;
                const double lo = volts ? minV(d) : r.lo;
                const double hi = volts ? maxV(d) : r.hi;
                const double v = r.value(d);
                // Written as two comparisons that must hold, so a value that is not a number fails
                // as well.
                EXPECT_TRUE(v >= lo && v <= hi)
                    << r.name << " " << v << " outside " << lo << " to " << hi << " in mode "
                    << d.chargeMode << ", seed " << seed;
            }
        }
    }
}

TEST(SimulatedSession, ChargesAsAPackDoes) {
    const auto frames = WholeSession(5);
    // These three carry the previous extremes from frame to frame. They start at values that the
    // first frame cannot violate: 0 percent, the highest level count of 4, and a current far above
    // any real one.
    unsigned lastSoc = 0;
    unsigned lastLevels = 4;
    double mode2Amps = 1e9;
    unsigned mode1Frames = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const DecodedTelemetry& d = frames[i].meant;
        // Checked in every mode, including those without current: the state of charge may stand
        // still but not drop.
        EXPECT_GE(d.stateOfCharge, lastSoc) << "frame " << i;
        lastSoc = d.stateOfCharge;
        switch (d.chargeMode) {
        case 1:
            // Constant current at the set point, once the filter has caught up.
            if (++mode1Frames > 10) {
                // The mode arrays are indexed by mode number, so entry 1 is the setting of mode 1.
                EXPECT_NEAR(d.filteredCurrent, d.modeCurrent[1], 0.1) << "frame " << i;
            }
            // The trip voltage, moved by the temperature compensation.
            EXPECT_LE(d.filteredVoltage, d.modeVoltage[1] + 6.0) << "frame " << i;
            break;
        case 2:
            // Constant voltage: the current falls as the pack fills.
            // (A brown-out stops it for a moment.)
            EXPECT_LE(d.rawCurrent, mode2Amps + 0.3) << "frame " << i;
            if (d.rawCurrent > 0) {
                // A zero from a brown-out must not become the minimum, or the normal current that
                // returns after it would have to stay below 0.3.
                mode2Amps = std::min(mode2Amps, d.rawCurrent);
            }
            break;
        case 3:
            EXPECT_LE(d.mode3LevelsRemaining, lastLevels) << "frame " << i;
            lastLevels = d.mode3LevelsRemaining;
            break;
        case 0:
        case 254:
        case 8:
        case 32:
            // Exact zero is required, not a small remainder: in these modes no charge flows.
            EXPECT_EQ(d.rawCurrent, 0.0) << "mode " << d.chargeMode << ", frame " << i;
            break;
        default:
            break;
        }
    }
    // lastSoc now holds the value of the final frame, so this checks how full the pack ended up.
    EXPECT_GE(lastSoc, 95u);
    // Mode 3 steps down at least a level before its amp-hours are returned.
    EXPECT_LT(lastLevels, 4u);
}

// Keeps its own account of seconds and ampere-seconds from the frames and compares it with the
// counters they carry. A frame's counters cover the time before it, so each frame is checked first
// and added to the account afterwards.
TEST(SimulatedSession, AmpMinutesAndElapsedTimesAddUp) {
    constexpr unsigned kStep = 10;
    const auto frames = WholeSession(11, kStep);
    // Indexed by mode number 1 to 4; entry 0 stays unused.
    double ampSeconds[5] = {};
    unsigned frameSeconds = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const DecodedTelemetry& d = frames[i].meant;
        const unsigned charging =
            Seconds(d.elapsedChargingHours, d.elapsedChargingMinutes, d.elapsedChargingSeconds);
        unsigned modeSum = 0;
        unsigned ampMinuteSum = 0;
        for (unsigned m = 1; m <= 4; ++m) {
            modeSum +=
                Seconds(d.modeElapsedHours[m], d.modeElapsedMinutes[m], d.modeElapsedSeconds[m]);
            ampMinuteSum += d.modeAmpMinutes[m];
            // Ampere-seconds divided by 60 give ampere-minutes. The tolerance is one percent plus
            // 2, so an expected 300 may differ by 5; the fixed part covers small totals, where
            // rounding weighs most.
            EXPECT_NEAR(d.modeAmpMinutes[m], ampSeconds[m] / 60, ampSeconds[m] / 60 * 0.01 + 2)
                << "mode " << m << ", frame " << i;
            EXPECT_DOUBLE_EQ(d.modeAmpHours[m], d.modeAmpMinutes[m] / 60.0);
        }
        // With a step of 10, the first frame after the power-up delay reports 0 seconds, the
        // second 10 and the third 20.
        EXPECT_EQ(charging, frameSeconds) << "frame " << i;
        // The charging clock also runs in the modes after 4, whose time is in none of the four
        // mode clocks, so the sums need to agree only while one of modes 1 to 4 is active.
        if (d.chargeMode >= 1 && d.chargeMode <= 4) {
            EXPECT_EQ(charging, modeSum) << "frame " << i;
            EXPECT_EQ(d.totalAmpMinutesApplied, ampMinuteSum) << "frame " << i;
            const unsigned m = d.chargeMode;
            // The time in the current mode is sent twice, once by itself and once in the entry for
            // that mode, and the two must agree.
            EXPECT_EQ(
                Seconds(d.elapsedModeHours, d.elapsedModeMinutes, d.elapsedModeSeconds),
                Seconds(d.modeElapsedHours[m], d.modeElapsedMinutes[m], d.modeElapsedSeconds[m]));
            ampSeconds[m] += d.rawCurrent * kStep;
        }
        EXPECT_GE(d.totalAmpMinutesApplied, ampMinuteSum);
        // Mode 0 is the power-up delay and adds nothing to the charging time.
        if (d.chargeMode != 0) {
            frameSeconds += kStep;
        }
    }
}

TEST(SimulatedSession, SendsEveryJ1850MessageFromBothSources) {
    std::set<std::pair<unsigned, unsigned>> messages;
    std::set<unsigned> targets;
    for (const auto& [frame, d] : WholeSession(2)) {
        // The addresses and identifiers are collected only once the power-up delay is over.
        if (d.chargeMode != 0) {
            messages.insert({d.j1850SourceAddress, d.j1850MessageId});
            targets.insert(d.j1850TargetAddress);
        }
    }
    const std::set<std::pair<unsigned, unsigned>> all = {
        {0x72, 0x20}, {0x72, 0x21}, {0x72, 0x22}, {0xF2, 0x23}};
    // Comparing whole sets works both ways: a message that never came fails, and so does one that
    // is not in the list.
    EXPECT_EQ(messages, all);
    EXPECT_EQ(targets, (std::set<unsigned>{0x72, 0xF2, 0xFE}));
}

// A bit that follows the charge: set in the frames the rule names and in no other.
struct FollowingBit {
    const char* name;
    // A pointer to member, so one table can name bytes in different fields; it is applied to each
    // frame with the .* operator.
    std::uint8_t DecodedTelemetry::*byte;
    std::uint8_t mask;
    std::function<bool(const DecodedTelemetry&)> setWhen;
};

TEST(SimulatedSession, FlagsAndPortsFollowTheCharge) {
    // Builds a rule that holds in the listed modes. The inner function keeps its own copy of the
    // list, as the parameter is gone by the time the rule is called.
    const auto mode = [](std::vector<unsigned> modes) {
        return [modes](const DecodedTelemetry& d) {
            return std::find(modes.begin(), modes.end(), d.chargeMode) != modes.end();
        };
    };
    const FollowingBit bits[] = {
        {"Level Delay Enabled Mode 3", &DecodedTelemetry::specialFlag3, 0x40, mode({3})},
        {"Completion Mode Encountered", &DecodedTelemetry::specialFlag4, 0x80,
         mode({254, 128, 8, 32, 100})},
        {"Fault Mode Encountered", &DecodedTelemetry::specialFlag4, 0x40, mode({8, 32, 100})},
        {"BrownOut Now In Progress", &DecodedTelemetry::specialFlag1, 0x40,
         [](const DecodedTelemetry& d) { return d.chargeStatus == 0x16; }},
        {"Temp Comp Negative Offset", &DecodedTelemetry::specialFlag2, 0x20,
         [](const DecodedTelemetry& d) { return d.tempCompOffsetVoltage < 0; }},
        {"port C fault light", &DecodedTelemetry::portC, 0x04, mode({8, 255})},
        {"port A charger enabled", &DecodedTelemetry::portA, 0x01,
         [](const DecodedTelemetry& d) { return d.chargerPowerSettingPct > 0; }},
    };
    const auto frames = WholeSession(8);
    for (const auto& b : bits) {
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const DecodedTelemetry& d = frames[i].meant;
            // Compares for equality, so a bit left set too long fails just like one that is
            // missing. The member pointer binds tighter than the mask, so the byte is read first
            // and then masked.
            EXPECT_EQ((d.*b.byte & b.mask) != 0, b.setWhen(d))
                << b.name << ", frame " << i << ", mode " << d.chargeMode;
        }
    }
    // The brown-out of mode 2 happens in every session long enough for it.
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(),
                            [](const SessionFrame& f) { return f.meant.specialFlag1 & 0x40; }));
    // Every flag and port byte changes during a session.
    const std::pair<const char*, std::uint8_t DecodedTelemetry::*> bytes[] = {
        {"specialFlag1", &DecodedTelemetry::specialFlag1},
        {"specialFlag2", &DecodedTelemetry::specialFlag2},
        {"specialFlag3", &DecodedTelemetry::specialFlag3},
        {"specialFlag4", &DecodedTelemetry::specialFlag4},
        {"portA", &DecodedTelemetry::portA},
        {"portB", &DecodedTelemetry::portB},
        {"portC", &DecodedTelemetry::portC},
        {"portD", &DecodedTelemetry::portD},
    };
    for (const auto& [name, byte] : bytes) {
        std::set<unsigned> values;
        for (const auto& f : frames) {
            values.insert(f.meant.*byte);
        }
        // At least three different values are asked for, so a byte that merely switches once
        // between two states is not enough.
        EXPECT_GE(values.size(), 3u) << name;
    }
}

TEST(SimulatedSession, TheSeedDecidesEveryByte) {
    const auto a = WholeSession(21);
    const auto b = WholeSession(21);
    const auto c = WholeSession(22);
    // Must hold before the loop, which uses the index of one session to read the other.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].frame, b[i].frame) << "frame " << i;
    }
    // One frame well inside the session is enough to show that another seed gives different bytes.
    EXPECT_NE(a[100].frame, c[100].frame);
}

// The third argument of WholeSession asks for a session with a fault in it. Apart from the
// interruption, the modes must come in the same order as without one.
TEST(SimulatedSession, FaultModeStopsTheChargeOnceAndTheSessionCarriesOn) {
    for (const std::uint32_t seed : {1u, 6u, 77u}) {
        const auto frames = WholeSession(seed, 10, true);
        const auto modes = ModesInOrder(frames);
        const auto fault = std::find(modes.begin(), modes.end(), 255u);
        ASSERT_NE(fault, modes.end()) << "seed " << seed;
        EXPECT_EQ(std::count(modes.begin(), modes.end(), 255u), 1);
        // Fault, power-up delay, then the interrupted mode again.
        ASSERT_GE(fault - modes.begin(), 1);
        ASSERT_LE(fault + 2 - modes.begin(), static_cast<long>(modes.size()) - 1);
        EXPECT_EQ(fault[1], 0u);
        EXPECT_EQ(fault[2], fault[-1]);
        std::vector<unsigned> rest;
        for (const unsigned m : modes) {
            // Drops the fault, every 0 but the first, and a mode equal to the last one kept. A
            // fault in mode 2 gives 0, 1, 2, 255, 0, 2, 3 and so on: 255 and the second 0 go, the
            // second 2 matches the one before, and 0, 1, 2, 3 remains.
            if (m != 255 && (rest.empty() || rest.back() != m) && !(m == 0 && !rest.empty())) {
                rest.push_back(m);
            }
        }
        EXPECT_EQ(rest, kSessionModes) << "seed " << seed;
        bool faultSeen = false;
        for (const auto& [frame, d] : frames) {
            // Set before the check below, so the flag must already be up in the first fault frame,
            // and it must stay up until the session ends.
            faultSeen = faultSeen || d.chargeMode == 255;
            if (d.chargeMode == 255) {
                EXPECT_EQ(d.rawCurrent, 0.0);
                EXPECT_NE(d.chargeStatus, 0);
                EXPECT_NE(d.chargeStatus, 1);
            }
            if (faultSeen) {
                EXPECT_TRUE(d.specialFlag4 & 0x40);
            }
        }
    }
}

} // namespace
