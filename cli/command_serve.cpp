// evtool serve: the live pages in a web browser, pushed as frames arrive.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/http_server.h"
#include "cli/live_run.h"
#include "cli/live_source.h"
#include "cli/receive_session.h"
#include "cli/web_pages.h"
#include "log/active_log_page.h"
#include "log/log_file.h"
#include "log/log_state.h"
#include "pages/page_dispatch.h"
#include "platform/messages.h"
#include "serial/lock_on.h"
#include "serial/receive_handler.h"
#include "telemetry/decoded_fields.h"
#include "telemetry/decoded_telemetry.h"

namespace {

constexpr char kHelp[] =
    "usage: evtool serve --port SOURCE [--http HOST:PORT] [--token-file FILE]\n"
    "                    [--record LOG.EV [--force]]\n"
    "\n"
    "Serves the monitor's live pages to a web browser: each page drawn from its\n"
    "draw list at the desktop's pixel positions, with links to the others (or\n"
    "the Display menu's letters), updated as frames arrive (Server-Sent\n"
    "Events), and the charge curves of the last 30 minutes. SOURCE is what\n"
    "EV --port COM1=SOURCE takes: a device path, tcp:HOST:PORT, sim[:OPTIONS],\n"
    "replay:FILE, replay-fast:FILE or log:FILE.EV[,speed=X].\n"
    "\n"
    "--http      the address to serve, 127.0.0.1:8080 unless given (port 0: a\n"
    "            free one). The URL is printed on stdout once it serves.\n"
    "--token-file  requests must carry the token in FILE's first line, as\n"
    "            ?token=T or 'Authorization: Bearer T'; an address other than\n"
    "            loopback is served only with it.\n"
    "--record    records the frames into LOG.EV through the monitor's own\n"
    "            recording path; the page then links to the log for download.\n"
    "            A LOG.EV that holds data is overwritten only with --force.\n"
    "\n"
    "  /                    the page (?page=ID or a letter; Overall Charging)\n"
    "  /api/frame           the last frame's decode line, as evtool decode writes it\n"
    "  /api/screen?page=ID  the page's draw list, as evtool render writes it\n"
    "  /api/status          frames, counters, the state of the source\n"
    "  /api/trends          the charge samples of the last 30 minutes\n"
    "  /events?page=ID      the stream of the page's updates\n"
    "  /log                 the log being recorded\n"
    "\n"
    "It serves until SIGINT or SIGTERM, after the source has ended too.\n"
    "Exit status: 0 stopped, 1 the source would not open or went away, the\n"
    "address cannot be served, the token or the log cannot be read or made,\n"
    "2 usage.\n";

// How often the pages are built again at most while frames pour in.
constexpr auto kPublishEvery = std::chrono::milliseconds(100);

// Builds what the browser shows from the program's records. Program thread.
class Publisher {
  public:
    using Clock = std::chrono::steady_clock;

    // start_ is the zero of the time scale for the charge samples: Publish stamps each one with
    // the seconds passed since this constructor ran.
    Publisher(WebSnapshot& snapshot, HttpServer& server, std::string source, win::HWND window)
        : snapshot_(snapshot), server_(server), source_(std::move(source)), window_(window),
          start_(Clock::now()) {}

    // Every frame is kept and counted, but the pages are built again only if the last build is at
    // least 100 ms old. With a build at 0 ms and frames at 40, 80 and 120 ms, the first two only
    // set pending_ and the third publishes, with the counter then three higher. A frame left
    // pending when the line goes quiet is put out by Flush.
    void Frame(const TelemetryFrame& frame, std::uint64_t offset) {
        frame_ = frame;
        offset_ = offset;
        ++frames_;
        pending_ = true;
        if (Clock::now() - published_ >= kPublishEvery) {
            Publish();
        }
    }
    // Also reads the recording's statistics again, as painting Active Log
    // Stats does: once a second, between runs of the receive handler.
    void Flush() {
        if (pending_) {
            // The list starts empty each time: drawing into the old one would add the new values
            // on top of the old, and when the statistics cannot be loaded the page shows its
            // labels alone.
            logStats_ = DrawList();
            if (LoadActiveLogStats(window_)) {
                DrawActiveLogValues(logStats_, logStatistics);
            }
            Publish();
        }
    }
    // Publishes at once, because after the run has ended no frame comes that would carry the new
    // state to the browsers.
    void SetState(std::string state) {
        state_ = std::move(state);
        Publish();
    }

    // Gathers the program's globals into one complete WebState and hands it over whole. Answer and
    // the event callback read only the snapshot, never these globals, so whatever a request needs
    // has to be put in here.
    void Publish() {
        WebState s;
        s.frames = frames_;
        s.lockedOn = dwLockedOn;
        s.unLocked = dwUnLocked;
        s.state = state_;
        s.source = source_;
        s.logPath = logPath;
        s.logName = logPath[0] != '\0' ? std::filesystem::path(logPath).filename().string() : "";
        // Until the first frame this is the bare text null, which Answer compares against to reply
        // 503 on /api/frame. A change to the text here has to be made there too.
        s.frameJson = frames_ > 0
                          ? "{\"offset\":" + std::to_string(offset_) +
                                ",\"decoded\":" + DecodedTelemetryJson(decodedTelemetry) + "}"
                          : "null";
        // All pages are built on every publication, whichever of them a browser has open, so that
        // a request or a stream can pick any of them out of the same state.
        for (const PageEntry& page : PageTable()) {
            WebScreen screen;
            screen.id = page.id;
            screen.key = PageMnemonic(page.id);
            screen.name = PageName(page.id);
            char title[128];
            std::snprintf(title, sizeof title, page.titleFormat, kEVCaption);
            screen.title = title;
            DrawList list;
            // This page joins fresh labels with the values Flush drew last. Publish itself does
            // not load the statistics, so a publication made straight from Frame shows those of
            // the last Flush.
            if (page.id == IDM_LOG_STATS_PAGE) {
                PaintActiveLogLabels(list);
                AddOps(screen, list);
                AddOps(screen, logStats_);
            } else {
                PaintPageLabels(list, page.id);
                // Before the first frame there is nothing decoded to show, so a page consists of
                // its labels only.
                if (frames_ > 0) {
                    DrawPageValues(list, page.id, decodedTelemetry, frame_);
                }
                AddOps(screen, list);
            }
            s.screens.push_back(std::move(screen));
        }
        // A sample is made only when a frame has come since the last publication. The first
        // Publish in RunServe and a mere change of state therefore add no point to the charge
        // curves.
        std::optional<ChargeSample> sample;
        if (pending_) {
            sample = MakeChargeSample(std::chrono::duration<double>(Clock::now() - start_).count(),
                                      decodedTelemetry);
        }
        // The snapshot has to be replaced before Notify below: the event callback reads it back,
        // and would otherwise send the previous state to the streams.
        snapshot_.Publish(std::move(s), sample);
        pending_ = false;
        published_ = Clock::now();
        server_.Notify();
    }

  private:
    // Appends, so Active Log Stats can call it twice for one screen. The text is copied into each
    // operation because the lists that Publish draws into are gone before the screen is used.
    static void AddOps(WebScreen& screen, const DrawList& list) {
        for (const DrawList::Op& op : list.Ops()) {
            win::DrawOp d;
            d.kind = op.isLine ? win::DrawOp::Kind::Line : win::DrawOp::Kind::Text;
            d.x = op.x;
            d.y = op.y;
            d.x2 = op.x2;
            d.y2 = op.y2;
            d.font = op.font;
            d.text = std::string(list.TextOf(op));
            screen.ops.push_back(std::move(d));
        }
    }
    WebSnapshot& snapshot_;
    HttpServer& server_;
    std::string source_;
    win::HWND window_;
    DrawList logStats_; // the values of Active Log Stats, read once a second
    Clock::time_point start_;
    Clock::time_point published_{};
    TelemetryFrame frame_{};
    std::uint64_t offset_ = 0;
    std::uint64_t frames_ = 0;
    bool pending_ = false;
    std::string state_ = "live";
};

// The tap has no context of its own.
Publisher* publisher = nullptr;

// Needs publisher to be set whenever the tap is. RunServe sets the pointer before it installs the
// tap, and clears it only after the tap has been removed.
void OnAccepted(win::HWND, const TelemetryFrame& frame, std::uint64_t offset) {
    publisher->Frame(frame, offset);
}

// Compares without telling, by its time, how much of a guess was right.
bool SameToken(const std::string& given, const std::string& token) {
    // A difference in length already decides the result, yet the loop still runs over the whole
    // token. For the token abc and the guess ab, differ starts at 1 and the missing third byte
    // counts as 0, so nothing is read past the guess's end. For a longer guess only the first
    // three bytes are compared, and the length alone makes it fail.
    unsigned char differ = given.size() == token.size() ? 0 : 1;
    for (std::size_t i = 0; i < token.size(); ++i) {
        differ |= static_cast<unsigned char>(token[i] ^ (i < given.size() ? given[i] : 0));
    }
    return differ == 0;
}

HttpResponse Json(int status, std::string body) {
    return MakeResponse(status, std::move(body) + "\n", "application/json");
}

// Checks the token first, then settles the page, then goes through the paths. The state is fetched
// once, so the page, its error text and the frame in one answer come from the same publication.
HttpResponse Answer(const HttpRequest& request, const WebSnapshot& snapshot,
                    const std::string& token) {
    std::string tokenQuery;
    if (!token.empty()) {
        // The header is looked up by its lower-case name and wins over ?token= when it starts with
        // "Bearer ", whose seven characters are cut off. With any other scheme the query parameter
        // is used.
        const auto auth = request.headers.find("authorization");
        const std::string bearer =
            auth != request.headers.end() && auth->second.rfind("Bearer ", 0) == 0
                ? auth->second.substr(7)
                : request.Param("token");
        if (!SameToken(bearer, token)) {
            return MakeResponse(403, "a token is needed (?token=...)\n");
        }
        tokenQuery = "&token=" + request.Param("token");
    }
    const WebState state = snapshot.State();
    const std::string pageKey = request.Param("page");
    const WebScreen* screen = FindScreen(state, pageKey.empty() ? "105" : pageKey);
    // Only / has a default page. The screen and the stream need page= spelled out, so leaving it
    // out there ends in the 400 below.
    if (request.path == "/api/screen" || request.path == "/events") {
        screen = pageKey.empty() ? nullptr : screen;
    }
    const bool wantsPage =
        request.path == "/" || request.path == "/api/screen" || request.path == "/events";
    // Past this check screen is not null for the three paths that dereference it. A new path that
    // uses screen has to be added to wantsPage as well.
    if (wantsPage && screen == nullptr) {
        std::string ids;
        for (const WebScreen& s : state.screens) {
            ids += (ids.empty() ? "" : ", ") + std::to_string(s.id) + " or " + s.key;
        }
        return Json(request.path == "/" ? 404 : 400,
                    "{\"error\":\"page= takes a page: " + ids + "\"}");
    }
    if (request.path == "/") {
        return MakeResponse(200, PageHtml(state, *screen, snapshot.Trends(), tokenQuery),
                            "text/html; charset=utf-8");
    }
    if (request.path == "/api/screen") {
        return Json(200, ScreenJson(*screen));
    }
    if (request.path == "/api/frame") {
        if (state.frameJson == "null") {
            return Json(503, "{\"error\":\"no frame has arrived yet\"}");
        }
        return Json(200, state.frameJson);
    }
    if (request.path == "/api/status") {
        return Json(200, StatusJson(state));
    }
    if (request.path == "/api/trends") {
        return Json(200, TrendsJson(snapshot.Trends()));
    }
    if (request.path == "/events") {
        HttpResponse r;
        // The stream is keyed by the page's number even if it was asked for by letter, and the
        // callback in RunServe finds the screen again by that key. The body is a first event with
        // the present state, so the browser need not wait for the next frame. It carries no charge
        // sample, retry: 2000 asks the browser to reconnect after two seconds, and the empty line
        // ends the event.
        r.stream = true;
        r.streamKey = std::to_string(screen->id);
        r.body = "retry: 2000\ndata: " + EventJson(state, *screen, std::nullopt) + "\n\n";
        return r;
    }
    if (request.path == "/log") {
        if (state.logPath.empty()) {
            return MakeResponse(404, "no log is being recorded\n");
        }
        // The body stays empty and file names the log instead. The browser is offered only the
        // file's last path component as its name, not the directory.
        HttpResponse r = MakeResponse(200, "", "application/octet-stream");
        r.file = state.logPath;
        r.headers.push_back(
            {"Content-Disposition", "attachment; filename=\"" + state.logName + "\""});
        return r;
    }
    return MakeResponse(404, "not found\n");
}

// The first line of the token file, without blanks at its ends.
bool ReadToken(const std::string& path, std::string& token, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the token file '" + path + "'";
        return false;
    }
    std::getline(in, token);
    const std::size_t begin = token.find_first_not_of(" \t\r");
    const std::size_t end = token.find_last_not_of(" \t\r");
    // A line of blanks only gives npos for begin, and substr would throw on that, hence the test.
    // Otherwise two blanks, abc and a carriage return give begin 2 and end 4, so three characters
    // are kept.
    token = begin == std::string::npos ? "" : token.substr(begin, end - begin + 1);
    // An empty token must not get through, because Answer takes an empty one to mean that no token
    // is asked for.
    if (token.empty()) {
        error = "the token file '" + path + "' holds no token on its first line";
        return false;
    }
    return true;
}

} // namespace

int RunServe(const Args& args) {
    if (WantsHelp(args)) {
        return PrintOut("serve", kHelp) ? 0 : kStatusFailed;
    }
    ServeOptions o;
    std::string message;
    if (ParseServeOptions(args, o, message) != 0) {
        return UsageError("serve", message);
    }
    std::string token;
    if (!o.tokenFile.empty() && !ReadToken(o.tokenFile, token, message)) {
        std::fprintf(stderr, "evtool serve: %s\n", message.c_str());
        return kStatusFailed;
    }
    // Looked at before the source or the log is opened, so a refusal leaves the file as it was. A
    // file that does not exist or is empty needs no --force.
    if (!o.record.empty() && !o.force) {
        struct stat st {};
        if (::stat(o.record.c_str(), &st) == 0 && st.st_size > 0) {
            std::fprintf(stderr, "evtool serve: %s holds data; --force overwrites it\n",
                         o.record.c_str());
            return kStatusFailed;
        }
    }
    LiveSources sources;
    std::string error;
    std::shared_ptr<win::ByteSource> source = sources.Make(o.port, error);
    if (!source) {
        return UsageError("serve", "--port: " + error);
    }
    ReceiveSession session(source);
    nCurrentPage = IDM_LOG_STATS_PAGE; // the window itself is not shown: it draws nothing
    fShowCounters = 0;
    if (!o.record.empty()) {
        // The path is queued first, as the answer to the file question that the New Log command
        // asks. Whether the log was made is then read from logPath. This comes before Connect, so
        // the recording is in place when the first frame arrives.
        session.Host().fileAnswers.push_back({o.record});
        win::SendMessage(session.Window(), win::WM_COMMAND, IDM_NEW_LOG, 0);
        if (logPath[0] == '\0') {
            PrintMessageBoxes(session.Host(), "evtool serve", {"Open New Data Log"});
            std::fprintf(stderr, "evtool serve: cannot record into '%s'\n", o.record.c_str());
            return kStatusFailed;
        }
    }
    if (!session.Connect()) {
        PrintMessageBoxes(session.Host(), "evtool serve", {"Open New Data Log"});
        const std::string why = LiveSources::WhyNotOpened(o.port);
        std::fprintf(stderr, "evtool serve: cannot open '%s'%s%s\n", o.port.c_str(),
                     why.empty() ? "" : ": ", why.c_str());
        return kStatusFailed;
    }
    HttpServer server;
    if (!server.Listen(o.host, o.httpPort, error)) {
        std::fprintf(stderr, "evtool serve: cannot serve %s:%u: %s\n", o.host.c_str(),
                     static_cast<unsigned>(o.httpPort), error.c_str());
        return kStatusFailed;
    }
    WebSnapshot snapshot;
    Publisher pages(snapshot, server, o.port, session.Window());
    publisher = &pages;
    // Publishes once before the server starts, so the first request finds the pages with their
    // labels. Without it the snapshot would hold no screens to look up.
    pages.Publish();
    // Both callbacks hold snapshot and token by reference, so these have to live until
    // server.Stop(). The second one writes the event for a stream's page, with the latest charge
    // sample, and returns an empty string when the key matches no screen.
    server.Start([&](const HttpRequest& r) { return Answer(r, snapshot, token); },
                 [&](const std::string& key) {
                     const WebState state = snapshot.State();
                     const WebScreen* screen = FindScreen(state, key);
                     return screen == nullptr
                                ? std::string()
                                : "data: " + EventJson(state, *screen, snapshot.Latest()) + "\n\n";
                 });
    const std::string host = o.host.find(':') != std::string::npos ? "[" + o.host + "]" : o.host;
    if (!PrintOut("serve", "http://" + host + ":" + std::to_string(server.Port()) + "/\n")) {
        return kStatusFailed;
    }
    std::fflush(stdout);

    LiveRun::End end;
    {
        // The tap passes on frames as they are accepted, and the run's callback flushes what the
        // 100 ms limit held back. The tap is removed before the run is destroyed.
        LiveRun run(session, std::nullopt, [] { publisher->Flush(); });
        acceptedFrameTap = OnAccepted;
        end = run.Run();
        acceptedFrameTap = nullptr;
    }
    if (end == LiveRun::End::SourceEnded || end == LiveRun::End::Lost) {
        pages.SetState(end == LiveRun::End::Lost ? "lost" : "ended");
        // The last page stays served until the user stops the server.
        std::mutex mutex;
        std::condition_variable woken;
        bool signalled = false;
        // The order of these locals matters: signals is declared after the mutex, the condition
        // and the flag its callback uses, so it is destroyed before them. The lock goes first of
        // all, so a callback still waiting for the mutex can finish.
        StopRequests signals(
            [&] {
                std::lock_guard lock(mutex);
                signalled = true;
                woken.notify_all();
            },
            std::chrono::milliseconds(0));
        std::unique_lock lock(mutex);
        // The condition is tested before sleeping too, so a signal that came before the wait is
        // not missed.
        woken.wait(lock, [&] { return signalled && signals.Signal() != 0; });
    }
    server.Stop();
    publisher = nullptr;
    if (logPath[0] != '\0') {
        win::SendMessage(session.Window(), win::WM_COMMAND, IDM_CLOSE_LOG, 0);
    }
    PrintMessageBoxes(session.Host(), "evtool serve", {"Open New Data Log"});
    // A source that simply ended, or a stop by the user, counts as success; only a lost source
    // gives the failure status.
    return end == LiveRun::End::Lost ? kStatusFailed : 0;
}
