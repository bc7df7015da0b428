// The options of evtool plot, one argument a line. Only the parser runs: it
// opens, draws and writes nothing.
//
// Holds: a parse ends in 0 or the usage status 2, a refusal with a message
// and a success without one; a success has a log and an image named .png or
// .svg (any case), a size within 200x150 to 8000x8000 and curves that exist,
// each once; the same arguments parse to the same result.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "cli/command_options.h"
#include "fuzz/fuzz_support.h"
#include "telemetry/charge_curve.h"

const char* const fuzzsupport::kTarget = "plot options";

namespace {

using fuzzsupport::Check;
using fuzzsupport::Fail;

std::string Describe(const PlotOptions& o) {
    std::string text = o.log + '\n' + o.image + '\n' + std::to_string(o.width) + 'x' +
                       std::to_string(o.height) + ':';
    for (const std::size_t c : o.curves) {
        text += std::to_string(c) + ',';
    }
    return text;
}

bool EndsWithImageExtension(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto ends = [&lower](std::string_view e) {
        return lower.size() > e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0;
    };
    return ends(".png") || ends(".svg");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Args args =
        fuzzsupport::ArgsFromLines(std::string_view(reinterpret_cast<const char*>(data), size));
    PlotOptions first;
    std::string message;
    const int status = ParsePlotOptions(args, first, message);
    Check(status == 0 || status == kStatusUsage, "a parse that ends in neither 0 nor usage");
    Check((status == 0) == message.empty(), "a refusal without a message, or a success with one");
    PlotOptions again;
    std::string messageAgain;
    Check(ParsePlotOptions(args, again, messageAgain) == status && message == messageAgain,
          "the same arguments parsed differently");
    if (status != 0) {
        return 0;
    }
    Check(Describe(first) == Describe(again), "the same arguments gave other options");
    Check(!first.log.empty(), "a plot without its log");
    Check(EndsWithImageExtension(first.image), "an image that is neither .png nor .svg");
    Check(first.width >= kPlotMinWidth && first.width <= kPlotMaxSide &&
              first.height >= kPlotMinHeight && first.height <= kPlotMaxSide,
          "a size out of its range");
    Check(!first.curves.empty(), "no curve");
    std::set<std::size_t> seen;
    for (const std::size_t c : first.curves) {
        Check(c < std::size(kChargeCurveFields), "a curve that does not exist");
        Check(seen.insert(c).second, "a curve taken twice");
    }
    return 0;
}
