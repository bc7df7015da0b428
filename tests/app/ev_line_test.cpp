// EV --headless on real lines: a pseudo-terminal written at the line's pace,
// the same behind ser2net, and a TCP peer that resets the connection. Every
// frame is accepted and recorded; when the line goes the program says so once
// and disconnects, with the log whole.
#include <gtest/gtest.h>

#include <thread>

#include "tests/app/ev_process.h"
#include "tests/app/ev_run.h"
#include "tests/qt_sources/pty_pair.h"
#include "tests/qt_sources/tcp_peers.h"

namespace {

using namespace std::chrono_literals;

constexpr unsigned kFrames = 6;
constexpr char kConnected[] = "wait frames 0";

// Frames short of the receive trigger are read when the line goes: the
// program then shows its message.
std::string LineScript(const std::string& log, int framesBeforeLoss = 0) {
    return Fill(R"(timeout 20000
menu "&New EV Log"
file {LOG}
menu Connect
wait frames 0
wait frames {N}
answer Ok
show frames
)",
                {{"LOG", log}, {"N", std::to_string(framesBeforeLoss)}});
}

// What every lost line must leave: all frames accepted and recorded (all but
// the first after New EV Log), one message, the port closed and the log
// still named.
void ExpectLostOnceWithTheLogWhole(EvProcess& ev, const std::string& log) {
    ASSERT_EQ(ev.Finish(), 0) << ev.Stderr();
    const Transcript& t = ev.transcript;
    EXPECT_TRUE(t.All("error").empty()) << ev.Stderr();
    ASSERT_NE(t.Last("frames"), nullptr);
    EXPECT_EQ((*t.Last("frames"))["accepted"].Int(), static_cast<int>(kFrames));
    EXPECT_EQ(t.Boxes(), (std::vector<std::string>{"CommPort Failure | The connection to COM1 "
                                                   "was lost.\n\nThe port has been closed."}));
    const Json* menu = t.Last("menu", "close");
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(MenuItem(*menu, 256)["grayed"].boolean) << "Connect enabled again";
    EXPECT_TRUE(MenuItem(*menu, 257)["grayed"].boolean);
    EXPECT_FALSE(MenuItem(*menu, 114)["grayed"].boolean) << "the log is named: Review Log";
    const Bytes bytes = ReadBytes(log);
    ASSERT_EQ(bytes.size(), kFrames * 256);
    EXPECT_EQ(Bytes(bytes.begin() + 256, bytes.end()), Frames(kFrames - 1, 2));
    EXPECT_EQ(bytes[5 + 3], kFrames - 2);
}

// A hang-up throws away what the line still holds: the writer gives the
// reader a moment for the last bytes, as a line's last frame is long read
// before its cable is pulled.
void LetTheLastBytesBeRead() {
    std::this_thread::sleep_for(300ms);
}

std::string Dump(const Transcript& t) {
    std::string out;
    for (const Json& e : t.events) {
        out += e["event"].Str() + " " + e["text"].Str() + e["message"].Str() + "\n";
    }
    return out;
}

bool TranscriptSays(EvProcess& ev, const char* event) {
    const bool said = ev.WaitForEvent(event) != nullptr;
    EXPECT_TRUE(said) << Dump(ev.transcript) << ev.Stderr();
    return said;
}

TEST(EvLine, APseudoTerminalAtLinePaceThenItsOtherEndCloses) {
    ScratchDir dir;
    Pty pty;
    ASSERT_FALSE(pty.Path().empty());
    const std::string log = dir.File("pty.ev");
    EvProcess ev({"--headless", "--port", "COM1=" + pty.Path(), "--script",
                  ScriptFile(dir.File(""), LineScript(log))});
    ASSERT_NE(ev.WaitForStep(kConnected), nullptr) << ev.Stderr();
    pty.WriteAtLinePace(Frames(kFrames));
    LetTheLastBytesBeRead();
    pty.CloseMaster();
    ExpectLostOnceWithTheLogWhole(ev, log);
}

std::uint16_t FreeLoopbackPort() {
    LoopbackSocket probe(false);
    return probe.Port();
}

// Waits until a server listens on the port.
bool Listening(std::uint16_t port) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        const bool up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        if (up) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

TEST(EvLine, ThroughSer2netThenThePtyBehindItCloses) {
    ScratchDir dir;
    Pty pty;
    const std::uint16_t port = FreeLoopbackPort();
    Ser2net server(pty.Path(), port);
    ASSERT_TRUE(server.Started()) << "ser2net is not installed (scripts/install-deps)";
    ASSERT_TRUE(Listening(port));
    std::this_thread::sleep_for(200ms); // ser2net lets go of the probe's pty

    const std::string log = dir.File("ser2net.ev");
    EvProcess ev({"--headless", "--port", "COM1=tcp:127.0.0.1:" + std::to_string(port), "--script",
                  ScriptFile(dir.File(""), LineScript(log))});
    ASSERT_NE(ev.WaitForStep(kConnected), nullptr) << ev.Stderr();
    std::this_thread::sleep_for(500ms); // ser2net opens the pty once a client is in
    pty.WriteAtLinePace(Frames(kFrames));
    LetTheLastBytesBeRead();
    pty.CloseMaster(); // ser2net then closes the connection
    ExpectLostOnceWithTheLogWhole(ev, log);
}

TEST(EvLine, APeerThatResetsTheConnection) {
    ScratchDir dir;
    LoopbackSocket listener(true);
    const std::string log = dir.File("reset.ev");
    EvProcess ev({"--headless", "--port", "COM1=tcp:127.0.0.1:" + std::to_string(listener.Port()),
                  "--script", ScriptFile(dir.File(""), LineScript(log, 3))});
    timeval patience{20, 0}; // a program that never connects fails the test
    setsockopt(listener.Fd(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    const int peer = accept(listener.Fd(), nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_NE(ev.WaitForStep(kConnected), nullptr) << ev.Stderr();
    const Bytes frames = Frames(kFrames);
    ASSERT_EQ(write(peer, frames.data(), frames.size()), static_cast<ssize_t>(frames.size()));
    // The bytes are in before the reset, which would throw away what the
    // program has not read yet.
    ASSERT_TRUE(TranscriptSays(ev, "frames"));
    linger reset{1, 0}; // close with RST
    setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(peer);
    ExpectLostOnceWithTheLogWhole(ev, log);
}

} // namespace
