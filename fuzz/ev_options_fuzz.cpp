// EV's command line, one argument a line: the option parser, then each
// --port value into a port map and the map printed, as EV does before it
// makes any source. Nothing is opened or made.
//
// Holds: a parse is the same twice; a refusal has a message; --script only
// with --headless. A port value is taken exactly when it names COM1 to COM4
// once, with a SOURCE that parses and, for the simulator, options in their
// ranges; the printed map has one line per port, each taken SOURCE on its
// port's line.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/ev_options.h"
#include "fuzz/fuzz_support.h"
#include "sim/simulator_options.h"
#include "sources/port_map.h"
#include "sources/source_form.h"

const char* const fuzzsupport::kTarget = "EV options";

namespace {

using fuzzsupport::Check;
using fuzzsupport::Fail;

std::string Describe(const EVOptions& o) {
    std::string text = std::to_string(o.headless) + std::to_string(o.listPorts) +
                       std::to_string(o.help) + std::to_string(o.version) + o.script + '\n';
    for (const std::string& p : o.ports) {
        text += p + '\n';
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> args =
        fuzzsupport::ArgsFromLines(std::string_view(reinterpret_cast<const char*>(data), size));
    EVOptions first;
    std::string error;
    const bool parsed = ParseEVOptions(args, first, error);
    EVOptions again;
    std::string errorAgain;
    Check(ParseEVOptions(args, again, errorAgain) == parsed && error == errorAgain,
          "the same arguments parsed differently");
    if (!parsed) {
        Check(!error.empty(), "a refusal without a message");
        return 0;
    }
    Check(Describe(first) == Describe(again), "the same arguments gave other options");
    Check(first.script.empty() || first.headless, "--script taken without --headless");

    win::PortMap map; // no machine's devices: only what the options give
    bool seen[win::kCommPortCount] = {};
    for (const std::string& value : first.ports) {
        std::string why;
        const bool taken = win::ParsePortOption(value, map, why);
        Check(taken == why.empty(), "a port value refused without a message, or taken with one");
        const std::size_t equals = value.find('=');
        const bool named = equals == 4 && (value[0] | 0x20) == 'c' && (value[1] | 0x20) == 'o' &&
                           (value[2] | 0x20) == 'm' && value[3] >= '1' &&
                           value[3] < '1' + win::kCommPortCount;
        if (!named) {
            Check(!taken, "a port value taken that names no COM1 to COM4");
            continue;
        }
        const int index = value[3] - '1';
        if (seen[index]) {
            Check(!taken, "a port taken twice");
            continue;
        }
        const std::string source = value.substr(equals + 1);
        std::string sourceError;
        const auto form = win::ParseSource(source, sourceError);
        Check(taken == form.has_value(), "a port taken whose SOURCE does not parse, or refused");
        if (!taken) {
            continue;
        }
        seen[index] = true;
        Check(map.sources[index] == source && map.given[index], "a port taken but not mapped");
        if (form->kind == win::SourceForm::Kind::Sim) {
            sim::SimulatorOptions sim;
            std::string simError;
            if (sim::ParseSimulatorOptions(form->options, sim, simError)) {
                Check(std::isfinite(sim.speed) && sim.speed >= sim::kMinSpeed &&
                          sim.speed <= sim::kMaxSpeed && sim.step >= 1 && sim.step <= 60 &&
                          (sim.faults & ~sim::kAllFaults) == 0,
                      "simulator options taken out of their ranges");
            } else {
                Check(!simError.empty(), "simulator options refused without a message");
            }
        }
    }
    const std::string printed = win::FormatPortMap(map);
    std::size_t at = 0;
    for (int i = 0; i < win::kCommPortCount; ++i) {
        const std::string name = "COM" + std::to_string(i + 1);
        const std::string line =
            map.sources[i].empty() ? name + " not mapped\n" : name + "=" + map.sources[i] + "\n";
        Check(printed.compare(at, line.size(), line) == 0, "a port map printed out of order");
        at += line.size();
    }
    Check(at == printed.size(), "a printed port map with more than its ports");
    return 0;
}
