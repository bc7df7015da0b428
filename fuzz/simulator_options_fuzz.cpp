// The simulated controller's options as a port map entry or --port names
// them ("speed=20,faults=on,seed=7"), then the line they make: its pacing
// and its first frames.
//
// Holds: a parse is the same twice; a refusal has a message and leaves the
// options as they were; a success has every option in its range: speed 0.001
// to 1000, step 1 to 60, only known faults. The pacing at that speed neither
// overflows nor runs backwards: the time of a byte rises with the byte, is
// the first moment at which the byte is due (to the nanosecond within 104
// days; "never", the largest time, for bytes beyond the line's reach), and
// the bytes due by a time never exceed what that time allows. The line's first frames come whole
// unless a fault damaged them.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "sim/line_pacer.h"
#include "sim/simulated_line.h"
#include "sim/simulator_options.h"

const char* const fuzzsupport::kTarget = "simulator options";

namespace {

using fuzzsupport::Check;
using fuzzsupport::Fail;

std::string Describe(const sim::SimulatorOptions& o) {
    char speed[64];
    std::snprintf(speed, sizeof speed, "%.17g", o.speed);
    return std::string(speed) + ',' + std::to_string(o.faults) + ',' + std::to_string(o.seed) +
           ',' + std::to_string(o.step) + ',' + std::to_string(o.frames);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 512) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    sim::SimulatorOptions options;
    options.seed = 4242;
    const std::string untouched = Describe(options);
    std::string error;
    const bool parsed = sim::ParseSimulatorOptions(text, options, error);
    sim::SimulatorOptions again;
    std::string errorAgain;
    Check(sim::ParseSimulatorOptions(text, again, errorAgain) == parsed && error == errorAgain,
          "the same options parsed differently");
    if (!parsed) {
        Check(!error.empty(), "a refusal without a message");
        Check(Describe(options) == untouched, "a refusal that changed the options");
        return 0;
    }
    Check(Describe(options) == Describe(again), "the same text gave other options");
    Check(std::isfinite(options.speed) && options.speed >= sim::kMinSpeed &&
              options.speed <= sim::kMaxSpeed,
          "a speed out of 0.001 to 1000");
    Check(options.step >= 1 && options.step <= 60, "a step out of 1 to 60");
    Check((options.faults & ~sim::kAllFaults) == 0, "a fault that is not one");

    using std::chrono::nanoseconds;
    const sim::LinePacer pacer(options.speed);
    const double bytesPerSecond = sim::kLineBytesPerSecond * options.speed;
    nanoseconds previous{0};
    for (const std::uint64_t byte :
         {std::uint64_t{1}, std::uint64_t{256}, std::uint64_t{1} << 20, std::uint64_t{1} << 40,
          std::uint64_t{1} << 62, std::numeric_limits<std::uint64_t>::max()}) {
        const nanoseconds t = pacer.TimeOfByte(byte);
        Check(t >= previous, "a later byte due earlier");
        previous = t;
        if (t == nanoseconds::max()) {
            continue;
        }
        Check(pacer.BytesDueBy(t) >= byte, "a byte not due at its own time");
        // Exact in the arithmetic up to 2^53 ns (104 days); beyond, a
        // nanosecond is below its resolution.
        if (t.count() < (std::int64_t{1} << 53)) {
            Check(pacer.BytesDueBy(t - nanoseconds(1)) < byte, "a byte due before its time");
        }
    }
    for (const nanoseconds t : {nanoseconds(1), nanoseconds(1'000'000'000), nanoseconds::max()}) {
        const long double allowed = static_cast<long double>(t.count()) * bytesPerSecond / 1e9L;
        Check(static_cast<long double>(pacer.BytesDueBy(t)) <= allowed + 1,
              "more bytes due than the time allows");
    }

    options.frames = 3;
    sim::SimulatedLine line(options);
    std::vector<std::uint8_t> bytes;
    for (int f = 0; f < 3; ++f) {
        bytes.clear();
        Check(line.NextFrameBytes(bytes), "a line that ended before its frames");
        if (options.faults == 0) {
            Check(bytes.size() == 256 && bytes[0] == 0xFA && bytes[1] == 0xF3 && bytes[2] == 0x20,
                  "a frame of a line without faults that is not whole");
        }
    }
    bytes.clear();
    Check(!line.NextFrameBytes(bytes) && bytes.empty(), "a frame beyond the frame count");
    return 0;
}
