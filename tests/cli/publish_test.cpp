// evtool publish against real peers on 127.0.0.1: a mosquitto broker started
// from the test's config and mosquitto_sub as the consumer. Frames in order
// with their sequence, the retained status and mode, the broker killed and
// started again, the publisher killed and restarted with its spool, a full
// spool, TLS with the test's own CA, and a refused password.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/cli/evtool_process.h"
#include "tests/cli/mqtt_peers.h"

namespace {

// Each test runs evtool publish as a process of its own and judges it by its stderr, the summary
// it prints at its end and what mosquitto_sub wrote down. The test's scratch folder ties the runs
// together: it holds the broker's config and database, the consumer's output and the publisher's
// spool, so a second publisher or a restarted broker finds what the first one left. A Broker has
// its port from construction on, which lets a publisher be pointed at it before it runs. Progress
// is awaited by polling files and logs, and where frames are counted from the first, the consumer
// must be connected before the publisher starts.
constexpr char kFastSim[] = "sim:speed=10";

class Publish : public ScratchDirTest {
  protected:
    Publish() : ScratchDirTest("publish_") {}
    std::vector<std::string> PublishArgs(const Broker& broker,
                                         const std::vector<std::string>& more) const {
        // The order matters: the TLS test replaces args[2], the broker URL, and args[4], the spool
        // folder, by position. Spool and client id are the same on each call, so two publishers
        // run one after the other in a test share their spool.
        std::vector<std::string> args = {"publish",       "--broker",    broker.Url(), "--spool",
                                         dir_ + "/spool", "--client-id", "test"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
};

std::uint64_t SummaryNumber(const std::string& summary, const std::string& charger,
                            const std::string& key) {
    // [^}]* cannot leave the charger's own object, so a key of the next charger is never taken by
    // mistake. In {"name":"left","lastSeq":42} the key lastSeq gives 42. The charger's name goes
    // into the pattern unescaped, so it must hold no regex characters.
    const std::regex entry("\\{\"name\":\"" + charger + "\"[^}]*\"" + key + "\":([0-9.]+)");
    std::smatch m;
    if (!std::regex_search(summary, m, entry)) {
        // ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // here and the caller goes on with 0.
        ADD_FAILURE() << "no " << key << " for " << charger << " in " << summary;
        return 0;
    }
    return static_cast<std::uint64_t>(std::stod(m[1]));
}

bool StrictlyRising(const std::vector<std::uint64_t>& seqs) {
    // Looks for a neighbour pair where the left number is not smaller than the right. 1,2,4
    // passes, since gaps are not its concern; 1,2,2 and 1,3,2 fail; an empty list passes.
    return std::adjacent_find(seqs.begin(), seqs.end(), std::greater_equal<>()) == seqs.end();
}

// The numbers as they first came: a message sent again (at least once) is
// dropped by its (charger, seq), as a consumer does.
std::vector<std::uint64_t> FirstArrivals(const std::vector<std::uint64_t>& seqs) {
    std::vector<std::uint64_t> first;
    std::vector<bool> seen;
    for (std::uint64_t s : seqs) {
        if (s >= seen.size()) {
            // Grown on demand to reach index s, because the highest number is not known
            // beforehand.
            seen.resize(s + 1, false);
        }
        // Keeps a number only at its first sight: 1,2,3,2,3,4 becomes 1,2,3,4. A number that comes
        // late stays in its late place, so StrictlyRising still notices wrong order.
        if (!seen[s]) {
            seen[s] = true;
            first.push_back(s);
        }
    }
    return first;
}

// The retained message of a topic, read by a consumer of its own.
std::string Retained(std::uint16_t port, const std::string& topic) {
    // The name depends on the process alone, not on the topic, so two calls must not overlap.
    const std::string out = testing::TempDir() + "retained_" + std::to_string(::getpid());
    // Peer opens its output for appending, so text left from an earlier call would be read as part
    // of this answer.
    std::filesystem::remove(out);
    // -C 1 ends the consumer after one message and -W 10 after ten seconds without one, so a topic
    // with nothing retained gives an empty text.
    Peer sub({"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(port), "-t", topic, "-C",
              "1", "-W", "10"},
             out, out + ".err");
    // Longer than the consumer's own limit of ten seconds, so it normally ends by itself and is
    // not killed.
    sub.Wait(std::chrono::seconds(20));
    std::string text = ReadText(out);
    std::filesystem::remove(out);
    std::filesystem::remove(out + ".err");
    return text;
}

TEST_F(Publish, EachChargersFramesArriveInOrderWithTheirSequenceAndAreRecorded) {
    // All log types are on because the QoS checks at the end read the broker's line for each
    // PUBLISH.
    Broker broker(dir_, "allow_anonymous true\nlog_type all\n");
    broker.Start();
    Consumer consumer(dir_, "consumer", broker.Port(), "ev/#");
    // Waits until the broker's log names the consumer's session. Frames are not retained, so any
    // sent before the consumer was known would be lost to it and the count from 1 would fail.
    ASSERT_TRUE(WaitFor([&] { return broker.Log().find("as consumer") != std::string::npos; }));
    std::filesystem::create_directories(dir_ + "/logs");
    // Neither --topic nor --qos: the defaults ev/ and QoS 1 are what is checked.
    EvtoolProcess publisher(PublishArgs(broker, {"--port", std::string("left=") + kFastSim,
                                                 "--port", "right=sim:speed=10,seed=7", "--out",
                                                 dir_ + "/logs", "--duration", "4"}));
    ASSERT_EQ(publisher.Wait(std::chrono::seconds(60)), 0) << publisher.Err();
    const std::string summary = publisher.RestOfOutput();
    for (const std::string charger : {"left", "right"}) {
        SCOPED_TRACE(charger);
        const std::uint64_t last = SummaryNumber(summary, charger, "lastSeq");
        ASSERT_GT(last, 20u) << summary;
        // Numbers start at 1, so equal values mean that each number given out was also published.
        EXPECT_EQ(SummaryNumber(summary, charger, "published"), last);
        std::vector<std::uint64_t> seqs;
        // The publisher's exit does not mean that the consumer has written everything yet, so its
        // file is read again until the last number is there.
        ASSERT_TRUE(WaitFor([&] {
            seqs = FrameSequence(consumer.Lines(), "ev", charger);
            return !seqs.empty() && seqs.back() == last;
        })) << seqs.size();
        EXPECT_TRUE(StrictlyRising(seqs));
        // Together with the rising order this leaves exactly 1, 2, 3 up to last, without gap or
        // repeat.
        EXPECT_TRUE(Missing(seqs, 1, last).empty());
        EXPECT_EQ(seqs.front(), 1u);
        // The log holds the frames published, as record --port keeps them (the
        // recording step takes each frame but the one that opens the log).
        const auto logSize = std::filesystem::file_size(dir_ + "/logs/" + charger + ".EV");
        EXPECT_EQ(logSize % 256, 0u);
        // The size in records counts the header as one. With last = 40 the file may have 41
        // records, or 40 when the frame that opened the log is not in it.
        EXPECT_GE(logSize / 256 - 1 + 1, last);
        EXPECT_LE(logSize / 256 - 1, last);
        // Retained for whoever comes later: the end said offline, a mode was seen.
        const std::string status = Retained(broker.Port(), "ev/" + charger + "/status");
        EXPECT_NE(status.find("\"state\":\"offline\""), std::string::npos) << status;
        EXPECT_NE(status.find("\"lastSeq\":" + std::to_string(last)), std::string::npos);
        EXPECT_NE(Retained(broker.Port(), "ev/" + charger + "/mode").find("\"mode\":"),
                  std::string::npos);
    }
    const std::vector<std::string> lines = consumer.Lines();
    const auto frame = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("ev/left/frame ", 0) == 0;
    });
    // Must stop the test on failure, since the iterator is dereferenced right after.
    ASSERT_NE(frame, lines.end());
    EXPECT_TRUE(std::regex_search(
        *frame,
        std::regex(
            R"(^ev/left/frame \{"charger":"left","seq":1,"time":"20\d\d-\d\d-\d\dT\d\d:\d\d:\d\d\.\d\d\dZ","offset":0,"decoded":\{"programName":)")))
        << *frame;
    // QoS 1 as the broker received it, without --qos.
    EXPECT_TRUE(std::regex_search(
        broker.Log(),
        std::regex(R"(Received PUBLISH from test-left \(d0, q1, r0, m\d+, 'ev/left/frame')")));
    // The check above is satisfied by a single QoS 1 frame; this one rules out that any other
    // message of this client went out with QoS 0.
    EXPECT_FALSE(
        std::regex_search(broker.Log(), std::regex(R"(Received PUBLISH from test-left \(d0, q0)")));
}

TEST_F(Publish, EverySequenceNumberArrivesAfterTheBrokerIsKilledAndStartedAgain) {
    Broker broker(dir_);
    broker.Start();
    Consumer consumer(dir_, "consumer", broker.Port(), "ev/+/frame");
    ASSERT_TRUE(WaitFor([&] { return broker.Log().find("as consumer") != std::string::npos; }));
    // The consumer's session is in the broker's saved database before the kill.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EvtoolProcess publisher(PublishArgs(broker, {"--port", std::string("c1=") + kFastSim}));
    ASSERT_TRUE(WaitFor([&] { return FrameSequence(consumer.Lines(), "ev", "c1").size() > 20; }));
    broker.Kill(SIGKILL);
    // Leaves the publisher running without a broker long enough to notice, which the "cannot be
    // reached" check below relies on.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    broker.Start();
    ASSERT_TRUE(WaitFor([&] {
        return publisher.Err().find("c1: connected to") != std::string::npos;
    })) << publisher.Err();
    // Counted anew after the restart, so the 20 further frames have to pass through the new broker
    // process.
    const std::size_t before = FrameSequence(consumer.Lines(), "ev", "c1").size();
    ASSERT_TRUE(
        WaitFor([&] { return FrameSequence(consumer.Lines(), "ev", "c1").size() > before + 20; }));
    publisher.Signal(SIGTERM);
    ASSERT_EQ(publisher.Wait(), 0) << publisher.Err();
    EXPECT_NE(publisher.Err().find("cannot be reached"), std::string::npos) << publisher.Err();
    const std::uint64_t last = SummaryNumber(publisher.RestOfOutput(), "c1", "lastSeq");
    std::vector<std::uint64_t> seqs;
    // The result is not checked here: on a timeout the comparison below fails and prints the
    // numbers that are missing. Repeats are accepted, because QoS 1 may deliver a message twice.
    WaitFor([&] {
        seqs = FrameSequence(consumer.Lines(), "ev", "c1");
        return Missing(seqs, 1, last).empty();
    });
    EXPECT_EQ(Missing(seqs, 1, last), std::vector<std::uint64_t>{});
}

TEST_F(Publish, APublisherKilledWhileTheBrokerIsAwaySendsItsSpoolOnceRestarted) {
    Broker broker(dir_);
    broker.Start();
    auto consumer = std::make_unique<Consumer>(dir_, "consumer", broker.Port(), "ev/+/frame");
    ASSERT_TRUE(WaitFor([&] { return broker.Log().find("as consumer") != std::string::npos; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::vector<std::string> args =
        PublishArgs(broker, {"--port", std::string("c1=") + kFastSim});
    std::uint64_t spooledUpTo = 0;
    {
        EvtoolProcess first(args);
        ASSERT_TRUE(
            WaitFor([&] { return FrameSequence(consumer->Lines(), "ev", "c1").size() > 10; }));
        // SIGTERM lets the broker end in an orderly way, and Kill returns only once it is gone, so
        // the numbers read next belong to the time without it.
        broker.Kill(SIGTERM);
        // Frames go on into the spool while nobody takes them.
        const std::string seqFile = dir_ + "/spool/test-c1.seq";
        // The leading 0 makes a file that is missing or empty read as 0, where stoull would throw
        // on an empty text; "0" and "57" together still give 57.
        const std::uint64_t atLoss = std::stoull("0" + ReadText(seqFile));
        ASSERT_TRUE(WaitFor([&] { return std::stoull("0" + ReadText(seqFile)) > atLoss + 40; }));
        // SIGKILL leaves no time to tidy up, so the second run has only what the first had already
        // put on disk.
        first.Signal(SIGKILL);
        first.Wait();
        // Read after the process has ended, so the number is final. No leading 0 is needed, as the
        // wait above has already seen a value over 40 here.
        spooledUpTo = std::stoull(ReadText(seqFile));
    }
    broker.Start();
    ASSERT_TRUE(WaitFor([&] {
        // The log is appended to across broker starts, so old lines stay in it. Comparing the last
        // positions makes sure that the consumer has come back to the new process and not just to
        // the first one.
        return broker.Log().rfind("as consumer") > broker.Log().rfind("running");
    })) << broker.Log();
    // The same arguments mean the same spool and client id, which is how this run finds the
    // messages of the killed one.
    EvtoolProcess second(args);
    std::vector<std::uint64_t> seqs;
    ASSERT_TRUE(WaitFor([&] {
        seqs = FrameSequence(consumer->Lines(), "ev", "c1");
        // Ten numbers past the spooled ones can only be frames that the second run read itself.
        return !seqs.empty() && seqs.back() > spooledUpTo + 10;
    })) << second.Err();
    second.Signal(SIGTERM);
    ASSERT_EQ(second.Wait(), 0) << second.Err();
    const std::uint64_t last = SummaryNumber(second.RestOfOutput(), "c1", "lastSeq");
    // Every number arrives, the one of the frame in hand at the kill too: its
    // number is saved only once its message is in the spool.
    WaitFor([&] {
        seqs = FrameSequence(consumer->Lines(), "ev", "c1");
        return Missing(seqs, 1, last).empty();
    });
    // What the first run spooled came before what the second read.
    EXPECT_EQ(Missing(seqs, 1, last), std::vector<std::uint64_t>{});
    // A message sent but not yet acknowledged at the kill may come again, so the order is judged
    // without repeats.
    EXPECT_TRUE(StrictlyRising(FirstArrivals(seqs)));
}

TEST_F(Publish, ACrashedPublisherShowsOfflineThroughItsLastWill) {
    Broker broker(dir_);
    broker.Start();
    EvtoolProcess publisher(PublishArgs(broker, {"--port", std::string("c1=") + kFastSim}));
    // The will is handed over on connecting, so the kill must wait until the online status shows
    // that the connection stands.
    ASSERT_TRUE(WaitFor([&] {
        return Retained(broker.Port(), "ev/c1/status").find("online") != std::string::npos;
    }));
    // SIGKILL keeps the publisher from saying offline itself or closing the MQTT session, which
    // leaves that to the broker.
    publisher.Signal(SIGKILL);
    publisher.Wait();
    // The broker sees the connection die (at once here; keep-alive times 1.5 at worst).
    EXPECT_TRUE(WaitFor([&] {
        // The whole text is compared: the will carries no lastSeq, while the offline status of an
        // orderly end does, so the two cannot be confused. The line break is added by
        // mosquitto_sub.
        return Retained(broker.Port(), "ev/c1/status") ==
               "{\"charger\":\"c1\",\"state\":\"offline\"}\n";
    }));
}

TEST_F(Publish, AFullSpoolDropsItsOldestMessagesAndCountsThem) {
    // Only constructed, not started: the port and URL exist already, but connections to them fail.
    Broker broker(dir_);
    // Nobody listens yet: everything spools. The bound holds 16 messages.
    EvtoolProcess publisher(PublishArgs(
        broker, {"--port", "c1=sim:speed=20", "--spool-limit", "64K", "--duration", "4"}));
    ASSERT_EQ(publisher.Wait(), 0) << publisher.Err();
    const std::string summary = publisher.RestOfOutput();
    const std::uint64_t last = SummaryNumber(summary, "c1", "lastSeq");
    const std::uint64_t dropped = SummaryNumber(summary, "c1", "dropped");
    EXPECT_GT(dropped, 0u) << summary;
    // 64K over 16 messages is 4096 bytes of the bound for each.
    EXPECT_LE(SummaryNumber(summary, "c1", "spooled"), 16u) << summary;
    EXPECT_NE(publisher.Err().find("the spool is full"), std::string::npos) << publisher.Err();
    // The next run sends what is left: the newest, never the oldest.
    broker.Start();
    Consumer consumer(dir_, "consumer", broker.Port(), "ev/+/frame");
    ASSERT_TRUE(WaitFor([&] { return broker.Log().find("as consumer") != std::string::npos; }));
    // Uses the same spool and charger name, so it sends the remains of the first run before its
    // own frames and goes on with the numbering.
    EvtoolProcess second(PublishArgs(broker, {"--port", "c1=sim:speed=20", "--duration", "2"}));
    ASSERT_EQ(second.Wait(), 0) << second.Err();
    const std::uint64_t lastOfSecond = SummaryNumber(second.RestOfOutput(), "c1", "lastSeq");
    std::vector<std::uint64_t> seqs;
    ASSERT_TRUE(WaitFor([&] {
        seqs = FrameSequence(consumer.Lines(), "ev", "c1");
        return !seqs.empty() && seqs.back() == lastOfSecond;
    }));
    // A first number above 1 shows that the oldest messages were dropped.
    EXPECT_GT(seqs.front(), 1u);
    // Not above the first run's last number, so the first arrival is a spooled message and not a
    // new frame. With last = 80 and 16 messages kept it would be 65.
    EXPECT_LE(seqs.front(), last);
    EXPECT_TRUE(StrictlyRising(seqs));
}

} // namespace

namespace {

// A CA of the test's own and the keys and certificates it signs, made with openssl.
class TestCa {
  public:
    explicit TestCa(const std::string& dir) : dir_(dir) {
        // -nodes leaves the key without a passphrase, so openssl does not stop to ask for one. The
        // CA must exist before Sign, which reads both of its files.
        Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
            dir_ + "/ca.key -out " + dir_ + "/ca.crt -days 2 -subj /CN=evtool-test-ca");
    }
    // NAME.key and NAME.crt for CN, signed by the CA (with the IP as its name).
    void Sign(const std::string& name, const std::string& cn) {
        const std::string base = dir_ + "/" + name;
        // The publisher connects to an IP address, and TLS clients check that against the
        // certificate's alternative names, so the common name alone would not do.
        WriteText(base + ".ext", "subjectAltName=IP:127.0.0.1\n");
        Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + base +
            ".key -out " + base + ".csr -subj /CN=" + cn);
        // -CAcreateserial makes the CA's serial file if there is none yet, so the first Sign needs
        // no preparation.
        Run("openssl x509 -req -in " + base + ".csr -CA " + dir_ + "/ca.crt -CAkey " + dir_ +
            "/ca.key -CAcreateserial -out " + base + ".crt -days 2 -extfile " + base + ".ext");
    }
    std::string Path(const std::string& file) const { return dir_ + "/" + file; }

  private:
    void Run(const std::string& command) {
        // A failed ASSERT returns from Run only: the test is marked as failed, but the constructor
        // or Sign that called it goes on.
        ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
    }
    std::string dir_;
};

} // namespace

TEST_F(Publish, TlsWithTheTestsOwnCaAndAClientCertificate) {
    std::filesystem::create_directories(dir_ + "/ca");
    std::filesystem::create_directories(dir_ + "/other");
    TestCa ca(dir_ + "/ca");
    ca.Sign("server", "127.0.0.1");
    ca.Sign("client", "evtool");
    // Signs nothing; its certificate is given to the publisher as the wrong root, so that the
    // broker's certificate does not verify.
    TestCa other(dir_ + "/other");
    struct Case {
        const char* name;
        bool requireCertificate;
        bool otherCa;
        bool clientCertificate;
        bool delivered;
    };
    const Case cases[] = {
        {"the broker's CA", false, false, false, true},
        {"a client certificate the broker asks for", true, false, true, true},
        {"another CA", false, true, false, false},
        {"no client certificate where one is asked for", true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // c refers to the array element itself, so the difference is its index and the folders are
        // 0 to 3. A copy in the loop would break this.
        const std::string run = dir_ + "/" + std::to_string(&c - cases);
        std::filesystem::create_directories(run);
        // Both endings close with a line break because Broker writes its own settings directly
        // after this text.
        Broker broker(run, "allow_anonymous true\ncafile " + ca.Path("ca.crt") + "\ncertfile " +
                               ca.Path("server.crt") + "\nkeyfile " + ca.Path("server.key") +
                               (c.requireCertificate ? "\nrequire_certificate true\n" : "\n"));
        // The wait inside Start only opens a TCP connection, so it also works for a listener that
        // speaks TLS.
        broker.Start();
        std::vector<std::string> more = {
            "--port", "c1=sim:speed=10", "--duration",
            "3",      "--tls-ca",        c.otherCa ? other.Path("ca.crt") : ca.Path("ca.crt")};
        if (c.clientCertificate) {
            more.insert(more.end(),
                        {"--tls-cert", ca.Path("client.crt"), "--tls-key", ca.Path("client.key")});
        }
        std::vector<std::string> args = PublishArgs(broker, more);
        // Replaces the plain URL from PublishArgs; the spool is replaced too, so messages left
        // undelivered in one case do not count in the next.
        args[2] = "mqtts://127.0.0.1:" + std::to_string(broker.Port());
        args[4] = run + "/spool";
        EvtoolProcess publisher(args);
        // Status 0 is expected even where the handshake fails: a broker that cannot be reached
        // leaves messages in the spool and is no error of the run.
        EXPECT_EQ(publisher.Wait(), 0) << publisher.Err();
        const std::string summary = publisher.RestOfOutput();
        const std::uint64_t spooled = SummaryNumber(summary, "c1", "spooled");
        if (c.delivered) {
            EXPECT_EQ(spooled, 0u) << summary;
            EXPECT_EQ(publisher.Err().find("cannot be reached"), std::string::npos)
                << publisher.Err();
        } else {
            EXPECT_GT(spooled, 0u) << summary;
            EXPECT_NE(publisher.Err().find("cannot be reached"), std::string::npos)
                << publisher.Err();
        }
    }
}

TEST_F(Publish, APasswordComesFromAFileOrTheEnvironmentAndAWrongOneIsRefused) {
    Broker broker(dir_, "allow_anonymous false\npassword_file " + dir_ + "/passwords\n");
    // -c creates the file and -b takes the password as an argument instead of asking. It comes
    // before Start because the broker's config names this file.
    ASSERT_EQ(std::system(("mosquitto_passwd -b -c " + dir_ + "/passwords depot s3cret").c_str()),
              0);
    broker.Start();
    // The file ends in a line break, as an editor would leave it, and the login must work all the
    // same.
    WriteText(dir_ + "/right", "s3cret\n");
    WriteText(dir_ + "/wrong", "guess\n");
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* environment;
        int status;
        const char* said;
    };
    const Case cases[] = {
        {"the right password from a file",
         {"--user", "depot", "--password-file", dir_ + "/right"},
         nullptr,
         0,
         nullptr},
        {"the right password from the environment",
         {"--user", "depot"},
         "EVTOOL_MQTT_PASSWORD=s3cret",
         0,
         nullptr},
        {"a wrong password",
         {"--user", "depot", "--password-file", dir_ + "/wrong"},
         nullptr,
         1,
         "c1: the broker refused"},
        {"no user at all", {}, nullptr, 1, "c1: the broker refused"},
        {"a password on the command line",
         {"--user", "depot", "--password", "s3cret"},
         nullptr,
         2,
         "never taken from the command line"},
        {"a password file that is not there",
         {"--user", "depot", "--password-file", dir_ + "/none"},
         nullptr,
         1,
         "cannot read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refusal ends the run at once, long before its time.
        std::vector<std::string> more = {"--port", "c1=sim:speed=10", "--duration",
                                         c.status == 0 ? "2" : "30"};
        more.insert(more.end(), c.options.begin(), c.options.end());
        std::vector<std::string> args = PublishArgs(broker, more);
        // putenv keeps the pointer and not a copy, which is fine for a literal that lives as long
        // as the program. The variable is removed right after the publisher's start, so later
        // cases do not see it.
        if (c.environment != nullptr) {
            ::putenv(const_cast<char*>(c.environment));
        }
        EvtoolProcess publisher(args);
        ::unsetenv("EVTOOL_MQTT_PASSWORD");
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(publisher.Wait(), c.status) << publisher.Err();
        if (c.said != nullptr) {
            EXPECT_NE(publisher.Err().find(c.said), std::string::npos) << publisher.Err();
        } else {
            // An empty spool shows that the broker took the login: a run that never got through
            // would keep its messages and still end with 0.
            EXPECT_EQ(SummaryNumber(publisher.RestOfOutput(), "c1", "spooled"), 0u);
        }
        // These cases were given 30 seconds, so ending in under 15 proves that the failure ended
        // the run and not its duration.
        if (c.status == 1) {
            // Refused at once, not after the run's whole time.
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
        }
    }
}

TEST_F(Publish, ExitStatusOnEveryWayARunEnds) {
    const std::string capture = dir_ + "/short.cap";
    EvtoolProcess make({"simulate", "--out", capture, "--frames", "30"});
    ASSERT_EQ(make.Wait(), 0) << make.Err();
    // No broker listens there: a run spools, which is no failure.
    const std::string broker = "mqtt://127.0.0.1:" + std::to_string(FreePort());
    // FreePort closes its socket again, so nothing listens there and the connection is refused at
    // once instead of running into a timeout.
    const std::string refused = "tcp:127.0.0.1:" + std::to_string(FreePort());
    std::filesystem::create_directories(dir_ + "/logs");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* said;
    };
    const Case cases[] = {
        {"every source ended", {"--port", "replay-fast:" + capture}, 0, nullptr},
        {"stopped at its time", {"--port", "sim", "--duration", "1"}, 0, nullptr},
        {"a source that will not open", {"--port", "a=" + refused}, 1, "a: cannot open"},
        {"one of two sources will not open",
         {"--port", "a=" + refused, "--port", "b=sim", "--duration", "2"},
         1,
         "a: cannot open"},
        {"--out that is no directory",
         {"--port", "sim", "--out", capture},
         1,
         "is not a directory"},
        {"a log that holds data",
         {"--port", "short=replay-fast:" + capture, "--out", dir_},
         1,
         "holds data"},
        {"usage", {"--port", "sim"}, 2, "--broker"},
    };
    // The charger named short logs to short.EV in the --out folder, so this file has to be there
    // before the loop runs that case.
    WriteText(dir_ + "/short.EV", "data");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"publish", "--spool", dir_ + "/spool", "--client-id",
                                         "exit"};
        // The usage case is about the absent --broker, so adding one would take away what it
        // tests.
        if (c.status != 2) {
            args.insert(args.end(), {"--broker", broker});
        }
        args.insert(args.end(), c.args.begin(), c.args.end());
        EvtoolProcess run(args);
        EXPECT_EQ(run.Wait(), c.status) << run.Err();
        if (c.said != nullptr) {
            EXPECT_NE(run.Err().find(c.said), std::string::npos) << run.Err();
        }
    }
}
