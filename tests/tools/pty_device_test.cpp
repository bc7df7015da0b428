// The serial-device backend over a pseudo-terminal pair, with the simulated micro-controller
// answering on the master side.
#include "sim/micro_controller_peer.h"
#include "tests/tools/tool_test_support.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using tooltest::Bytes;
using tooltest::RunTool;
using tooltest::TempDir;
using tooltest::ToolResult;

const std::string kLoad = EV_LOAD_PATH;

// Every byte value, so that any translation of the line (CR/LF, XON/XOFF, signals, echo) shows.
Bytes EveryValue(std::uint8_t first) {
    Bytes bytes(256);
    for (int i = 0; i < 256; ++i) {
        // The cast wraps modulo 256, so any `first` gives each value once: from 0x80, index 127
        // holds 0xFF and index 128 holds 0x00.
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return bytes;
}

// The micro-controller on the far end, until byte number `hangUpAt` arrives: then the far end
// closes, as an unplugged adapter goes away, and `closedAt` says when.
void AnswerThenHangUp(int fd, int hangUpAt, std::chrono::steady_clock::time_point& closedAt) {
    sim::MicroController target;
    // With `hangUpAt` at 259 this reads 258 bytes. A byte that does not come within five seconds
    // ends the loop early, so the thread still reaches the close and can be joined.
    for (int received = 1; received < hangUpAt; ++received) {
        pollfd p{fd, POLLIN, 0};
        std::uint8_t byte = 0;
        if (::poll(&p, 1, 5000) <= 0 || ::read(fd, &byte, 1) != 1) {
            break;
        }
        if (auto answer = target.Receive(byte)) {
            ASSERT_EQ(::write(fd, &*answer, 1), 1);
        }
    }
    // Byte number `hangUpAt` is awaited but neither read nor answered, so the tool is waiting for
    // its read-back when the line goes.
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 5000);
    // Taken before the close, so the time measured from it covers the whole of the tool's
    // reaction.
    closedAt = std::chrono::steady_clock::now();
    ::close(fd);
}

class PtyDeviceTest : public ::testing::Test {
  protected:
    TempDir dir;
    tooltest::PtyPair line;
};

TEST_F(PtyDeviceTest, CompleteDownloadWithAWarningForTheMissingModemLines) {
    const Bytes loader = EveryValue(0x00);
    Bytes user = EveryValue(0x80);
    user.insert(user.end(), loader.begin(), loader.end());
    dir.Write("romload.bin", loader);
    dir.Write("user.bin", user);
    sim::MicroControllerPeer peer(line.master, line.slave);
    const ToolResult run =
        RunTool(kLoad, {"--device=" + line.slaveName, "-fuser.bin", "-ccom1"}, dir.path());
    peer.Stop();

    // Shows only the last 300 characters. Without the size check, an output of 120 characters
    // would make the unsigned difference wrap, and substr would throw.
    EXPECT_EQ(run.status, 0) << run.out.substr(run.out.size() > 300 ? run.out.size() - 300 : 0);
    EXPECT_TRUE(run.out.ends_with("\nDownload complete.\n"));
    EXPECT_EQ(run.err, "load: warning: " + line.slaveName +
                           " has no modem control lines; RTS and DTR are not set.\n");
    const sim::MicroController target = peer.Target();
    EXPECT_EQ(target.protocolErrors(), std::vector<std::string>{});
    // One byte goes ahead of the 256 loader bytes and gets no answer, hence 257 in and 256
    // answered.
    EXPECT_EQ(target.bootstrapIn(), 257);
    EXPECT_EQ(target.bootstrapAnswered(), 256);
    EXPECT_EQ(Bytes(target.ram().begin(), target.ram().end()), loader);
    EXPECT_EQ(target.eepromIn(), 512);
    EXPECT_EQ(target.eepromAnswered(), 510);
    EXPECT_EQ(Bytes(target.eeprom().begin(), target.eeprom().begin() + 512), user);
}

TEST_F(PtyDeviceTest, SilentTargetTimesOut) {
    dir.Write("romload.bin", {0x10, 0x11});
    dir.Write("user.bin", {0x20});
    sim::MicroControllerPeer peer(line.master, line.slave, {.silent = true});
    const auto start = std::chrono::steady_clock::now();
    const ToolResult run = RunTool(
        kLoad, {"--device=" + line.slaveName, "--timeout=100", "-fuser.bin", "-ccom2"}, dir.path());
    const auto took = std::chrono::steady_clock::now() - start;
    peer.Stop();
    EXPECT_EQ(run.status, 252);
    // Well under the 2000 ms default: the limit given is the one that applies.
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    EXPECT_TRUE(run.out.ends_with("Ram Data #1:  File data = 10  \nError: micro-controller did not "
                                  "answer.\n\nLoading Aborted.\n"));
    // The leading byte, for which the tool awaits no answer, and then 0x10. The second loader
    // byte, 0x11, must not be sent once 0x10 has gone unanswered.
    EXPECT_EQ(peer.Target().bootstrapIn(), 2);
}

TEST_F(PtyDeviceTest, LineThatGoesAwayEndsTheRunAtOnce) {
    // Equal bytes in a row: a stale receive buffer would pass for their read-back.
    dir.Write("romload.bin", {});
    dir.Write("user.bin", Bytes(4, 0x41));
    std::chrono::steady_clock::time_point closedAt;
    // The bootstrap stage takes 257 bytes even with an empty romload.bin, so byte 257 + 2 is the
    // second EEPROM byte, the one named in the expected output. std::ref is needed because
    // std::thread copies its arguments.
    std::thread farEnd(AnswerThenHangUp, line.master, 257 + 2, std::ref(closedAt));
    // The timeout is ten times the 500 ms allowed below, so a run that merely waits it out can't
    // pass.
    const ToolResult run =
        RunTool(kLoad, {"--device=" + line.slaveName, "--timeout=5000", "-fuser.bin", "-ccom1"},
                dir.path());
    const auto endedAt = std::chrono::steady_clock::now();
    farEnd.join();
    // The thread has closed this descriptor. The pair must forget the number, which the process
    // may since have given to another file.
    line.master = -1;
    EXPECT_EQ(run.status, 251);
    EXPECT_TRUE(run.out.ends_with("Eeprom Data #2:   File data = 41   \nError: the serial line was "
                                  "lost.\n\nLoading Aborted.\n"))
        << run.out.substr(run.out.size() > 300 ? run.out.size() - 300 : 0);
    EXPECT_NE(run.err.find(line.slaveName + ": the line was hung up"), std::string::npos)
        << run.err;
    EXPECT_LT(endedAt - closedAt, 500ms);
}

// No peer is attached here: the bytes sent stay in the pty and nothing comes back, so the run is
// almost all waiting.
TEST_F(PtyDeviceTest, WaitingOnASilentLineSleeps) {
    dir.Write("romload.bin", {0x10});
    dir.Write("user.bin", {0x20});
    const auto start = std::chrono::steady_clock::now();
    tooltest::ToolProcess load(
        kLoad, {"--device=" + line.slaveName, "--timeout=1000", "-fuser.bin", "-ccom1"},
        dir.path());
    EXPECT_EQ(load.Wait(), 252);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    EXPECT_GE(wall.count(), 1.0);
    // A wall time of 1.0 s allows 50 ms of processor time. A loop that polled without sleeping
    // would use close to the whole second.
    EXPECT_LT(load.CpuSeconds(), 0.05 * wall.count()) << "of " << wall.count() << " s";
}

TEST_F(PtyDeviceTest, ModemLineToolsRefuseALineWithoutModemLines) {
    sim::MicroControllerPeer peer(line.master, line.slave);
    for (const std::string program : {EV_LINEA_PATH, EV_LINEB_PATH}) {
        SCOPED_TRACE(program);
        const ToolResult run =
            RunTool(program, {"--device=" + line.slaveName, "-ccom1"}, dir.path());
        EXPECT_EQ(run.status, 251);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(line.slaveName + " has no modem control lines (RTS, DTR) to set."),
                  std::string::npos)
            << run.err;
    }
    peer.Stop();
    // One peer serves both programs, so a zero here means that neither sent a byte before
    // refusing. load, by contrast, only warns about such a line and goes on.
    EXPECT_EQ(peer.Target().bootstrapIn(), 0);
}

TEST_F(PtyDeviceTest, ConsoleIsUsedOnlyWithForce) {
    dir.Write("romload.bin", {0x10});
    dir.Write("user.bin", {0x20});
    // Drops the five characters of "/dev/": "/dev/pts/3" becomes "pts/3".
    const std::string console = line.slaveName.substr(5); // "pts/N" as sysfs would name it
    // The console check has to follow the link to recognise the terminal, while the message must
    // name the path as it was given.
    std::filesystem::create_symlink(line.slaveName, dir.path() / "link");
    dir.Write("active", Bytes(console.begin(), console.end()));
    // The name has to be cut out of its surroundings: "console=pts/3,7680n8" must still match
    // "pts/3".
    const std::string cmdline = "quiet console=" + console + ",7680n8";
    dir.Write("cmdline", Bytes(cmdline.begin(), cmdline.end()));
    const std::string viaSysfs = "EV_CONSOLE_ACTIVE_FILE=" + (dir.path() / "active").string();
    // No file named "none" is written, so the console can be found only through the kernel command
    // line.
    const std::string viaCmdline = "EV_CONSOLE_ACTIVE_FILE=" + (dir.path() / "none").string();
    const std::string cmdlineFile = "EV_KERNEL_CMDLINE_FILE=" + (dir.path() / "cmdline").string();
    const std::string refused =
        " is the system console (" + console + "): add --force-console to use it all the same.\n";
    struct Case {
        const char* name;
        std::string program;
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
        std::string err; // how stderr begins
    };
    const Case cases[] = {
        {"load, sysfs",
         kLoad,
         {"--device=" + line.slaveName},
         {viaSysfs},
         251,
         "load: " + line.slaveName + refused},
        {"load, cmdline",
         kLoad,
         {"--device=" + line.slaveName},
         {viaCmdline, cmdlineFile},
         251,
         "load: " + line.slaveName + refused},
        {"load, symlink",
         kLoad,
         {"--device=" + (dir.path() / "link").string()},
         {viaSysfs},
         251,
         "load: " + (dir.path() / "link").string() + refused},
        {"linea",
         EV_LINEA_PATH,
         {"--device=" + line.slaveName},
         {viaSysfs},
         251,
         "linea: " + line.slaveName + refused},
        {"lineb",
         EV_LINEB_PATH,
         {"--device=" + line.slaveName},
         {viaSysfs},
         251,
         "lineb: " + line.slaveName + refused},
        {"load, forced",
         kLoad,
         {"--device=" + line.slaveName, "--force-console"},
         {viaSysfs},
         0,
         "load: warning: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new peer for each case, so that its byte count starts at zero.
        sim::MicroControllerPeer peer(line.master, line.slave);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-fuser.bin", "-ccom1"});
        const ToolResult run = RunTool(c.program, args, dir.path(), {}, c.env);
        peer.Stop();
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(run.err.starts_with(c.err)) << run.err;
        // A refused run must leave the line untouched. The forced one sends the full 257 bytes
        // although romload.bin holds a single byte.
        EXPECT_EQ(peer.Target().bootstrapIn(), c.status == 0 ? 257 : 0);
    }
}

} // namespace
