// The options a port map entry gives the simulator, and the errors for bad ones.
#include <gtest/gtest.h>

#include "sim/simulator_options.h"

namespace {

// A row gives the whole record, so an option its text leaves out holds the default: speed 1, no
// faults, seed 1, step 4, frames 0.
struct GoodCase {
    const char* text;
    double speed;
    unsigned faults;
    std::uint32_t seed;
    unsigned step;
    std::uint64_t frames;
};

TEST(SimulatorOptions, ReadsEveryOption) {
    using namespace sim;
    // Commas separate the options and also the names in a faults list, so a bare word after
    // faults= goes on with the list until the next name=value. In the row with seed=4294967295,
    // the largest 32-bit value, dropped joins fault255.
    const GoodCase cases[] = {
        {"", 1.0, 0, 1, 4, 0},
        {"speed=20,faults=on,seed=7", 20.0, kAllFaults, 7, 4, 0},
        {"faults=off", 1.0, 0, 1, 4, 0},
        {"speed=0.5", 0.5, 0, 1, 4, 0},
        {"faults=damaged,dropped,noise,fault255", 1.0, kAllFaults, 1, 4, 0},
        {"faults=noise,seed=9,step=10", 1.0, kNoiseBurst, 9, 10, 0},
        {"seed=4294967295,faults=fault255,dropped", 1.0, kFaultMode | kDroppedBytes, 4294967295u, 4,
         0},
        {"frames=100,speed=1000,step=60,seed=0", 1000.0, 0, 0, 60, 100},
    };
    for (const auto& c : cases) {
        SimulatorOptions o;
        o.speed = 99; // replaced by the defaults
        std::string error;
        ASSERT_TRUE(ParseSimulatorOptions(c.text, o, error)) << c.text << ": " << error;
        // Exact comparison of doubles works here, since 0.5 and the whole speeds in the table have
        // exact binary forms.
        EXPECT_EQ(o.speed, c.speed) << c.text;
        EXPECT_EQ(o.faults, c.faults) << c.text;
        EXPECT_EQ(o.seed, c.seed) << c.text;
        EXPECT_EQ(o.step, c.step) << c.text;
        EXPECT_EQ(o.frames, c.frames) << c.text;
    }
}

struct BadCase {
    const char* text;
    const char* error; // a part of the message
};

TEST(SimulatorOptions, SaysWhatIsWrongAndChangesNothing) {
    // The limits are tried from just outside: 0.000999 and 1001 for speed, 4294967296 for seed, 0
    // and 61 for step. A bare word fails where no faults list is open, as dropped does after
    // speed=2.
    const BadCase cases[] = {
        {"speed=0", "speed takes a number from 0.001 to 1000, not '0'"},
        {"speed=0.000999", "from 0.001 to 1000"},
        {"speed=1e-13", "from 0.001 to 1000"},
        {"speed=-2", "speed takes"},
        {"speed=fast", "not 'fast'"},
        {"speed=1001", "from 0.001 to 1000"},
        {"speed= 2", "speed takes"},
        {"speed=nan", "speed takes"},
        {"speed=", "speed takes"},
        {"seed=-1", "seed takes a whole number from 0 to 4294967295, not '-1'"},
        {"seed=4294967296", "seed takes"},
        {"seed=7x", "not '7x'"},
        {"step=0", "step takes whole seconds from 1 to 60"},
        {"step=61", "step takes"},
        {"frames=many", "frames takes a whole number"},
        {"faults=sometimes", "'sometimes' is none of them"},
        {"faults=on,noise", "'on' is none of them"},
        {"faults=", "faults takes on, off or a list"},
        {"colour=red", "unknown option 'colour' (options: speed, faults, seed, step, frames)"},
        {"speed=2,dropped", "'dropped' is not name=value"},
        {"speed=2,,seed=3", "'' is not name=value"},
        {"seed=1,seed=2", "option 'seed' is given twice"},
    };
    for (const auto& c : cases) {
        sim::SimulatorOptions o;
        // 1234 is not the default seed, so both a reset to defaults and a half-applied text would
        // show: seed=1,seed=2 must not leave 1 behind.
        o.seed = 1234;
        std::string error;
        EXPECT_FALSE(sim::ParseSimulatorOptions(c.text, o, error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
        EXPECT_EQ(o.seed, 1234u) << c.text;
    }
}

} // namespace
