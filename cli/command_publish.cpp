// evtool publish: every accepted frame of one or more chargers to an MQTT
// broker, with a retained status (its Last Will saying offline) and charge
// mode per charger, a spool on disk while the broker is away, and sequence
// numbers that go on across restarts.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/broker_session.h"
#include "cli/charger_metrics.h"
#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/port_feed.h"
#include "cli/port_worker.h"
#include "cli/spool_store.h"
#include "cli/stop_requests.h"
#include "telemetry/charge_mode.h"
#include "telemetry/json_text.h"

namespace {

// Forks one worker process per charger and moves what the workers write into pipes on to MQTT,
// with one broker session per charger. A frame report gets the next sequence number, becomes JSON
// and is handed to the session's spool; a figures report only replaces the counters that the
// status and the metrics are built from. One poll loop reads all the pipes, and a tick drives
// connection upkeep, status messages and metrics. The order at start matters: sequence files are
// opened first, workers are forked before any thread exists, and only then come the broker
// sessions and the metrics server. At the end the workers are stopped and drained before the
// sessions are finished and the summary is printed.
constexpr char kHelp[] =
    "usage: evtool publish --port [NAME=]SOURCE ... --broker mqtt://HOST[:PORT]\n"
    "                      [--topic PREFIX] [--qos 0|1] [--out DIR [--force]]\n"
    "                      [--spool DIR] [--spool-limit BYTES] [--client-id ID]\n"
    "                      [--tls-ca FILE [--tls-cert FILE --tls-key FILE]]\n"
    "                      [--user NAME [--password-file FILE]] [--reconnect]\n"
    "                      [--metrics [ADDRESS:]PORT] [--duration S]\n"
    "\n"
    "Follows each SOURCE (as record --port takes it) through the monitor's own\n"
    "receive path and publishes every accepted frame to the broker, one process\n"
    "for all the chargers of a gateway (each port is read by a worker process\n"
    "of its own, which ends with the publisher):\n"
    "  PREFIX/NAME/frame   {\"charger\",\"seq\",\"time\",\"offset\",\"decoded\":{...}}\n"
    "  PREFIX/NAME/status  retained: {\"state\":\"online\", counters, frames/s} every\n"
    "                      10 s; \"offline\" when the publisher ends, and as its\n"
    "                      Last Will when it dies or loses the broker\n"
    "  PREFIX/NAME/mode    retained: the charge mode, at each change\n"
    "PREFIX is 'ev' unless given; NAME defaults to the device's name, HOST_PORT\n"
    "for tcp:, the file's name for a replay, 'sim'. \"seq\" counts each charger's\n"
    "frames from 1 and goes on across restarts: a consumer drops duplicates by\n"
    "(charger, seq). \"time\" is the receive time, UTC to the millisecond.\n"
    "\n"
    "QoS 1 unless --qos 0. While the broker cannot be reached, messages are kept\n"
    "in the spool (DIR, default $XDG_STATE_HOME/evtool/spool; at most BYTES,\n"
    "default 1G, shared by the chargers; past it the oldest are dropped with a\n"
    "warning and counted) and sent in order once it is back, also by the next\n"
    "run with the same --client-id (default evtool-HOSTNAME) and spool.\n"
    "--out DIR records DIR/NAME.EV for each charger as record --port does.\n"
    "--tls-ca (or mqtts://, port 8883) connects over TLS; --tls-cert and\n"
    "--tls-key give a client certificate. The password is read from\n"
    "--password-file or the environment variable EVTOOL_MQTT_PASSWORD, never\n"
    "from the command line. --reconnect reopens a lost source (1 s doubling to\n"
    "30 s). --metrics serves the Prometheus text format on /metrics.\n"
    "Runs until SIGINT or SIGTERM, --duration S, or every source has ended.\n"
    "stdout gets a summary line at the end.\n"
    "Exit status: 0 stopped or the sources ended, 1 a source would not open or\n"
    "was lost, a log failed, the broker refused the user or password, 2 usage.\n";

// What a spooled message takes on disk, for turning the byte bound into a
// number of messages: the frame's JSON (about 2.3 KB) in a file of its own,
// one 4 KiB block.
constexpr std::uint64_t kSpoolBytesPerMessage = 4096;
// MQTT numbers each unacknowledged message with 16 bits.
constexpr std::uint64_t kMostSpooledPerCharger = 65535;
// Compared only on a tick of the main loop, so a status goes out at the first tick at or after 10
// s, not exactly on the interval.
constexpr auto kStatusInterval = std::chrono::seconds(10);

using Clock = std::chrono::steady_clock;

// Splits Unix milliseconds into whole seconds for gmtime_r and a remainder printed as three
// digits: 1500 gives 1970-01-01T00:00:01.500Z. gmtime_r fills the caller's own tm, so no static
// buffer is shared between threads.
std::string UtcTime(std::int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms % 1000));
    return text;
}

// Wall-clock time for the payloads. Intervals and deadlines use the steady Clock instead, so that
// setting the system time does not disturb them.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// All the publisher keeps for one port: the worker process and its pipe, the broker session with
// its numbering, and what was last said or sent. RunPublish holds each one by unique_ptr, so the
// raw pointers and references taken during the loop stay valid when the vector grows.
struct Charger {
    PublishPort port;
    // Stays -1 until the fork succeeds. kill() with -1 would signal every process the user may
    // signal, so cleanup after a partial start must test for pid > 0 first.
    pid_t pid = -1;
    // The read end of the worker's pipe, non-blocking; -1 again once EndWorker has closed it.
    int fd = -1;
    bool ended = false;
    int exitStatus = 0;
    FeedReader reader;
    BrokerSession broker;
    SequenceFile sequence;
    // The connection state seen at the last tick; comparing it with the present one finds the
    // moments of connecting and of losing the broker.
    bool wasConnected = false;
    // True from the warning about an unreachable broker until the next connection, so that an
    // outage is reported once and only a reported outage is followed by a "connected" line.
    bool failureSaid = false;
    std::uint64_t droppedSaid = 0;
    // Empty until the first frame, so the first frame of each run publishes its mode even if that
    // is the mode the previous run ended with.
    std::optional<std::uint16_t> mode;
    // The worker's latest counters, replaced whole by each figures report. They stay after the
    // worker has ended, for the last status and the summary.
    FiguresReport figures{};
    ChargerFigures metrics;
    std::uint64_t published = 0;
    // The default value means that no status has been sent yet, and then there is no interval to
    // work out a frame rate from.
    Clock::time_point lastStatus{};
    std::uint64_t acceptedAtLastStatus = 0;
    double framesPerSecond = 0;
};

// With the prefix ev, a charger named bay1 and the leaf frame this gives ev/bay1/frame.
std::string Topic(const PublishOptions& o, const Charger& c, const char* leaf) {
    return o.topic + "/" + c.port.name + "/" + leaf;
}

// Builds the JSON in two parts: the name, state and time go into a growing string, the counters
// into a fixed buffer that starts with a comma and ends with the closing brace. The name has no
// fixed length and needs JSON escaping, so it must stay out of the buffer.
std::string StatusPayload(const Charger& c, const char* state) {
    char numbers[512];
    std::snprintf(numbers, sizeof numbers,
                  ",\"accepted\":%llu,\"unlocked\":%llu,\"overruns\":%llu,\"framesPerSecond\":%.2f,"
                  "\"gaps\":%u,\"gapSeconds\":%.3f,\"sourceUp\":%s,\"lastSeq\":%llu,"
                  "\"spooled\":%llu,\"dropped\":%llu}",
                  static_cast<unsigned long long>(c.figures.accepted),
                  static_cast<unsigned long long>(c.figures.unlocked),
                  static_cast<unsigned long long>(c.figures.overruns), c.framesPerSecond,
                  c.figures.gaps, c.figures.gapSeconds,
                  c.figures.sourceAway != 0 || c.ended ? "false" : "true",
                  static_cast<unsigned long long>(c.sequence.Last()),
                  static_cast<unsigned long long>(c.broker.Spooled()),
                  static_cast<unsigned long long>(c.broker.Dropped()));
    std::string text = "{\"charger\":";
    AppendJsonString(c.port.name, text);
    text += ",\"state\":\"";
    text += state;
    text += "\",\"time\":\"" + UtcTime(NowMs()) + "\"";
    return text + numbers;
}

// Handed to the broker session when it is created, long before it may be sent, so it carries no
// time and no counters: they would be out of date by then.
std::string WillPayload(const std::string& name) {
    std::string text = "{\"charger\":";
    AppendJsonString(name, text);
    return text + ",\"state\":\"offline\"}";
}

// Works out the frame rate since the previous status, whichever event caused that one, then sends
// the status as a retained message. If the accepted count went from 300 to 400 in 10 s, the rate
// is 10.00. The first status of a run reports 0, and a zero interval keeps the previous rate
// instead of dividing by it.
void PublishStatus(const PublishOptions& o, Charger& c, const char* state) {
    const auto now = Clock::now();
    if (c.lastStatus != Clock::time_point{}) {
        const double interval = std::chrono::duration<double>(now - c.lastStatus).count();
        if (interval > 0) {
            c.framesPerSecond =
                static_cast<double>(c.figures.accepted - c.acceptedAtLastStatus) / interval;
        }
    }
    c.lastStatus = now;
    c.acceptedAtLastStatus = c.figures.accepted;
    c.broker.Publish(Topic(o, c, "status"), StatusPayload(c, state), true);
}

// Turns one frame report into a numbered message, and into a mode message too when the charge mode
// differs from the last one seen. The body is a FrameReport followed directly by the decoded JSON;
// a body too short for the report is dropped before a sequence number is spent on it.
void TakeFrame(const PublishOptions& o, Charger& c, const FeedReader::Message& m) {
    if (m.body.size() < sizeof(FrameReport)) {
        return;
    }
    FrameReport r;
    // Copied out and not cast, because the bytes in the message need not be aligned for a
    // FrameReport. The worker is a fork of this same program, so both sides agree on the layout.
    std::memcpy(&r, m.body.data(), sizeof r);
    const std::string_view decoded(m.body.data() + sizeof r, m.body.size() - sizeof r);
    // Taken once and used for both messages, so a mode message carries the seq and time of the
    // frame that brought the change.
    const std::uint64_t seq = c.sequence.Take();
    const std::string time = UtcTime(r.receivedMs);
    std::string head = "{\"charger\":";
    AppendJsonString(c.port.name, head);
    head += ",\"seq\":" + std::to_string(seq) + ",\"time\":\"" + time + "\"";
    std::string payload = head + ",\"offset\":" + std::to_string(r.offset) + ",\"decoded\":";
    // The decoded part is already JSON text and goes in as it stands, unescaped; quoting it would
    // turn the object into a string.
    payload.append(decoded);
    payload += '}';
    {
        // The number is saved once its message is in the spool, not before:
        // a kill in between finds it there, or finds nothing of it.
        SpoolHandOver handOver(seq, [&c] { c.sequence.Save(); });
        c.broker.Publish(Topic(o, c, "frame"), payload, false);
    }
    ++c.published;
    // Modes are compared by code, not by name, so two codes that share a name still count as a
    // change.
    if (!c.mode || *c.mode != r.chargeMode) {
        c.mode = r.chargeMode;
        std::string name = ChargeModeName(r.chargeMode);
        // The name table may pad its names with spaces; both ends are trimmed so that consumers
        // get the bare name.
        while (!name.empty() && name.back() == ' ') {
            name.pop_back();
        }
        while (!name.empty() && name.front() == ' ') {
            name.erase(0, 1);
        }
        std::string modeText = head + ",\"mode\":" + std::to_string(r.chargeMode) + ",\"name\":";
        AppendJsonString(name, modeText);
        c.broker.Publish(Topic(o, c, "mode"), modeText + "}", true);
    }
    // Milliseconds become seconds with a fraction, 1500 to 1.5. These values wait in the Charger
    // until the next tick, when UpdateMetrics puts them on the board.
    c.metrics.lastFrameTime = static_cast<double>(r.receivedMs) / 1000.0;
    c.metrics.chargeMode = r.chargeMode;
    c.metrics.packVoltage = r.packVoltage;
    c.metrics.current = r.current;
    c.metrics.temperature1 = r.temperature1;
    c.metrics.temperature2 = r.temperature2;
    c.metrics.stateOfCharge = r.stateOfCharge;
}

// A body too short for the report leaves the previous figures standing, so the counters are never
// half overwritten.
void TakeFigures(Charger& c, const FeedReader::Message& m) {
    if (m.body.size() >= sizeof(FiguresReport)) {
        std::memcpy(&c.figures, m.body.data(), sizeof c.figures);
    }
}

// Reads what the worker has written; true once its pipe has ended.
bool ReadWorker(const PublishOptions& o, Charger& c) {
    char buffer[65536];
    // Reads until the non-blocking pipe is empty. One read may bring several messages, so Next is
    // called until it has no more. EAGAIN means the worker is merely quiet and gives false; end of
    // file, or any other error, gives true, and the caller must then call EndWorker.
    for (;;) {
        const ssize_t n = ::read(c.fd, buffer, sizeof buffer);
        if (n > 0) {
            c.reader.Append(buffer, static_cast<std::size_t>(n));
            while (auto m = c.reader.Next()) {
                if (m->kind == FeedKind::Frame) {
                    TakeFrame(o, c, *m);
                } else if (m->kind == FeedKind::Figures) {
                    TakeFigures(c, *m);
                }
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n == 0 || (n < 0 && errno != EAGAIN);
    }
}

// Call it once per charger, after ReadWorker has returned true. It waits for the process without a
// time limit, which is short because the pipe normally ends as the worker exits. The -1 in fd and
// the ended flag keep the charger out of later polls.
void EndWorker(const PublishOptions& o, Charger& c) {
    ::close(c.fd);
    c.fd = -1;
    int raw = 0;
    while (::waitpid(c.pid, &raw, 0) < 0 && errno == EINTR) {
    }
    // A worker ended by a signal has no exit code of its own and counts as failed, which later
    // makes the whole command's status a failure.
    c.exitStatus = WIFEXITED(raw) ? WEXITSTATUS(raw) : kStatusFailed;
    // Set before the status is built, because StatusPayload reads it to report sourceUp as false.
    c.ended = true;
    PublishStatus(o, c, "offline");
}

void UpdateMetrics(MetricsBoard& board, Charger& c) {
    ChargerFigures& f = c.metrics;
    f.accepted = c.figures.accepted;
    f.unlocked = c.figures.unlocked;
    f.overruns = c.figures.overruns;
    // Counts only gaps that are over. While the source is away the current gap is already in gaps,
    // so it is taken off: 3 gaps with the source away make 2 reconnects. The subtraction relies on
    // gaps being at least 1 whenever sourceAway is set.
    f.reconnects = c.figures.gaps - (c.figures.sourceAway != 0 ? 1 : 0);
    f.gapSeconds = c.figures.gapSeconds;
    f.sourceUp = c.figures.sourceAway == 0 && !c.ended;
    f.spooled = c.broker.Spooled();
    f.spoolDropped = c.broker.Dropped();
    board.Set(c.port.name, f);
}

// Says the first refusal of the broker (user, password, client id) once.
bool AnyRefused(const std::vector<std::unique_ptr<Charger>>& chargers,
                const std::string& brokerName, bool& said) {
    // Stops at the first refusing charger. The flag belongs to the caller and is shared by its
    // calls, so the check can run on each round and again after the loop with a single line
    // printed.
    for (const auto& c : chargers) {
        if (c->broker.Refused()) {
            if (!said) {
                std::fprintf(stderr, "evtool publish: %s: %s at %s\n", c->port.name.c_str(),
                             c->broker.LastFailure().c_str(), brokerName.c_str());
                said = true;
            }
            return true;
        }
    }
    return false;
}

std::string DefaultSpoolDir() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // Only an absolute path is taken from XDG_STATE_HOME, as the XDG rules ask; a relative one is
    // ignored and the folder under HOME is used. Without HOME either, the spool lies under the
    // current directory.
    if (state != nullptr && state[0] == '/') {
        return std::string(state) + "/evtool/spool";
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr && home[0] != '\0' ? home : ".") +
           "/.local/state/evtool/spool";
}

std::string DefaultClientId() {
    // Zero-filled and passed one byte short, so the text ends in a zero even if gethostname cuts a
    // long name without ending it.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') {
        return "evtool";
    }
    std::string id = "evtool-";
    for (const char* p = host; *p != '\0'; ++p) {
        const char c = *p;
        // The id becomes part of the sequence file's name, so a character such as a slash must not
        // get through. A host called "gw 1" gives evtool-gw_1.
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        id += plain ? c : '_';
    }
    return id;
}

// The password from --password-file (its first line) or the environment.
bool ReadPassword(const PublishOptions& o, std::string& password, std::string& error) {
    // The file wins over the environment variable. With neither, the password stays empty and this
    // still succeeds, since a broker may ask for none.
    if (!o.passwordFile.empty()) {
        std::ifstream in(o.passwordFile);
        if (!in) {
            error = "cannot read '" + o.passwordFile + "': " + std::strerror(errno);
            return false;
        }
        std::getline(in, password);
        // getline leaves the carriage return of a file with Windows line ends, and the broker
        // would take it as part of the password.
        if (!password.empty() && password.back() == '\r') {
            password.pop_back();
        }
        return true;
    }
    if (const char* env = std::getenv("EVTOOL_MQTT_PASSWORD")) {
        password = env;
    }
    return true;
}

bool ReadableFile(const std::string& path, const char* option, std::string& error) {
    // An empty path means the option was not given, and passes.
    if (!path.empty() && ::access(path.c_str(), R_OK) != 0) {
        error = std::string(option) + ": cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

// Starts the worker of each charger; false (workers already started are
// ended) when a pipe or a process cannot be had.
bool StartWorkers(std::vector<std::unique_ptr<Charger>>& chargers, const PublishOptions& o,
                  const std::vector<std::string>& logs, std::string& error) {
    // Taken before the first fork, for each child to compare with its own parent.
    const pid_t parent = ::getpid();
    for (std::size_t i = 0; i < chargers.size(); ++i) {
        Charger& c = *chargers[i];
        int fds[2];
        if (::pipe(fds) != 0) {
            error = std::string("cannot make a pipe: ") + std::strerror(errno);
            return false;
        }
        // Empties the stdio buffers first; otherwise the child would inherit pending text and
        // print it a second time.
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid < 0) {
            error = std::string("cannot start a worker: ") + std::strerror(errno);
            ::close(fds[0]);
            ::close(fds[1]);
            return false;
        }
        if (pid == 0) {
            // The worker ends with the publisher, however the publisher ends.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // A publisher gone fails the worker's next write instead of killing
            // it, so that its log is still closed whole.
            ::signal(SIGPIPE, SIG_IGN);
            // The death signal covers only a parent that dies after prctl. If the publisher died
            // between fork and prctl, the child has another parent by now and leaves at once.
            if (::getppid() != parent) {
                ::_exit(kStatusFailed);
            }
            ::close(fds[0]);
            // The child inherits the read ends of all workers started before it. Left open, they
            // would keep those pipes readable after the publisher is gone, and the earlier
            // workers' writes would not fail as intended.
            for (std::size_t j = 0; j < i; ++j) {
                ::close(chargers[j]->fd);
            }
            ::close(0);
            PortWorkerSettings s;
            s.name = c.port.name;
            s.source = c.port.source;
            s.logPath = logs[i];
            s.force = o.force;
            s.reconnect = o.reconnect;
            const int status = RunPortWorker(s, fds[1]);
            // _exit does not flush stdio, so it is done by hand. _exit is used so that the child
            // never runs the publisher's own exit handlers or returns into its code.
            std::fflush(nullptr);
            ::_exit(status);
        }
        ::close(fds[1]);
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        c.pid = pid;
        c.fd = fds[0];
    }
    return true;
}

} // namespace

// Checks all that can be checked before the first fork, so that a bad option, unreadable file or
// unusable folder is refused with no process to clean up. From StartWorkers on, leaving early also
// means dealing with running workers.
int RunPublish(const Args& args) {
    if (WantsHelp(args)) {
        return PrintOut("publish", kHelp) ? 0 : kStatusFailed;
    }
    PublishOptions o;
    std::string message;
    if (ParsePublishOptions(args, o, message) != 0) {
        return UsageError("publish", message);
    }
    auto refuse = [](const std::string& why) {
        std::fprintf(stderr, "evtool publish: %s\n", why.c_str());
        return kStatusFailed;
    };
    std::string error;
    std::string password;
    if (!ReadPassword(o, password, error) || !ReadableFile(o.tlsCa, "--tls-ca", error) ||
        !ReadableFile(o.tlsCert, "--tls-cert", error) ||
        !ReadableFile(o.tlsKey, "--tls-key", error)) {
        return refuse(error);
    }
    const std::string clientId = o.clientId.empty() ? DefaultClientId() : o.clientId;
    const std::string spoolDir = o.spoolDir.empty() ? DefaultSpoolDir() : o.spoolDir;
    std::error_code ec;
    std::filesystem::create_directories(spoolDir, ec);
    if (ec || ::access(spoolDir.c_str(), W_OK | X_OK) != 0) {
        return refuse("cannot use the spool '" + spoolDir +
                      "': " + (ec ? ec.message() : std::string(std::strerror(errno))));
    }
    // One entry per port in the same order; an empty path tells the worker not to record.
    std::vector<std::string> logs(o.ports.size());
    if (!o.outDir.empty()) {
        struct stat st {};
        if (::stat(o.outDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            return refuse("--out: '" + o.outDir + "' is not a directory");
        }
        for (std::size_t i = 0; i < o.ports.size(); ++i) {
            const std::string path =
                std::filesystem::absolute(o.outDir + "/" + o.ports[i].name + ".EV", ec)
                    .lexically_normal()
                    .string();
            const bool exists = ::stat(path.c_str(), &st) == 0;
            if (exists && !S_ISREG(st.st_mode)) {
                return refuse("'" + path + "' is not a regular file");
            }
            // An existing but empty file is accepted without --force, since there is nothing in it
            // to lose.
            if (exists && st.st_size > 0 && !o.force) {
                return refuse(path + " holds data; --force overwrites it");
            }
            logs[i] = path;
        }
    }
    std::vector<std::unique_ptr<Charger>> chargers;
    for (const PublishPort& p : o.ports) {
        auto c = std::make_unique<Charger>();
        c->port = p;
        c->metrics.sourceUp = true;
        // The file is named after client id and charger, such as evtool-gw1-bay1.seq, so the
        // numbering goes on only while both stay the same.
        if (!c->sequence.Open(spoolDir + "/" + clientId + "-" + p.name + ".seq", error)) {
            return refuse(error);
        }
        chargers.push_back(std::move(c));
    }
    // A broker or a consumer gone fails a write; it never ends the process.
    ::signal(SIGPIPE, SIG_IGN);
    // The workers start before any thread does: a fork copies only the caller.
    if (!StartWorkers(chargers, o, logs, error)) {
        for (auto& c : chargers) {
            // Chargers after the one that failed still have pid -1 and are passed over.
            if (c->pid > 0) {
                ::kill(c->pid, SIGTERM);
                ::waitpid(c->pid, nullptr, 0);
            }
        }
        return refuse(error);
    }
    // Shares the byte limit equally and turns it into messages. With 104857600 bytes and 4
    // chargers each gets 26214400 / 4096 = 6400. The floor of 16 holds even where the limit would
    // give fewer, and the upper bound keeps the number within MQTT's message ids: 1073741824 bytes
    // for 4 chargers would give 65536 and is cut to 65535.
    const std::uint64_t perCharger = std::min(
        kMostSpooledPerCharger,
        std::max<std::uint64_t>(16, o.spoolLimit / chargers.size() / kSpoolBytesPerMessage));
    const std::string uri =
        std::string(o.tls ? "ssl://" : "tcp://") +
        (o.brokerHost.find(':') != std::string::npos && o.brokerHost.front() != '['
             ? "[" + o.brokerHost + "]"
             : o.brokerHost) +
        ":" + std::to_string(o.brokerPort);
    const std::string brokerName = o.brokerHost + ":" + std::to_string(o.brokerPort);
    for (auto& c : chargers) {
        BrokerSession::Settings s;
        s.uri = uri;
        // Each session needs an id of its own, because an MQTT broker drops the older connection
        // when a second one arrives with the same client id.
        s.clientId = clientId + "-" + c->port.name;
        s.spoolDir = spoolDir;
        s.maxSpooled = static_cast<int>(perCharger);
        s.qos = o.qos;
        s.willTopic = Topic(o, *c, "status");
        s.willPayload = WillPayload(c->port.name);
        s.user = o.user;
        s.password = password;
        s.tls = o.tls;
        s.tlsCa = o.tlsCa;
        s.tlsCert = o.tlsCert;
        s.tlsKey = o.tlsKey;
        if (!c->broker.Create(s, error)) {
            for (auto& w : chargers) {
                ::kill(w->pid, SIGTERM);
                ::waitpid(w->pid, nullptr, 0);
            }
            return refuse(error);
        }
        // A message spooled just before a kill may hold a number the
        // sequence file has not said yet.
        c->sequence.Recover(c->broker.LargestSpooledSeq());
    }

    // Lets the callback of StopRequests interrupt poll. Both ends are non-blocking: a full pipe
    // must not hold up the writer, and the loop that drains it must stop when it is empty.
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        return refuse(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    std::optional<StopRequests::Clock::duration> limit;
    if (o.duration) {
        limit = std::chrono::duration_cast<StopRequests::Clock::duration>(
            std::chrono::duration<double>(*o.duration));
    }
    MetricsBoard board;
    MetricsServer server(board);
    int status = 0;
    {
        // The inner block destroys this object before the wake pipe is closed, so its callback
        // cannot write to a closed or reused descriptor.
        StopRequests requests(
            [fd = wake[1]] {
                const char byte = 1;
                [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
            },
            std::chrono::milliseconds(1000), limit);
        // A failed start does not return from here. The status makes stopping() true, the main
        // loop is skipped, and the normal shutdown below collects the workers.
        if (o.metrics && !server.Start(*o.metrics, error)) {
            std::fprintf(stderr, "evtool publish: --metrics: %s\n", error.c_str());
            for (auto& c : chargers) {
                ::kill(c->pid, SIGTERM);
            }
            status = kStatusFailed;
        }
        bool refused = false;
        bool refusalSaid = false;
        for (auto& c : chargers) {
            c->broker.Tend(Clock::now());
        }
        auto stopping = [&] {
            return status != 0 || refused || requests.Signal() != 0 || requests.TimeUp();
        };
        while (!stopping()) {
            // The wake pipe has slot 0, so polled[i] belongs to polls[i + 1]. Both lists are built
            // anew each round, because ended chargers drop out.
            std::vector<pollfd> polls{{wake[0], POLLIN, 0}};
            std::vector<Charger*> polled;
            for (auto& c : chargers) {
                if (!c->ended) {
                    polls.push_back({c->fd, POLLIN, 0});
                    polled.push_back(c.get());
                }
            }
            if (polled.empty()) {
                break;
            }
            ::poll(polls.data(), polls.size(), 1000);
            char drain[64];
            while (::read(wake[0], drain, sizeof drain) > 0) {
            }
            for (std::size_t i = 0; i < polled.size(); ++i) {
                // Any event counts, not just POLLIN: a worker that has exited may show only
                // POLLHUP, and reading is what finds the end of the pipe.
                if (polls[i + 1].revents != 0 && ReadWorker(o, *polled[i])) {
                    EndWorker(o, *polled[i]);
                }
            }
            refused = refused || AnyRefused(chargers, brokerName, refusalSaid);
            // Frames can wake the loop many times a second; the upkeep below runs only when a tick
            // is due.
            if (!requests.TakeTick()) {
                continue;
            }
            const auto now = Clock::now();
            for (auto& c : chargers) {
                BrokerSession& b = c->broker;
                b.Tend(now);
                b.Reconcile();
                const bool connected = b.Connected();
                if (connected && !c->wasConnected) {
                    if (c->failureSaid) {
                        std::fprintf(stderr, "evtool publish: %s: connected to %s\n",
                                     c->port.name.c_str(), brokerName.c_str());
                    }
                    c->failureSaid = false;
                    // Sent at once on connecting, as the retained status at the broker may still
                    // be the Last Will's "offline". A charger whose worker has ended must stay
                    // offline.
                    PublishStatus(o, *c, c->ended ? "offline" : "online");
                } else if (!connected && !c->failureSaid &&
                           (c->wasConnected || !b.LastFailure().empty())) {
                    const std::string why = b.LastFailure();
                    std::fprintf(stderr,
                                 "evtool publish: %s: the broker at %s cannot be reached%s%s; "
                                 "spooling and trying again\n",
                                 c->port.name.c_str(), brokerName.c_str(), why.empty() ? "" : ": ",
                                 why.c_str());
                    c->failureSaid = true;
                }
                c->wasConnected = connected;
                // Compared with the count last reported, so the warning comes at most once per
                // tick and gives the running total.
                if (b.Dropped() != c->droppedSaid) {
                    std::fprintf(stderr,
                                 "evtool publish: %s: the spool is full: %llu oldest messages "
                                 "dropped so far\n",
                                 c->port.name.c_str(),
                                 static_cast<unsigned long long>(b.Dropped()));
                    c->droppedSaid = b.Dropped();
                }
                // A status sent just above on connecting has already reset lastStatus, so it is
                // not sent twice in one tick.
                if (!c->ended && now - c->lastStatus >= kStatusInterval) {
                    PublishStatus(o, *c, "online");
                }
                UpdateMetrics(board, *c);
            }
        }
        // Asked once more, since the loop can end for another reason before a refusal has been
        // noticed.
        if (refused || AnyRefused(chargers, brokerName, refusalSaid)) {
            status = kStatusFailed;
        }
        // The workers close their logs whole and hand on what they still hold.
        for (auto& c : chargers) {
            if (!c->ended) {
                ::kill(c->pid, SIGTERM);
            }
        }
        const auto until = Clock::now() + std::chrono::seconds(20);
        // The 20 s are shared by all workers, not given to each. Reading goes on until each pipe
        // ends, so frames still in a pipe are numbered and published like the others.
        for (auto& c : chargers) {
            while (!c->ended) {
                pollfd p{c->fd, POLLIN, 0};
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
                // Past the deadline the worker is killed, which closes its pipe, and the loop
                // still runs until ReadWorker sees that end. The wait below is never under 100 ms,
                // so the loop does not spin meanwhile.
                if (left.count() <= 0) {
                    ::kill(c->pid, SIGKILL);
                }
                ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 100)));
                if (ReadWorker(o, *c)) {
                    EndWorker(o, *c);
                }
            }
        }
    }
    ::close(wake[0]);
    ::close(wake[1]);
    // What is still spooled stays on disk for the next run.
    const auto flushUntil = Clock::now() + std::chrono::seconds(10);
    std::string summary = "{\"broker\":";
    AppendJsonString(brokerName, summary);
    summary += ",\"chargers\":[";
    bool first = true;
    for (auto& c : chargers) {
        c->broker.Reconcile();
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(flushUntil - Clock::now());
        // The 10 s are shared too: if the first charger takes 7 s, the second has 3 left, and one
        // reached after the deadline gets 0 and not a negative time. Reconcile runs again
        // afterwards so that the summary's counts take in what Finish got through.
        c->broker.Finish(std::max(left, std::chrono::milliseconds(0)));
        c->broker.Reconcile();
        // One failed worker makes the whole command fail, though the other chargers are still
        // finished and listed.
        if (c->exitStatus != 0) {
            status = kStatusFailed;
        }
        summary += first ? "" : ",";
        first = false;
        summary += "{\"name\":";
        AppendJsonString(c->port.name, summary);
        char numbers[320];
        std::snprintf(numbers, sizeof numbers,
                      ",\"accepted\":%llu,\"published\":%llu,\"lastSeq\":%llu,\"gaps\":%u,"
                      "\"gapSeconds\":%.3f,\"spooled\":%llu,\"dropped\":%llu}",
                      static_cast<unsigned long long>(c->figures.accepted),
                      static_cast<unsigned long long>(c->published),
                      static_cast<unsigned long long>(c->sequence.Last()), c->figures.gaps,
                      c->figures.gapSeconds, static_cast<unsigned long long>(c->broker.Spooled()),
                      static_cast<unsigned long long>(c->broker.Dropped()));
        summary += numbers;
    }
    summary += "]}\n";
    // A summary that cannot be written counts as a failure, even when the publishing itself went
    // well.
    if (!PrintOut("publish", summary)) {
        return kStatusFailed;
    }
    return status;
}
