/*
 * Decodes a captured stream or a live source into JSON lines by running a receive session and
 * listening through acceptedFrameTap. RunDecode hands --log to RunDecodeLog and --port to
 * DecodePort, and treats a plain file itself. Both of its own paths point the globals output and
 * writer at local objects, install the tap, run, and remove the tap again. For an accepted frame
 * the tap writes the global decodedTelemetry as one line; dwLockedOn and dwUnLocked make up the
 * last line.
 */
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/live_run.h"
#include "cli/live_source.h"
#include "cli/output.h"
#include "cli/receive_session.h"
#include "pages/page_dispatch.h"
#include "platform/file_byte_source.h"
#include "serial/lock_on.h"
#include "serial/receive_handler.h"
#include "telemetry/decoded_telemetry.h"

namespace {

constexpr char kHelp[] =
    "usage: evtool decode [--fields NAME,...] FILE\n"
    "       evtool decode --port SOURCE [--fields NAME,...] [--reconnect]\n"
    "       evtool decode --log [--fields NAME,...] [--strict] FILE.EV\n"
    "\n"
    "Runs the monitor's own receive path (comm driver, receive handler, header\n"
    "lock-on, decoding) over a captured byte stream (FILE '-' is standard input,\n"
    "read as it arrives) and prints one JSON line per accepted frame:\n"
    "  {\"offset\":<stream offset of its first byte>,\"decoded\":{...}}\n"
    "then a last line {\"lockedOn\":n,\"unLocked\":m}.\n"
    "\n"
    "--fields keeps the named fields only, in that order (the names of the\n"
    "\"decoded\" object). With --log, prints {\"record\":i,\"decoded\":{...}} for\n"
    "each frame of a log (see 'evtool decode --log --help').\n"
    "\n"
    "--port follows a live SOURCE, as EV --port COM1=SOURCE takes it: a device\n"
    "path (/dev/ttyUSB0, a pty), tcp:HOST:PORT, sim[:OPTIONS], replay:FILE,\n"
    "replay-fast:FILE or log:FILE.EV[,speed=X] (a log's frames at the line rate\n"
    "times X). Each line is written as its frame arrives, until the source ends\n"
    "or goes away, or SIGINT or SIGTERM stops it; the last line follows either\n"
    "way. With --reconnect a source that goes away is opened again (1 s,\n"
    "doubling to 30 s between tries) and decoding goes on; the last line then\n"
    "also counts the gaps: ,\"gaps\":n,\"gapSeconds\":s.\n"
    "\n"
    "Texts carry every byte: \\n, \\\", \\\\, and \\u00XX for the other control\n"
    "bytes and for 0x80 to 0xFF (their Latin-1 code points).\n"
    "Exit status: 0 done (for --port: the source ended, or stopped by a signal),\n"
    "1 a file or the output failed, or the source would not open or went away,\n"
    "2 usage.\n";

// The tap has no context of its own: what it writes with lives here for the run.
Output* output = nullptr;
// Both output and writer must be set before acceptedFrameTap is; they point at locals of the
// running command.
DecodedJsonWriter* writer = nullptr;

constexpr std::string_view kOffsetKey = "{\"offset\":";
constexpr std::string_view kDecodedKey = ",\"decoded\":";

void PrintAccepted(win::HWND, const TelemetryFrame&, std::uint64_t offset) {
    // Reserves the longest possible line once, so the copying below needs no checks: 10 bytes of
    // key, 20 digits (the most a 64-bit offset has), 11 bytes of key, the object, and 2 for the
    // brace and line end. Commit then gets the end actually reached.
    char* out =
        output->Reserve(kOffsetKey.size() + 20 + kDecodedKey.size() + writer->MaxSize() + 2);
    out = std::copy(kOffsetKey.begin(), kOffsetKey.end(), out);
    out = std::to_chars(out, out + 20, offset).ptr;
    out = std::copy(kDecodedKey.begin(), kDecodedKey.end(), out);
    // Writes from the shared decodedTelemetry, not from the frame passed in, so the receive path
    // must have decoded this frame before it calls the tap.
    out = writer->Write(decodedTelemetry, out);
    *out++ = '}';
    *out++ = '\n';
    output->Commit(out);
}

// Set only while DecodePort runs; PrintAcceptedNow uses it unchecked, so that function must not be
// the tap in another mode.
LiveRun* liveRun = nullptr;

// Follow mode: each line goes out as its frame arrives; output that cannot be
// written any more ends the run.
void PrintAcceptedNow(win::HWND hwnd, const TelemetryFrame& frame, std::uint64_t offset) {
    PrintAccepted(hwnd, frame, offset);
    if (!output->Flush()) {
        liveRun->Stop();
    }
}

int DecodePort(const std::string& port, const FieldSelection& fields, bool reconnect) {
    LiveSources sources;
    std::string error;
    std::shared_ptr<win::ByteSource> source = sources.Make(port, error);
    if (!source) {
        // A SOURCE that no byte source can be made from is a usage error; one that is made but
        // will not open fails below with kStatusFailed.
        return UsageError("decode", "--port: " + error);
    }
    ReceiveSession session(source);
    nCurrentPage = IDM_LOG_STATS_PAGE;
    fShowCounters = 0;
    if (!session.Connect()) {
        std::fprintf(stderr, "evtool decode: %s\n",
                     LiveSources::CannotOpen(port, *source, session.Host()).c_str());
        return kStatusFailed;
    }
    Output out(1);
    DecodedJsonWriter json(fields);
    output = &out;
    writer = &json;
    LiveRun run(session, std::nullopt);
    if (reconnect) {
        run.ReconnectOnLoss([](bool lost) {
            std::fprintf(stderr, lost ? "evtool decode: the source is lost; reconnecting\n"
                                      : "evtool decode: the source is back\n");
        });
    }
    liveRun = &run;
    acceptedFrameTap = PrintAcceptedNow;
    const LiveRun::End end = run.Run();
    // The tap comes out before liveRun is cleared and before out, json and run go out of scope, as
    // it reaches all of them through the globals.
    acceptedFrameTap = nullptr;
    liveRun = nullptr;
    // Left without its closing brace so that the gap figures can follow.
    std::string last = "{\"lockedOn\":" + std::to_string(dwLockedOn) +
                       ",\"unLocked\":" + std::to_string(dwUnLocked);
    if (reconnect) {
        const LiveRun::Gaps gaps = run.SourceGaps();
        char gapText[96];
        // Two gaps of 3.5 s in all give ,"gaps":2,"gapSeconds":3.500.
        std::snprintf(gapText, sizeof gapText, ",\"gaps\":%u,\"gapSeconds\":%.3f", gaps.count,
                      gaps.seconds);
        last += gapText;
    }
    out.Append(last + "}\n");
    // Flushed before the status is chosen: output that failed outranks a lost source.
    const bool written = out.Flush();
    PrintMessageBoxes(session.Host(), "evtool decode");
    if (!written) {
        return OutputFailed("decode", out.Reason());
    }
    return end == LiveRun::End::Lost ? kStatusFailed : 0;
}

} // namespace

int RunDecode(const Args& args) {
    // Looked for ahead of --help, so that decode --log --help shows the log's own help.
    for (const auto& a : args) {
        if (a == "--log") {
            return RunDecodeLog(args);
        }
    }
    if (WantsHelp(args)) {
        return PrintOut("decode", kHelp) ? 0 : kStatusFailed;
    }
    DecodeOptions o;
    std::string message;
    if (ParseDecodeOptions(args, o, message) != 0) {
        return UsageError("decode", message);
    }
    if (o.havePort) {
        return DecodePort(o.port, o.fields, o.reconnect);
    }
    const std::string& file = o.file;
    const FieldSelection& fields = o.fields;
    std::string error;
    const int fd = OpenInput(file, error);
    if (fd < 0) {
        std::fprintf(stderr, "evtool decode: %s\n", error.c_str());
        return kStatusFailed;
    }
    auto source = std::make_shared<win::FileByteSource>(fd, fd != 0);
    ReceiveSession session(source);
    if (!session.Connect()) {
        std::fprintf(stderr, "evtool decode: cannot open the replay port\n");
        return kStatusFailed;
    }
    // Nothing is on screen here: the page that draws no values and no counters
    // spare the drawing; what is read, accepted and decoded stays the same.
    nCurrentPage = IDM_LOG_STATS_PAGE;
    fShowCounters = 0;
    Output out(1);
    DecodedJsonWriter json(fields);
    output = &out;
    writer = &json;
    // No flush per frame here, unlike --port: the Flush after the last line tells whether the
    // output was written.
    acceptedFrameTap = PrintAccepted;
    session.Run();
    acceptedFrameTap = nullptr;
    // Written after a read error too, so the lines already decoded still end with their totals.
    out.Append("{\"lockedOn\":" + std::to_string(dwLockedOn) +
               ",\"unLocked\":" + std::to_string(dwUnLocked) + "}\n");
    const bool written = out.Flush();
    // Reported even when the output failed as well, so neither error hides the other.
    if (source->ReadError() != 0) {
        std::fprintf(stderr, "evtool decode: cannot read '%s': %s\n", file.c_str(),
                     std::strerror(source->ReadError()));
    }
    if (!written) {
        return OutputFailed("decode", out.Reason());
    }
    return source->ReadError() != 0 ? kStatusFailed : 0;
}
