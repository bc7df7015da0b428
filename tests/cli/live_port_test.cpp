// evtool over live sources, as processes: record --port and decode --port
// against the simulated controller served by evtool simulate (pty, TCP), the
// in-process simulator and the fast replay; simulate's capture against the
// simulator's own; and the errors of bad sources and options.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "sim/simulated_line.h"
#include "sim/simulator_options.h"
#include "tests/cli/evtool_process.h"
#include "tests/cli/evtool_run.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Frame = std::vector<std::uint8_t>;
// Frames on the line and records in a log have this same size, and a log opens with one header
// record. A log of n frames is therefore (n + 1) * 256 bytes, which is why the waits below ask for
// one record more than the frames they want.
constexpr std::size_t kRecord = 256;

// A file that cannot be opened gives an empty result, not an error, so a caller has to check the
// size or compare the content.
Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Text the parser refuses fails the test but does not stop it, because gtest's ASSERT macros
// cannot be used in a function that returns a value. The caller then goes on with whatever the
// parser left in the options.
sim::SimulatorOptions Options(const std::string& text) {
    sim::SimulatorOptions options;
    std::string error;
    EXPECT_TRUE(sim::ParseSimulatorOptions(text, options, error)) << error;
    return options;
}

// Cuts the bytes into frames from offset `from` and drops an incomplete tail: 600 bytes from 0
// give the frames at 0 and 256, and the last 88 bytes are left out.
std::vector<Frame> Frames(const Bytes& bytes, std::size_t from = 0) {
    std::vector<Frame> frames;
    for (std::size_t at = from; at + kRecord <= bytes.size(); at += kRecord) {
        frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + kRecord));
    }
    return frames;
}

// A log is whole when its length is whole records and its header's count is
// what the recorder writes with the last frame (the frames before it).
// Returns its frames.
std::vector<Frame> WholeLogFrames(const std::string& path) {
    const Bytes log = ReadBytes(path);
    EXPECT_GE(log.size(), kRecord) << path;
    EXPECT_EQ(log.size() % kRecord, 0u) << path;
    // The checks above do not end the function, so this return keeps the header read below inside
    // the buffer.
    if (log.size() < kRecord) {
        return {};
    }
    // The count stands in header bytes 5 to 8, most significant byte first: 0, 0, 1, 2 reads as
    // 258.
    std::uint32_t count = 0;
    for (int i = 0; i < 4; ++i) {
        count = count << 8 | log[5 + i];
    }
    // With 20 frames the file has 21 records and the header says 19, so both sides are 20. A
    // header alone with a count of 0 does not pass, as 1 is compared with 0.
    EXPECT_EQ(count + 1, log.size() / kRecord - 1) << path;
    return Frames(log, kRecord);
}

// Whether `run` is a stretch of consecutive frames of `stream`.
bool IsRunOf(const std::vector<Frame>& run, const std::vector<Frame>& stream) {
    // An empty run has to be refused here, since std::equal on an empty range is true and a
    // recording without frames would pass as a match.
    if (run.empty() || run.size() > stream.size()) {
        return false;
    }
    // The bound keeps std::equal inside the stream, as it reads run.size() frames from each start.
    // A run of 3 in a stream of 5 is tried at 0, 1 and 2.
    for (std::size_t start = 0; start + run.size() <= stream.size(); ++start) {
        if (std::equal(run.begin(), run.end(),
                       stream.begin() + static_cast<std::ptrdiff_t>(start))) {
            return true;
        }
    }
    return false;
}

// The number after "key": in a one-line JSON object.
long JsonNumber(const std::string& line, const std::string& key) {
    // The key must be followed directly by its colon. The 3 added to the key's length skips the
    // two quotes and that colon, and std::stol stops at the first character after the digits. A
    // missing key gives -1, which cannot be mistaken for a count.
    const std::size_t at = line.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::stol(line.substr(at + key.size() + 3));
}

// Polls every 20 ms. The condition is asked before the clock, so one that already holds returns at
// once, and one that comes true during the last sleep still counts.
bool WaitFor(const std::function<bool()>& done,
             std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A file that does not exist yet counts as 0 bytes instead of throwing, so a log can be polled
// before the recorder has created it.
std::uintmax_t FileSize(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

// Returns a connected socket that the caller must close, or -1. SOCK_CLOEXEC keeps it out of
// evtool processes started later; a copy held there would keep the connection open after the test
// closed its own.
int Connect(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads `count` bytes, or fewer when the peer closes or 10 s pass.
Bytes Receive(int fd, std::size_t count) {
    Bytes bytes;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (bytes.size() < count && std::chrono::steady_clock::now() < until) {
        // Waiting in slices of 100 ms lets the loop look at its deadline again when the peer stays
        // silent.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        std::uint8_t buffer[4096];
        // Asking for no more than is still missing leaves later bytes unread, so another call on
        // the same descriptor carries on exactly where this one ended.
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - bytes.size()));
        // A negative result ends the read just as 0 does. On Linux a pty master reports the
        // closing of the last slave as an error, not as end of file.
        if (n <= 0) {
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

// Matches at any byte offset, unlike IsRunOf, which compares whole frames. That suits a reader
// that joins in the middle of a frame. An empty piece is refused because std::search would find it
// at the start of any stream that has bytes.
bool IsPieceOf(const Bytes& piece, const Bytes& stream) {
    return !piece.empty() &&
           std::search(stream.begin(), stream.end(), piece.begin(), piece.end()) != stream.end();
}

// Gives each test a directory of its own that is removed afterwards, logs and captures included.
// The process id in the name keeps test processes that run at the same time apart.
class LivePort : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = testing::TempDir() + "evtool_live_" + std::to_string(::getpid());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_;
};

TEST_F(LivePort, RecordOverAPtyStoppedBySigintKeepsTheSimulatorsFrames) {
    // The simulator's first output line is the path of the pty it serves, and both recorders open
    // that path. The simulator has to keep running until the second recorder is done.
    EvtoolProcess simulator({"simulate", "--pty", "--speed", "20", "--seed", "7"});
    const std::string pty = simulator.ReadLine();
    ASSERT_EQ(pty.rfind("/dev/pts/", 0), 0u) << pty << simulator.Err();
    // The expected session is built in this process from the seed alone. Speed is left out because
    // it is taken to change the pace of the line and not its bytes. The 4000 frames are far more
    // than the recordings below need.
    const Bytes line = sim::SimulatedCapture(Options("seed=7"), 4000);
    // A plain reader (no flush at open) that comes in after more of the line
    // than the pty holds has gone by unheard hears the line as it is now.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal.
    const int reader = ::open(pty.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // 32768 bytes are 128 frames. They must lie in the session without a gap, so stale bytes
    // followed by current ones would not match.
    EXPECT_TRUE(IsPieceOf(Receive(reader, 32768), line));
    ::close(reader);

    const std::string log = Path("pty.ev");
    EvtoolProcess recorder({"record", "--port", pty, "--out", log});
    // 21 records are the header and 20 frames, which is what the check for at least 20 recorded
    // frames relies on after the signal.
    ASSERT_TRUE(WaitFor([&] { return FileSize(log) >= 21 * kRecord; })) << recorder.Err();
    recorder.Signal(SIGINT);
    EXPECT_EQ(recorder.Wait(), 0) << recorder.Err();
    const std::string summary = recorder.ReadLine();

    const std::vector<Frame> recorded = WholeLogFrames(log);
    // The summary and the file are two separate accounts of the same recording, and they have to
    // agree.
    EXPECT_EQ(JsonNumber(summary, "recorded"), static_cast<long>(recorded.size())) << summary;
    EXPECT_GE(recorded.size(), 20u);
    // The recorder came in while the line was running: what it kept is a
    // stretch of the session, whole frames in their order, nothing between.
    const auto stream = Frames(line);
    EXPECT_TRUE(IsRunOf(recorded, stream));
    // No status line when stderr is not a terminal.
    EXPECT_EQ(recorder.Err(), "");

    // A second recorder on the same pty after the first closed it.
    const std::string again = Path("again.ev");
    // With a frame limit the recorder ends by itself, so no signal is sent before the wait.
    EvtoolProcess second({"record", "--port", pty, "--out", again, "--frames", "5"});
    EXPECT_EQ(second.Wait(), 0) << second.Err();
    EXPECT_TRUE(IsRunOf(WholeLogFrames(again), stream));

    simulator.Signal(SIGTERM);
    EXPECT_EQ(simulator.Wait(), 0) << simulator.Err();
}

TEST_F(LivePort, ASourceThatGoesAwayEndsTheRecordingWithTheLogWhole) {
    EvtoolProcess simulator({"simulate", "--pty", "--speed", "20"});
    const std::string pty = simulator.ReadLine();
    ASSERT_FALSE(pty.empty()) << simulator.Err();
    const std::string log = Path("lost.ev");
    EvtoolProcess recorder({"record", "--port", pty, "--out", log});
    // Ten frames must be in the log before the source is taken away, so that the recording is cut
    // off in the middle and not before it began.
    ASSERT_TRUE(WaitFor([&] { return FileSize(log) >= 11 * kRecord; })) << recorder.Err();
    simulator.Signal(SIGINT);
    EXPECT_EQ(simulator.Wait(), 0);

    // Losing the source is a failure for the exit status, yet the log must still be closed as a
    // whole one and the summary still printed.
    EXPECT_EQ(recorder.Wait(), 1);
    EXPECT_NE(recorder.Err().find("The connection to COM1 was lost"), std::string::npos)
        << recorder.Err();
    const std::vector<Frame> recorded = WholeLogFrames(log);
    EXPECT_EQ(JsonNumber(recorder.ReadLine(), "recorded"), static_cast<long>(recorded.size()));
    // The simulator was started without a seed, so its session has to equal the one made from
    // default options.
    EXPECT_TRUE(IsRunOf(recorded, Frames(sim::SimulatedCapture(Options(""), 4000))));
}

// The run limits stop a recording by themselves, the log closed whole.
TEST_F(LivePort, RecordStopsOnItsOwnAtItsLimits) {
    // The cases run the simulator inside evtool with seed 3 and are compared with this session,
    // which is made by the same simulator in the test.
    const auto stream = Frames(sim::SimulatedCapture(Options("seed=3"), 2000));
    struct Case {
        const char* name;
        std::string limit;
        long recorded; // -1: any number above 0
    } cases[] = {
        {"frames", "--frames 15", 15},
        {"frames at a sample rate", "--frames 4 --sample-rate 50", 4},
        {"duration", "--duration 0.5", -1},
    };
    for (const Case& c : cases) {
        const std::string log = Path("limit.ev");
        // The cases share one path. Without the removal, a log left by the case before could be
        // taken for the result of this one.
        std::filesystem::remove(log);
        const EvtoolRun run =
            RunEvtool("record --port sim:speed=50,seed=3 --out " + log + " " + c.limit);
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.err;
        // This has to be an ASSERT, because lines[0] is read further down.
        ASSERT_EQ(run.lines.size(), 1u) << c.name;
        const std::vector<Frame> recorded = WholeLogFrames(log);
        EXPECT_EQ(JsonNumber(run.lines[0], "recorded"), static_cast<long>(recorded.size()))
            << c.name;
        // A frame limit is exact, whereas half a second of running gives a number that depends on
        // the machine, so there any frame at all is enough.
        if (c.recorded >= 0) {
            EXPECT_EQ(static_cast<long>(recorded.size()), c.recorded) << c.name;
        } else {
            EXPECT_GT(recorded.size(), 0u) << c.name;
        }
        // Recording at a sample rate may leave frames out, so what it keeps need not be
        // consecutive in the session.
        if (std::string(c.name) != "frames at a sample rate") {
            EXPECT_TRUE(IsRunOf(recorded, stream)) << c.name;
        }
    }
}

// On a terminal, the status line is redrawn in place once a second and
// ended by a newline before the program ends.
TEST_F(LivePort, RecordShowsAStatusLineOnATerminal) {
    // The child is forked by hand because its stderr has to be a terminal: it gets the slave side
    // of this pty, while its stdout goes to /dev/null and the test reads the master.
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::string path = EVTOOL_PATH;
    std::string log = Path("status.ev");
    std::vector<std::string> args = {"record", "--port",     "sim:speed=50", "--out",
                                     log,      "--duration", "2.5"};
    // execv needs an array that ends in a null pointer. The entries point into `path` and `args`,
    // so neither may be changed or destroyed before the fork. It is all built beforehand, leaving
    // the child nothing to do but dup2, execv and, if that fails, _exit.
    std::vector<char*> argv{path.data()};
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(devNull, 1);
        ::dup2(slave, 2);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(devNull);
    ::close(slave);
    // The parent has closed its own slave descriptor by now. If it had not, the terminal would
    // stay open after the child ended and this read would run to its 10 s limit.
    const Bytes shown = Receive(master, 1 << 16); // until the child closes the terminal
    ::close(master);
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);

    const std::string text(shown.begin(), shown.end());
    // A status line starts with a carriage return to go back to the first column and ends with ESC
    // [ K, which erases what a longer line before it left behind. The elapsed time may be 0 to 3
    // seconds, for a run of 2.5.
    const std::regex status(
        "\\r(\\d+) accepted, (\\d+) recorded, (\\d+) unlocked, (\\d+) overruns, [0-9.]+ frames/s, "
        "0:00:0[0-3], log [0-9.]+ KiB\\x1b\\[K");
    const auto lines = std::distance(std::sregex_iterator(text.begin(), text.end(), status),
                                     std::sregex_iterator());
    // Redrawn once a second over 2.5 seconds, the line has to show at least twice.
    EXPECT_GE(lines, 2) << text;
    // The terminal shows the closing newline as CR LF.
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << text;
}

// Both commands decode the same capture with faults in it, once as a file and once through the
// live path, and the whole output must be the same text.
TEST_F(LivePort, DecodeOfAFastReplayEqualsDecodeOfTheFile) {
    const std::string capture = Path("faults.cap");
    ASSERT_EQ(RunEvtool("simulate --faults on --seed 5 --frames 400 --out " + capture).status, 0);
    const EvtoolRun file = RunEvtool("decode " + capture);
    const EvtoolRun port = RunEvtool("decode --port replay-fast:" + capture);
    EXPECT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(port.status, 0) << port.err;
    // Guards the comparison below: two outputs that were both empty or cut short would be equal as
    // well.
    ASSERT_GT(file.lines.size(), 300u);
    EXPECT_EQ(port.out, file.out);
    // The faults made the receive path work: some reads did not lock on.
    EXPECT_GT(JsonNumber(file.lines.back(), "unLocked"), 0);
}

// The "decoded" object of each line that has one.
std::vector<std::string> DecodedObjects(const std::vector<std::string>& lines) {
    std::vector<std::string> objects;
    for (const std::string& line : lines) {
        // Keeps the line from this key to its end and drops what stands before it, so two commands
        // can be compared on their decoded values alone. The closing line with the counts has no
        // such key and is skipped.
        const std::size_t at = line.find("\"decoded\":");
        if (at != std::string::npos) {
            objects.push_back(line.substr(at));
        }
    }
    return objects;
}

TEST_F(LivePort, DecodeOfALogPlaybackEqualsDecodeOfTheLog) {
    const std::string capture = Path("session.cap");
    const std::string log = Path("session.EV");
    // The simulator writes a capture, record turns it into a log, and that log is then decoded
    // directly and through playback. Each step needs the file of the one before, hence the
    // ASSERTs.
    ASSERT_EQ(RunEvtool("simulate --seed 5 --frames 200 --out " + capture).status, 0);
    ASSERT_EQ(RunEvtool("record --from " + capture + " --out " + log).status, 0);
    const EvtoolRun file = RunEvtool("decode --log " + log);
    // At speed 64 the playback takes a fraction of the session's own time.
    const EvtoolRun played = RunEvtool("decode --port log:" + log + ",speed=64");
    EXPECT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(played.status, 0) << played.err;
    const auto expected = DecodedObjects(file.lines);
    ASSERT_GT(expected.size(), 150u);
    EXPECT_EQ(DecodedObjects(played.lines), expected);
    // Playback must lock on to each frame the log holds: with 180 decoded objects the last line
    // has to read {"lockedOn":180,"unLocked":0}.
    EXPECT_EQ(played.lines.back(),
              "{\"lockedOn\":" + std::to_string(expected.size()) + ",\"unLocked\":0}");
}

TEST_F(LivePort, SimulateWritesTheSimulatorsCapture) {
    // Each case says the same thing twice, as command-line arguments and as the simulator's own
    // option text, and the two must give identical bytes. The last one pins the defaults: without
    // --frames, 1000 frames are written.
    struct Case {
        std::string arguments;
        std::string options;
        std::uint64_t frames;
    } cases[] = {
        {"--frames 50", "", 50},
        {"--seed 9 --frames 300 --faults on", "seed=9,faults=on", 300},
        {"--speed 3 --faults damaged,noise --frames 120", "speed=3,faults=damaged,noise", 120},
        {"", "", 1000},
    };
    for (const Case& c : cases) {
        const std::string out = Path("sim.cap");
        const EvtoolRun run = RunEvtool("simulate --out " + out + " " + c.arguments);
        EXPECT_EQ(run.status, 0) << c.arguments << run.err;
        EXPECT_EQ(ReadBytes(out), sim::SimulatedCapture(Options(c.options), c.frames))
            << c.arguments;
    }
    // With "-" as the output the capture goes to stdout and nothing else may be mixed in. The
    // string is built from iterators, so zero bytes in the capture are kept.
    const Bytes stdoutCapture = sim::SimulatedCapture(Options(""), 5);
    EXPECT_EQ(RunEvtool("simulate --out - --frames 5").out,
              std::string(stdoutCapture.begin(), stdoutCapture.end()));
}

TEST_F(LivePort, SimulateServesOneTcpClientAtATime) {
    // Port 0 lets the system choose a free port, so the address has to be taken from the line the
    // simulator prints.
    EvtoolProcess simulator({"simulate", "--tcp", "0", "--speed", "50", "--seed", "4"});
    const std::string where = simulator.ReadLine();
    ASSERT_EQ(where.rfind("tcp:127.0.0.1:", 0), 0u) << where << simulator.Err();
    const auto port = static_cast<std::uint16_t>(std::stoi(where.substr(14)));
    const Bytes stream = sim::SimulatedCapture(Options("seed=4"), 3000);

    // The first client hears the line from its start.
    const int first = Connect(port);
    ASSERT_GE(first, 0);
    // 4096 bytes are the first 16 frames. The client must get them from byte 0, so nothing of the
    // line may have gone by before it connected.
    const Bytes heard = Receive(first, 4096);
    EXPECT_EQ(heard, Bytes(stream.begin(), stream.begin() + 4096));
    // A second one meanwhile is turned away.
    const int second = Connect(port);
    ASSERT_GE(second, 0);
    // The connect succeeds because the kernel completes it; being turned away shows in the
    // connection ending without a single byte.
    EXPECT_TRUE(Receive(second, 1).empty());
    ::close(second);
    ::close(first);

    // The next client is the monitor's receive path, following the line.
    EvtoolProcess decoder({"decode", "--port", where});
    // The printed address serves unchanged as a SOURCE for --port. Three decoded lines show that
    // the decoder is following the line before it is stopped.
    for (int i = 0; i < 3; ++i) {
        const std::string line = decoder.ReadLine();
        EXPECT_EQ(line.rfind("{\"offset\":", 0), 0u) << line << decoder.Err();
    }
    decoder.Signal(SIGTERM);
    EXPECT_EQ(decoder.Wait(), 0) << decoder.Err();
    // Stopped by a signal, decode still has to print its closing counts after the lines read
    // above.
    const std::string rest = decoder.RestOfOutput();
    EXPECT_NE(rest.find("{\"lockedOn\":"), std::string::npos) << rest;
    EXPECT_EQ(decoder.Err(), "") << "a connection the program closed is no news";

    // The session went on where it was: a later piece of the same line.
    const int third = Connect(port);
    ASSERT_GE(third, 0);
    const Bytes later = Receive(third, 1024);
    EXPECT_EQ(later.size(), 1024u);
    // The search starts after the 4096 bytes the first client took, so a session that began again
    // for each client would not pass by repeating its opening.
    EXPECT_TRUE(IsPieceOf(later, Bytes(stream.begin() + 4096, stream.end())));
    ::close(third);

    simulator.Signal(SIGINT);
    EXPECT_EQ(simulator.Wait(), 0) << simulator.Err();
}

// A client that hangs up and connects again at once is served each time:
// its end is seen before its new connection.
TEST_F(LivePort, SimulateServesAClientThatReconnectsAtOnce) {
    // At speed 1000 the first byte comes quickly, which keeps a hundred cycles short.
    EvtoolProcess simulator({"simulate", "--tcp", "0", "--speed", "1000"});
    const std::string where = simulator.ReadLine();
    ASSERT_EQ(where.rfind("tcp:127.0.0.1:", 0), 0u) << where << simulator.Err();
    const auto port = static_cast<std::uint16_t>(std::stoi(where.substr(14)));
    int served = 0;
    for (int cycle = 0; cycle < 100; ++cycle) {
        // One that hangs up before it heard anything, then comes back.
        const int gone = Connect(port);
        ASSERT_GE(gone, 0);
        ::close(gone);
        // This connection follows the close directly. As there is one client at a time, the server
        // has to notice that the former one is gone before it judges this one, or it would turn it
        // away.
        const int fd = Connect(port);
        ASSERT_GE(fd, 0);
        // One byte is enough to tell a served client from a refused one, which gets none.
        served += Receive(fd, 1).size() == 1 ? 1 : 0;
        ::close(fd);
    }
    // The order of events differs from cycle to cycle, hence the many repetitions; a single client
    // turned away leaves 99.
    EXPECT_EQ(served, 100);
    simulator.Signal(SIGINT);
    EXPECT_EQ(simulator.Wait(), 0) << simulator.Err();
}

// Frames that arrive and are followed by silence (the line stays open) are
// all recorded: bytes below the 769-byte receive trigger are announced once
// the line has been quiet for a moment, not held until more come.
TEST_F(LivePort, TheLastFramesBeforeAQuietLineAreRecorded) {
    const Bytes stream = sim::SimulatedCapture(Options(""), 11);
    // 3 frames are 768 bytes, one short of the trigger, so nothing but the quiet line can announce
    // them. 11 frames are 2816 bytes, which pass the trigger but are followed by nothing more.
    for (const std::size_t count : {3u, 11u}) {
        SCOPED_TRACE(count);
        int master = -1, slave = -1;
        char name[64];
        ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        // In raw mode the terminal layer passes bytes through as they are; otherwise it could echo
        // them or change control characters in the binary frames.
        termios raw{};
        ::tcgetattr(slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
        ::close(slave); // until the recorder opens it, the master sees a hangup
        const std::string log = Path("quiet" + std::to_string(count) + ".ev");
        EvtoolProcess recorder({"record", "--port", name, "--out", log});
        // The master reports a hangup while no one has the slave open, so its end means the
        // recorder has opened the device. The frames are written after that.
        ASSERT_TRUE(WaitFor([&] {
            pollfd p{master, POLLOUT, 0};
            return ::poll(&p, 1, 0) == 1 && !(p.revents & POLLHUP);
        })) << recorder.Err();
        ASSERT_EQ(::write(master, stream.data(), count * kRecord),
                  static_cast<ssize_t>(count * kRecord));
        // Record 1 is the second frame: the first only starts the sampling.
        EXPECT_TRUE(WaitFor([&] { return FileSize(log) == count * kRecord; }))
            << FileSize(log) << " bytes";
        // The size was checked before this signal, so the last frames must have reached the file
        // while the line was quiet and not through the shutdown.
        recorder.Signal(SIGTERM);
        EXPECT_EQ(recorder.Wait(), 0) << recorder.Err();
        const std::string summary = recorder.ReadLine();
        // For 3 frames sent, the summary has to say 3 accepted and 2 recorded.
        EXPECT_EQ(JsonNumber(summary, "accepted"), static_cast<long>(count)) << summary;
        EXPECT_EQ(JsonNumber(summary, "recorded"), static_cast<long>(count - 1)) << summary;
        ::close(master);
    }
}

// A capture is streamed: a fast replay of a huge one stops at its duration
// and at SIGTERM, and what never ends is refused.
TEST_F(LivePort, AFastReplayOfAHugeCaptureHonoursEveryStop) {
    const std::string huge = Path("huge.cap");
    { std::ofstream(huge, std::ios::binary).put('\0'); }
    std::error_code ec;
    // Growing the file to 64 GiB leaves a hole that takes up no real space on file systems with
    // sparse files; where the resize is refused, the test is skipped.
    std::filesystem::resize_file(huge, std::uintmax_t{64} << 30, ec);
    if (ec) {
        GTEST_SKIP() << "no sparse file of 64 GiB here: " << ec.message();
    }
    const auto start = std::chrono::steady_clock::now();
    const EvtoolRun timed =
        RunEvtool("record --port replay-fast:" + huge + " --out " + Path("t.ev") + " --duration 1");
    EXPECT_EQ(timed.status, 0) << timed.err;
    // The bound is loose on purpose of slow machines: the run is limited to 1 second, and the rest
    // allows for starting and closing.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));

    EvtoolProcess decoder({"decode", "--port", "replay-fast:" + huge});
    // Gives the decoder time to get into the replay, so the signal meets it at work.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    decoder.Signal(SIGTERM);
    EXPECT_EQ(decoder.Wait(), 0) << decoder.Err();

    const EvtoolRun endless = RunEvtool("decode --port replay-fast:/dev/zero");
    // The command line itself is well formed, so the status is 1, as for a source that cannot be
    // opened, and not 2.
    EXPECT_EQ(endless.status, 1);
    EXPECT_NE(endless.err.find("'/dev/zero': not a regular file"), std::string::npos)
        << endless.err;
    std::filesystem::remove(huge);
}

TEST_F(LivePort, BadSourcesAndOptionsAreSaidPlainly) {
    const std::string capture = Path("one.cap");
    // A real capture lets the cases that name it fail for the reason they test and not for a
    // missing file.
    ASSERT_EQ(RunEvtool("simulate --frames 2 --out " + capture).status, 0);
    // No case may create this file, and its absence is checked after the loop. It also means that
    // the bad log speed has to be refused from the text alone, before the log is looked for.
    const std::string log = Path("bad.ev");
    struct Case {
        const char* name;
        std::string command;
        // 2 stands for a command line that is refused, 1 for a source or an output that could not
        // be opened or created.
        int status;
        // A part of stderr that must appear; the text around it is left free.
        std::string message;
    } cases[] = {
        {"decode, no source", "decode --port", 2, "--port needs a SOURCE"},
        {"decode, unknown kind", "decode --port bogus", 2, "unknown source 'bogus'"},
        {"decode, tcp port 0", "decode --port tcp:127.0.0.1:0", 2, "from 1 to 65535"},
        {"decode, tcp without port", "decode --port tcp:localhost", 2, "tcp:HOST:PORT"},
        {"decode, sim option", "decode --port sim:speed=0", 2, "speed takes a number"},
        {"decode, replay without file", "decode --port replay:", 2, "name is missing"},
        {"decode, file and port", "decode --port sim " + capture, 2, "not both"},
        {"decode, missing device", "decode --port /dev/evtool-no-such-device", 1,
         "cannot open '/dev/evtool-no-such-device': No such file or directory"},
        {"decode, missing replay", "decode --port replay-fast:" + Path("none.cap"), 1,
         "No such file or directory"},
        {"decode, refused tcp", "decode --port tcp:127.0.0.1:1", 1,
         "evtool decode: cannot open 'tcp:127.0.0.1:1': The connection was refused: nothing "
         "listens on 127.0.0.1:1.\n"},
        {"decode, missing log", "decode --port log:" + Path("none.EV") + ",speed=2", 1,
         "No such file or directory"},
        {"decode, log speed", "decode --port log:" + log + ",speed=fast", 2, "speed=X takes"},
        {"record, from and port", "record --port sim --from " + capture + " --out " + log, 2,
         "give one"},
        {"record, unknown kind", "record --port com1 --out " + log, 2, "unknown source"},
        {"record, duration 0", "record --port sim --out " + log + " --duration 0", 2,
         "--duration takes"},
        {"record, duration text", "record --port sim --out " + log + " --duration soon", 2,
         "--duration takes"},
        {"record, frames 0", "record --port sim --out " + log + " --frames 0", 2, "--frames takes"},
        {"record, frames negative", "record --port sim --out " + log + " --frames -3", 2,
         "--frames takes"},
        {"record, limits without port",
         "record --from " + capture + " --out " + log + " --frames 3", 2, "go with --port"},
        {"record, refused tcp", "record --port tcp:127.0.0.1:1 --out " + log, 1,
         "evtool record: cannot open 'tcp:127.0.0.1:1': The connection was refused"},
        {"simulate, no output", "simulate", 2, "expected one of"},
        {"simulate, two outputs", "simulate --pty --tcp 0", 2, "expected one of"},
        {"simulate, frames when served", "simulate --pty --frames 3", 2, "goes with --out"},
        {"simulate, speed 0", "simulate --speed 0 --out " + capture, 2, "speed takes"},
        {"simulate, speed below its range", "simulate --speed 0.0009 --pty", 2,
         "speed takes a number from 0.001 to 1000, not '0.0009'"},
        {"record, a tiny speed", "record --port sim:speed=1e-13 --out " + log, 2,
         "speed takes a number from 0.001 to 1000"},
        {"simulate, speed with more", "simulate --speed 1,seed=3 --out " + capture, 2,
         "not a number"},
        {"simulate, unknown fault", "simulate --faults sparks --out " + capture, 2, "sparks"},
        {"simulate, seed negative", "simulate --seed -1 --out " + capture, 2, "seed"},
        {"simulate, tcp port too big", "simulate --tcp 70000", 2, "0 to 65535"},
        {"simulate, frames 0", "simulate --frames 0 --out " + capture, 2, "--frames takes"},
        {"simulate, no directory", "simulate --out " + Path("no/such/dir.cap"), 1, "cannot create"},
    };
    for (const Case& c : cases) {
        const EvtoolRun run = RunEvtool(c.command);
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << "\n" << run.err;
    }
    // A source that would not open leaves no log behind.
    EXPECT_FALSE(std::filesystem::exists(log));
}

} // namespace
