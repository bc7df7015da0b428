/*
 * Runs one port from opening its source to closing its log and turns the outcome into an exit
 * status. Accepted frames reach SendFrame through acceptedFrameTap, and counters reach SendFigures
 * from the loop's one-second callback; both write to the same pipe. A failed write stops the loop,
 * since nobody is reading any more. The tap takes no context, so the pipe, writer, buffer and run
 * are kept in file-wide variables that must be set before the tap is.
 */
#include "cli/port_worker.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/live_run.h"
#include "cli/live_source.h"
#include "cli/port_feed.h"
#include "cli/receive_session.h"
#include "log/log_state.h"
#include "pages/page_dispatch.h"
#include "platform/comm.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "serial/lock_on.h"
#include "serial/receive_handler.h"
#include "telemetry/decoded_fields.h"
#include "telemetry/decoded_telemetry.h"
#include "window_record/ev_info.h"

namespace {

// The tap has no context of its own: where it writes lives here.
int feed = -1;
DecodedJsonWriter* writer = nullptr;
std::vector<char>* scratch = nullptr;
// Null outside the run. SendFigures checks for that; SendFrame need not, as its tap is installed
// only while this is set.
LiveRun* liveRun = nullptr;

// Takes its readings from decodedTelemetry, not from the frame passed in, so it counts on the
// frame having been decoded before the tap is called.
void SendFrame(win::HWND, const TelemetryFrame&, std::uint64_t offset) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    FrameReport r{};
    r.receivedMs = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    r.offset = offset;
    r.packVoltage = decodedTelemetry.filteredVoltage;
    r.current = decodedTelemetry.filteredCurrent;
    r.chargeMode = decodedTelemetry.chargeMode;
    r.stateOfCharge = decodedTelemetry.stateOfCharge;
    r.temperature1 = decodedTelemetry.filteredTemperature1;
    r.temperature2 = decodedTelemetry.filteredTemperature2;
    // Write returns the end of the JSON, so its length is end minus the start of the buffer; no
    // terminating zero is sent.
    char* end = writer->Write(decodedTelemetry, scratch->data());
    if (!WriteFeed(feed, FeedKind::Frame, &r, sizeof r, scratch->data(),
                   static_cast<std::size_t>(end - scratch->data()))) {
        liveRun->Stop();
    }
}

void SendFigures(const LiveRun::Gaps& gaps) {
    FiguresReport f{};
    f.accepted = dwLockedOn;
    f.unlocked = dwUnLocked;
    f.overruns = liveRun != nullptr ? liveRun->Overruns() : 0;
    f.gaps = gaps.count;
    f.gapSeconds = gaps.seconds;
    f.sourceAway = gaps.open ? 1 : 0;
    if (!WriteFeed(feed, FeedKind::Figures, &f, sizeof f) && liveRun != nullptr) {
        liveRun->Stop();
    }
}

} // namespace

// Returns 1 for a bad source, a port that will not open or a log that cannot be created, each
// before the loop starts.
int RunPortWorker(const PortWorkerSettings& s, int feedFd) {
    auto fail = [&s](const std::string& why) {
        std::fprintf(stderr, "evtool publish: %s: %s\n", s.name.c_str(), why.c_str());
        return 1;
    };
    LiveSources sources;
    std::string error;
    std::shared_ptr<win::ByteSource> input = sources.Make(s.source, error);
    if (!input) {
        return fail(error);
    }
    ReceiveSession session(input);
    GetEVInfo(session.Window())->wSampleRate = 100;
    nSampleInterval = 1;
    nCurrentPage = IDM_LOG_STATS_PAGE;
    fShowCounters = 0;
    if (!session.Connect()) {
        const std::string why = LiveSources::WhyNotOpened(s.source);
        return fail("cannot open '" + s.source + "'" + (why.empty() ? "" : ": " + why));
    }
    if (!s.logPath.empty()) {
        struct stat st {};
        // Looked up before the command below runs, as that may create the file. The Yes is queued
        // only for a file that already holds data, so that no spare answer is left waiting for
        // some other box.
        const bool holdsData = ::stat(s.logPath.c_str(), &st) == 0 && st.st_size > 0;
        session.Host().fileAnswers.push_back({s.logPath});
        if (holdsData) {
            session.Host().messageBoxAnswers.push_back(win::IDYES);
        }
        // SendMessage returns after the command is handled, so the answers must be queued before
        // it and logPath can be tested right after.
        win::SendMessage(session.Window(), win::WM_COMMAND, IDM_NEW_LOG, 0);
        if (logPath[0] == '\0') {
            PrintMessageBoxes(session.Host(), "evtool publish: " + s.name,
                              {"Open New Data Log", "File Create Command"});
            return fail("cannot create '" + s.logPath + "'");
        }
    }
    DecodedJsonWriter json(AllDecodedFields());
    // Sized for the longest JSON the writer can give, so one buffer serves all frames.
    std::vector<char> buffer(json.MaxSize());
    feed = feedFd;
    writer = &json;
    scratch = &buffer;
    // The callback is handed over while run is still being built, so it goes through this pointer,
    // which is set before the loop can tick.
    LiveRun* running = nullptr;
    LiveRun run(session, std::nullopt, [&] { SendFigures(running->SourceGaps()); });
    running = &run;
    liveRun = &run;
    if (s.reconnect) {
        run.ReconnectOnLoss([&s, &run, &session](bool lost) {
            std::fprintf(stderr, "evtool publish: %s: %s\n", s.name.c_str(),
                         lost ? "the source is lost; reconnecting" : "the source is back");
            // Tells the publisher of the change at once instead of at the next tick.
            SendFigures(run.SourceGaps());
        });
    }
    acceptedFrameTap = SendFrame;
    const LiveRun::End end = run.Run();
    // Taken off before liveRun is cleared and before json and buffer go out of scope, as SendFrame
    // uses all three.
    acceptedFrameTap = nullptr;
    // Last counters, covering what came in after the final tick.
    SendFigures(run.SourceGaps());
    liveRun = nullptr;
    bool logWhole = true;
    if (!s.logPath.empty()) {
        // A logPath that is empty by now means the log was closed during the run, which makes the
        // status 1 even if the source ended normally.
        logWhole = logPath[0] != '\0';
        if (logWhole) {
            win::SendMessage(session.Window(), win::WM_COMMAND, IDM_CLOSE_LOG, 0);
        }
    }
    PrintMessageBoxes(session.Host(), "evtool publish: " + s.name,
                      {"Open New Data Log", "File Create Command"});
    return end == LiveRun::End::Lost || !logWhole ? 1 : 0;
}
