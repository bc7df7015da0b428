#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/commands.h"
#include "cli/receive_session.h"
#include "pages/page_dispatch.h"
#include "serial/lock_on.h"
#include "serial/receive_handler.h"
#include "telemetry/decoded_fields.h"
#include "telemetry/decoded_telemetry.h"

namespace {

constexpr char kHelp[] =
    "usage: evtool decode FILE\n"
    "       evtool decode --log FILE.EV\n"
    "\n"
    "Runs the monitor's own receive path (comm driver, receive handler, header\n"
    "lock-on, decoding) over a captured byte stream and prints one JSON line per\n"
    "accepted frame:\n"
    "  {\"offset\": <stream offset of its first byte>, \"decoded\": {...}}\n"
    "then a last line {\"lockedOn\": n, \"unLocked\": m}.\n"
    "\n"
    "With --log, prints {\"record\": i, \"decoded\": {...}} for each frame of a log.\n";

std::string output;
bool outputWritten = true;

// Writes what has been gathered; a failed write is remembered for the status.
void FlushOutput() {
    if (std::fwrite(output.data(), 1, output.size(), stdout) != output.size()) {
        outputWritten = false;
    }
    output.clear();
}

void PrintAccepted(win::HWND, const TelemetryFrame&, std::uint64_t offset) {
    output += "{\"offset\": ";
    output += std::to_string(offset);
    output += ", \"decoded\": ";
    output += DecodedTelemetryJson(decodedTelemetry);
    output += "}\n";
    if (output.size() > (1u << 20)) {
        FlushOutput();
    }
}

} // namespace

int RunDecode(const Args& args) {
    if (WantsHelp(args)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    for (const auto& a : args) {
        if (a == "--log") {
            return RunDecodeLog(args);
        }
    }
    if (args.size() != 1 || (args[0].size() > 1 && args[0][0] == '-')) {
        return UsageError("decode", args.empty() ? "missing FILE" : "expected one FILE");
    }
    std::vector<unsigned char> stream;
    std::string error;
    if (!ReadWholeFile(args[0], stream, error)) {
        std::fprintf(stderr, "evtool decode: %s\n", error.c_str());
        return 1;
    }
    ReceiveSession session(std::move(stream));
    if (!session.Connect()) {
        std::fprintf(stderr, "evtool decode: cannot open the replay port\n");
        return 1;
    }
    // Nothing is on screen here: the page that draws no values and no counters
    // spare the drawing; what is read, accepted and decoded stays the same.
    nCurrentPage = IDM_LOG_STATS_PAGE;
    fShowCounters = 0;
    output.clear();
    outputWritten = true;
    acceptedFrameTap = PrintAccepted;
    session.Run();
    acceptedFrameTap = nullptr;
    output += "{\"lockedOn\": " + std::to_string(dwLockedOn) +
              ", \"unLocked\": " + std::to_string(dwUnLocked) + "}\n";
    FlushOutput();
    if (std::fflush(stdout) != 0 || !outputWritten) {
        std::fprintf(stderr, "evtool decode: cannot write the output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
