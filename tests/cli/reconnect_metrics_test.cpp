// --reconnect and --metrics against real peers: ser2net serving a pty that
// the simulator feeds, taken away and brought back under publish; evtool
// simulate --tcp stopped and started again under record and decode; the
// metrics scraped with a plain HTTP client and parsed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/evtool_process.h"
#include "tests/cli/http_get.h"
#include "tests/cli/mqtt_peers.h"

namespace {

class Reconnect : public ScratchDirTest {
  protected:
    Reconnect() : ScratchDirTest("reconnect_") {}
};

// Finds the first "key":number in the line without a JSON parser. With {"gaps":1,"gapSeconds":2.1}
// the key gaps gives 1, because the closing quote keeps it from matching a longer name. A missing
// key, or a value that does not start with a digit or a point, gives -1, which fails the checks
// made on the counts. The key goes into the pattern unescaped.
double JsonValue(const std::string& line, const std::string& key) {
    const std::regex number("\"" + key + "\":([0-9.]+)");
    std::smatch m;
    return std::regex_search(line, m, number) ? std::stod(m[1]) : -1;
}

// ser2net serving `pty` on 127.0.0.1:port, from a config file of the test's.
class Ser2net {
  public:
    // The port is chosen once and kept for the object's life, so a server started again after Kill
    // answers at the address the publisher already has.
    Ser2net(const std::string& dir, const std::string& pty) : dir_(dir), port_(FreePort()) {
        WriteText(dir_ + "/ser2net.yaml", "connection: &con0\n  accepter: tcp,127.0.0.1," +
                                              std::to_string(port_) + "\n  connector: serialdev," +
                                              pty + ",9600n81,local\n");
    }
    // Can be called again after Kill, with the same config file. It returns only once the port
    // accepts connections, so a client started next does not race the server. A failed ASSERT
    // leaves this method only, not the test that called it.
    void Start() {
        process_.Start({"ser2net", "-n", "-d", "-c", dir_ + "/ser2net.yaml"}, dir_ + "/s.out",
                       dir_ + "/s.err");
        ASSERT_TRUE(WaitFor([this] { return Accepts(port_); })) << ReadText(dir_ + "/s.err");
    }
    // SIGKILL leaves ser2net no chance to shut down in order; the kernel closes its connections.
    void Kill() { process_.Kill(SIGKILL); }
    std::string Source() const { return "tcp:127.0.0.1:" + std::to_string(port_); }

  private:
    std::string dir_;
    std::uint16_t port_;
    Peer process_;
};

TEST_F(Reconnect, PublishGoesOnWithTheSameSequenceWhenSer2netIsTakenAwayAndBroughtBack) {
    EvtoolProcess simulator({"simulate", "--pty", "--speed", "10"});
    // The simulator prints the name of its pty first, and the ser2net config cannot be written
    // without it.
    const std::string pty = simulator.ReadLine();
    ASSERT_EQ(pty.rfind("/dev/pts/", 0), 0u) << pty;
    Ser2net server(dir_, pty);
    server.Start();
    Broker broker(dir_);
    broker.Start();
    Consumer consumer(dir_, "consumer", broker.Port(), "ev/#");
    // The consumer must be connected before the publisher starts: the check at the end wants every
    // sequence number from 1 on.
    ASSERT_TRUE(WaitFor([&] { return broker.Log().find("as consumer") != std::string::npos; }));
    EvtoolProcess publisher({"publish", "--port", "c1=" + server.Source(), "--reconnect",
                             "--broker", broker.Url(), "--spool", dir_ + "/spool", "--client-id",
                             "test"});
    // Frames must be flowing before the server is killed, or there would be no run of numbers for
    // the gap to interrupt.
    ASSERT_TRUE(WaitFor([&] { return FrameSequence(consumer.Lines(), "ev", "c1").size() > 10; }))
        << publisher.Err();
    server.Kill();
    ASSERT_TRUE(WaitFor([&] {
        return publisher.Err().find("c1: the source is lost") != std::string::npos;
    })) << publisher.Err();
    // Sets the length of the outage; the lower bound of 1.5 on gapSeconds below leans on these two
    // seconds.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Counted after the pause, so that messages still on their way at the kill belong to the
    // baseline. With 35 frames here, the wait after the restart needs at least 46, which only new
    // ones can supply.
    const std::size_t during = FrameSequence(consumer.Lines(), "ev", "c1").size();
    server.Start();
    ASSERT_TRUE(WaitFor([&] {
        return publisher.Err().find("c1: the source is back") != std::string::npos;
    })) << publisher.Err();
    ASSERT_TRUE(
        WaitFor([&] { return FrameSequence(consumer.Lines(), "ev", "c1").size() > during + 10; }));
    publisher.Signal(SIGTERM);
    ASSERT_EQ(publisher.Wait(), 0) << publisher.Err();
    const std::string summary = publisher.RestOfOutput();
    EXPECT_EQ(JsonValue(summary, "gaps"), 1) << summary;
    EXPECT_GE(JsonValue(summary, "gapSeconds"), 1.5) << summary;
    const auto last = static_cast<std::uint64_t>(JsonValue(summary, "lastSeq"));
    std::vector<std::uint64_t> seqs;
    // The result is left unchecked on purpose: this only gives the consumer time to receive the
    // last message. If it never comes, seqs holds the latest poll and the check below reports what
    // is missing.
    WaitFor([&] {
        seqs = FrameSequence(consumer.Lines(), "ev", "c1");
        return !seqs.empty() && seqs.back() == last;
    });
    // One run of numbers across the gap.
    EXPECT_EQ(Missing(seqs, 1, last), std::vector<std::uint64_t>{});
    // The status topic counts the gap too.
    std::string status;
    // Consumer lines are a topic, a space and the payload. The last status wins, since those sent
    // before the outage cannot count the gap yet.
    for (const std::string& line : consumer.Lines()) {
        if (line.rfind("ev/c1/status ", 0) == 0) {
            status = line;
        }
    }
    EXPECT_EQ(JsonValue(status, "gaps"), 1) << status;
}

TEST_F(Reconnect, RecordAndDecodeGoOnAfterTheServerIsBackAndCountTheGap) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const std::string log = dir_ + "/run.EV";
    // Holds only what differs between the commands; --port and --reconnect are added in the loop,
    // where each round has a port of its own.
    const Case cases[] = {
        {"record", {"record", "--out", log, "--force"}},
        // Short lines: nobody reads the output before the end.
        {"decode", {"decode", "--fields", "chargeMode"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint16_t port = FreePort();
        const std::string portText = std::to_string(port);
        // Held by pointer so that it can be destroyed in the middle of the test and replaced. The
        // vector type is spelled out because make_unique cannot deduce a braced list.
        auto simulator = std::make_unique<EvtoolProcess>(
            std::vector<std::string>{"simulate", "--tcp", portText, "--speed", "10"});
        // Waits for the simulator to announce its address before the client is started against it.
        ASSERT_EQ(simulator->ReadLine(), "tcp:127.0.0.1:" + portText);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--port", "tcp:127.0.0.1:" + portText, "--reconnect"});
        EvtoolProcess run(args);
        // This second and the one after the reconnection together supply the frames for the bound
        // of 40 below.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        simulator.reset(); // killed: the peer is gone
        ASSERT_TRUE(WaitFor([&] { return run.Err().find("source is lost") != std::string::npos; }))
            << run.Err();
        // The same port again, since the running command keeps trying the address it was given.
        simulator = std::make_unique<EvtoolProcess>(
            std::vector<std::string>{"simulate", "--tcp", portText, "--speed", "10"});
        ASSERT_EQ(simulator->ReadLine(), "tcp:127.0.0.1:" + portText);
        ASSERT_TRUE(WaitFor([&] { return run.Err().find("source is back") != std::string::npos; }))
            << run.Err();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        run.Signal(SIGINT);
        ASSERT_EQ(run.Wait(), 0) << run.Err();
        std::string last;
        // Keeps the last line that is not empty, which is the summary, after any frames decode has
        // printed. For "a\nb\n" it takes "a", then "b", then stops on the empty rest with "b" in
        // `last`.
        for (std::string line = run.RestOfOutput(); !line.empty();) {
            const std::size_t nl = line.find('\n', 0);
            const std::string one = line.substr(0, nl);
            if (!one.empty()) {
                last = one;
            }
            line = nl == std::string::npos ? "" : line.substr(nl + 1);
        }
        EXPECT_EQ(JsonValue(last, "gaps"), 1) << last;
        EXPECT_GT(JsonValue(last, "gapSeconds"), 0) << last;
        if (std::string(c.name) == "record") {
            // One log across the gap, whole: its frames and its header's count agree.
            const double recorded = JsonValue(last, "recorded");
            EXPECT_GT(recorded, 40) << last;
            // The file is one 256-byte header and 256 bytes for each frame: 50 frames make 51 *
            // 256 = 13056 bytes. A frame cut short by the outage, or a second header after it,
            // would break the equality.
            EXPECT_EQ(std::filesystem::file_size(log), (recorded + 1) * 256);
        }
    }
}

// Parses the exposition text: every sample "name{labels} value" after its
// # TYPE, keyed by "name{labels}". Fails the test on a line of any other shape.
std::map<std::string, double> ParseMetrics(const std::string& text) {
    // Group 1 is the name, 2 the whole label list, 3 the last repeated label and 4 the value. At
    // least one label is required, so a bare "name value" line is refused.
    static const std::regex sample(R"(^([a-z_]+)\{([a-z]+="[^"]*"(,[a-z]+="[^"]*")*)\} (\S+)$)");
    static const std::regex type(R"(^# TYPE ([a-z_]+) (counter|gauge)$)");
    std::map<std::string, double> samples;
    std::set<std::string> typed;
    std::size_t at = 0;
    // Takes only lines that end in a line feed. For "a\nb" it stops with `at` at 2 while the size
    // is 3, which the check after the loop reports.
    for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
        const std::string line = text.substr(at, nl - at);
        std::smatch m;
        if (std::regex_match(line, m, type)) {
            typed.insert(m[1]);
        } else if (std::regex_match(line, m, sample)) {
            // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
            EXPECT_TRUE(typed.count(m[1])) << "no # TYPE before " << line;
            // The key is put together again as it stood in the text, so a lookup must give the
            // labels in the order they were served. A repeated sample overwrites the earlier one.
            samples[m[1].str() + "{" + m[2].str() + "}"] = std::stod(m[4]);
        } else {
            EXPECT_EQ(line.rfind("# HELP ", 0), 0u) << "not a metrics line: " << line;
        }
    }
    EXPECT_EQ(at, text.size()) << "the text does not end with a line end";
    return samples;
}

TEST_F(Reconnect, MetricsAreServedOnLoopbackInThePrometheusTextFormat) {
    Broker broker(dir_);
    broker.Start();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string charger;
        bool spools;
    };
    const std::uint16_t publishPort = FreePort();
    const std::uint16_t recordPort = FreePort();
    // The two cases also cover both ways to write --metrics, a port alone and host:port, and both
    // sources of the charger label: the name before "=" in --port, or "sim" when none is given.
    const Case cases[] = {
        {"publish",
         {"publish", "--port", "bay-3=sim:speed=10", "--broker", broker.Url(), "--spool",
          dir_ + "/spool", "--client-id", "test", "--metrics", std::to_string(publishPort)},
         "bay-3",
         true},
        {"record",
         {"record", "--port", "sim:speed=10", "--out", dir_ + "/m.EV", "--metrics",
          "127.0.0.1:" + std::to_string(recordPort)},
         "sim",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // True for the first case only; it works because the loop takes `c` by reference, so its
        // address is that of the array element.
        const std::uint16_t port = &c == cases ? publishPort : recordPort;
        EvtoolProcess run(c.args);
        const std::string accepted = "evtool_frames_accepted_total{charger=\"" + c.charger + "\"}";
        std::map<std::string, double> first;
        // Polls until the server answers and enough frames are in. A counter not yet served reads
        // as 0 through operator[], so the wait just goes on; `first` keeps the last scrape for
        // comparison.
        ASSERT_TRUE(WaitFor([&] {
            const Reply a = Get(port, "/metrics");
            if (a.status != 200) {
                return false;
            }
            first = ParseMetrics(a.body);
            return first[accepted] > 5;
        })) << run.Err();
        const Reply again = Get(port, "/metrics");
        ASSERT_EQ(again.status, 200);
        EXPECT_NE(again.head.find("Content-Type: text/plain; version=0.0.4"), std::string::npos);
        std::map<std::string, double> second = ParseMetrics(again.body);
        const std::string label = "{charger=\"" + c.charger + "\"}";
        // The second scrape is the later one, and a counter may not go down between them.
        EXPECT_GE(second[accepted], first[accepted]);
        for (const char* name :
             {"evtool_unlocked_reads_total", "evtool_overruns_total", "evtool_reconnects_total",
              "evtool_charge_mode", "evtool_pack_voltage_volts", "evtool_current_amperes",
              "evtool_state_of_charge_percent"}) {
            // Uses count, because operator[] would add the missing name with the value 0 and hide
            // its absence.
            EXPECT_TRUE(second.count(name + label)) << name << "\n" << again.body;
        }
        EXPECT_TRUE(
            second.count("evtool_temperature_celsius{charger=\"" + c.charger + "\",sensor=\"2\"}"));
        EXPECT_EQ(second["evtool_reconnects_total" + label], 0);
        EXPECT_GE(second["evtool_last_frame_age_seconds" + label], 0);
        EXPECT_LT(second["evtool_last_frame_age_seconds" + label], 10);
        // Only publish has a spool, so record must leave this metric out altogether, not serve it
        // as 0.
        EXPECT_EQ(second.count("evtool_spooled_messages" + label), c.spools ? 1u : 0u);
        EXPECT_EQ(Get(port, "/").status, 404);
        run.Signal(SIGTERM);
        EXPECT_EQ(run.Wait(), 0) << run.Err();
    }
}

TEST_F(Reconnect, AMetricsPortInUseIsRefusedBeforeTheLogIsMade) {
    // The test holds the port, listening, so the recorder cannot bind it.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // The port is left at 0, so the kernel picks a free one at bind; getsockname then writes the
    // chosen port into `sa` for the command line below.
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t len = sizeof sa;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&sa), &len);
    const std::string log = dir_ + "/busy.EV";
    EvtoolProcess run({"record", "--port", "sim:speed=10", "--out", log, "--metrics",
                       std::to_string(ntohs(sa.sin_port))});
    // The holder stays open until the recorder has ended, or the port could become free in time
    // for it. The expected status is 1, a failure while running.
    EXPECT_EQ(run.Wait(), 1) << run.Err();
    EXPECT_NE(run.Err().find("--metrics"), std::string::npos) << run.Err();
    // No log file shows that the metrics port is bound before the output is opened, so a refused
    // start leaves nothing behind.
    EXPECT_FALSE(std::filesystem::exists(log));
    ::close(holder);
}

} // namespace
