/*
 * Checks the way from a source's text to a working COM port. ParseSource splits the text into a
 * form and MakeByteSource builds the source object from the same text; DefaultPortMap chooses
 * devices from a scan, ParsePortOption overrides single ports, and ApplyPortMap puts the result
 * behind the port names. Failures come back as a false or null result with the reason in the
 * caller's error string, and most tests are tables of such texts and reasons. The comm driver's
 * ports are shared by the whole process, so the test that opens them resets them before and after.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/log_playback_source.h"
#include "platform/replay_byte_source.h"
#include "qt_sources/serial_device_source.h"
#include "qt_sources/tcp_byte_source.h"
#include "sources/tcp_socket_source.h"
#include "sim/simulator_byte_source.h"
#include "sources/byte_source_factory.h"
#include "sources/port_map.h"

namespace {

namespace fs = std::filesystem;
using Kind = win::SourceForm::Kind;

// Each row gives every field of the form, so a field that does not belong to the kind must stay
// empty or 0.
TEST(ByteSourceFactory, ReadsEveryKindOfSource) {
    struct Row {
        const char* text;
        Kind kind;
        const char* path;
        const char* host;
        std::uint16_t port;
        const char* options;
    };
    // Only the first colon ends the kind: "replay:/tmp/a:b.bin" keeps the colon in its path. For
    // "tcp:[::1]:4001" the brackets come off, leaving host "::1" and port 4001. 65535 is the
    // highest port there is.
    constexpr Row rows[] = {
        {"/dev/ttyUSB0", Kind::Device, "/dev/ttyUSB0", "", 0, ""},
        {"/dev/pts/7", Kind::Device, "/dev/pts/7", "", 0, ""},
        {"tcp:127.0.0.1:2000", Kind::Tcp, "", "127.0.0.1", 2000, ""},
        {"tcp:bridge.local:65535", Kind::Tcp, "", "bridge.local", 65535, ""},
        {"tcp:[::1]:4001", Kind::Tcp, "", "::1", 4001, ""},
        {"replay:run.bin", Kind::Replay, "run.bin", "", 0, ""},
        {"replay:/tmp/a:b.bin", Kind::Replay, "/tmp/a:b.bin", "", 0, ""},
        {"replay-fast:run.bin", Kind::ReplayFast, "run.bin", "", 0, ""},
        {"sim", Kind::Sim, "", "", 0, ""},
        {"sim:faults=2,seed=7", Kind::Sim, "", "", 0, "faults=2,seed=7"},
    };
    for (const Row& row : rows) {
        std::string error;
        const auto form = win::ParseSource(row.text, error);
        // An assertion, because the lines below read through form. It ends the whole test, so
        // later rows are not tried.
        ASSERT_TRUE(form) << row.text << ": " << error;
        EXPECT_EQ(form->kind, row.kind) << row.text;
        EXPECT_EQ(form->path, row.path) << row.text;
        EXPECT_EQ(form->host, row.host) << row.text;
        EXPECT_EQ(form->port, row.port) << row.text;
        EXPECT_EQ(form->options, row.options) << row.text;
    }
}

TEST(ByteSourceFactory, ReadsALogPlaybackAndItsSpeed) {
    struct Row {
        const char* text;
        const char* path; // null: refused
        double speed;
        const char* says;
    };
    // A comma belongs to the file name unless ",speed=" follows it: "/tmp/a,b.EV,speed=0.5" gives
    // "/tmp/a,b.EV" at 0.5, and without the option the same name plays at 1. 0.015625 is exactly
    // 1/64. 1024 is accepted and 1025 refused. "nan" needs its own row because NaN compares false
    // with any limit, so a check for "too low or too high" would let it through.
    constexpr Row rows[] = {
        {"log:run.EV", "run.EV", 1, ""},
        {"log:run.EV,speed=4", "run.EV", 4, ""},
        {"log:/tmp/a,b.EV,speed=0.5", "/tmp/a,b.EV", 0.5, ""},
        {"log:/tmp/a,b.EV", "/tmp/a,b.EV", 1, ""},
        {"log:run.EV,speed=0.015625", "run.EV", 1.0 / 64, ""},
        {"log:run.EV,speed=1024", "run.EV", 1024, ""},
        {"log:", nullptr, 0, "the log file's name is missing"},
        {"log:,speed=2", nullptr, 0, "the log file's name is missing"},
        {"log:run.EV,speed=", nullptr, 0, "speed=X takes a number"},
        {"log:run.EV,speed=0", nullptr, 0, "speed=X takes a number"},
        {"log:run.EV,speed=-2", nullptr, 0, "speed=X takes a number"},
        {"log:run.EV,speed=2x", nullptr, 0, "speed=X takes a number"},
        {"log:run.EV,speed=1025", nullptr, 0, "speed=X takes a number"},
        {"log:run.EV,speed=nan", nullptr, 0, "speed=X takes a number"},
    };
    for (const Row& row : rows) {
        std::string error;
        const auto form = win::ParseSource(row.text, error);
        // A refused row has no form to look at, so only the reason is checked, and it may stand
        // anywhere in the message.
        if (row.path == nullptr) {
            EXPECT_FALSE(form) << row.text;
            EXPECT_NE(error.find(row.says), std::string::npos) << row.text << " gave: " << error;
            continue;
        }
        ASSERT_TRUE(form) << row.text << ": " << error;
        EXPECT_EQ(form->kind, Kind::Log) << row.text;
        EXPECT_EQ(form->path, row.path) << row.text;
        EXPECT_DOUBLE_EQ(form->speed, row.speed) << row.text;
        // The speed has to reach the source object as well as the form. The test writes no log
        // file, so making the source must work without one.
        const auto source =
            std::dynamic_pointer_cast<win::LogPlaybackSource>(win::MakeByteSource(row.text, error));
        ASSERT_NE(source, nullptr) << row.text;
        EXPECT_DOUBLE_EQ(source->Speed(), row.speed) << row.text;
    }
}

TEST(ByteSourceFactory, NamesWhatIsWrongWithABadSource) {
    struct Row {
        const char* text;
        const char* says;
    };
    // The port rows sit on both sides of the range, at 0 and 65536, with "20x0" for digits
    // followed by other text. "tcp:::1:2000" has a host with colons of its own, so it must be told
    // apart from "tcp::2000", whose host is empty. "simulator" begins with "sim" but is not it: a
    // matching start is not enough.
    constexpr Row rows[] = {
        {"", "no source given"},
        {"ttyUSB0", "unknown source 'ttyUSB0'"},
        {"COM2", "unknown source 'COM2'"},
        {"tcp:", "expected tcp:HOST:PORT"},
        {"tcp:localhost", "expected tcp:HOST:PORT"},
        {":2000", "unknown source"},
        {"tcp::2000", "the host is missing"},
        {"tcp:host:", "the port must be a number from 1 to 65535"},
        {"tcp:host:0", "the port must be a number from 1 to 65535"},
        {"tcp:host:65536", "the port must be a number from 1 to 65535"},
        {"tcp:host:20x0", "the port must be a number from 1 to 65535"},
        {"tcp:host:-1", "the port must be a number from 1 to 65535"},
        {"tcp:::1:2000", "put an IPv6 host in brackets"},
        {"tcp:[::1:2000", "an IPv6 host is written [ADDRESS]:PORT"},
        {"replay:", "the capture file's name is missing"},
        {"replay-fast:", "the capture file's name is missing"},
        {"simulator", "unknown source 'simulator'"},
    };
    for (const Row& row : rows) {
        std::string error;
        EXPECT_FALSE(win::ParseSource(row.text, error)) << row.text;
        EXPECT_NE(error.find(row.says), std::string::npos) << row.text << " gave: " << error;
        // Emptied so that the last check proves MakeByteSource gave a reason itself and did not
        // just leave the one from ParseSource.
        error.clear();
        EXPECT_EQ(win::MakeByteSource(row.text, error), nullptr) << row.text;
        EXPECT_FALSE(error.empty()) << row.text;
    }
}

// The cast gives null both when nothing was made and when the source is of another class. The test
// sets up no device, server or capture file, so making a source must not depend on opening it.
TEST(ByteSourceFactory, MakesEachKindTheSimulatedControllerAmongThem) {
    std::string error;
    EXPECT_NE(std::dynamic_pointer_cast<win::SerialDeviceSource>(
                  win::MakeByteSource("/dev/pts/9", error)),
              nullptr);
    const auto tcp =
        std::dynamic_pointer_cast<win::TcpSocketSource>(win::MakeByteSource("tcp:h:7", error));
    ASSERT_NE(tcp, nullptr);
    EXPECT_EQ(tcp->Host(), "h");
    EXPECT_EQ(tcp->Port(), 7);
    EXPECT_NE(std::dynamic_pointer_cast<win::PacedReplaySource>(
                  win::MakeByteSource("replay:x.bin", error)),
              nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<win::FastReplaySource>(
                  win::MakeByteSource("replay-fast:x.bin", error)),
              nullptr);

    // The simulated controller is the factory's own; its options are its own
    // to refuse.
    EXPECT_NE(std::dynamic_pointer_cast<sim::SimulatorByteSource>(
                  win::MakeByteSource("sim:seed=3", error)),
              nullptr)
        << error;
    EXPECT_NE(
        std::dynamic_pointer_cast<sim::SimulatorByteSource>(win::MakeByteSource("sim", error)),
        nullptr)
        << error;
    EXPECT_EQ(win::MakeByteSource("sim:bad=1", error), nullptr);
    // rfind from position 0 can match only at the start, so the message must begin with the quoted
    // source, followed by the simulator's own reason.
    EXPECT_EQ(error.rfind("'sim:bad=1': unknown option 'bad'", 0), 0u) << error;
}

// A stand-in for /sys/class/tty: each tty a folder, hardware-backed ones with
// a device link into a stand-in device tree.
class SysfsTree {
  public:
    // The folder has a fixed name, so what an interrupted run left behind is cleared first, and
    // only one tree may exist at a time.
    SysfsTree() : root_(fs::path(testing::TempDir()) / "sysfs-stand-in") {
        fs::remove_all(root_);
        fs::create_directories(root_ / "class/tty");
    }
    ~SysfsTree() { fs::remove_all(root_); }

    // Tty("ttyS1", "pnp0/00:06/tty/ttyS1", "4") makes class/tty/ttyS1 with a device link to
    // devices/pnp0/00:06/tty/ttyS1 and a type file holding 4. Empty hardware leaves out the link,
    // and a null type leaves out the file.
    void Tty(const std::string& name, const std::string& hardware, const char* type = nullptr) {
        const fs::path dir = root_ / "class/tty" / name;
        fs::create_directories(dir);
        if (!hardware.empty()) {
            // The target is made first, so the link never dangles.
            fs::create_directories(root_ / "devices" / hardware);
            fs::create_directory_symlink(root_ / "devices" / hardware, dir / "device");
        }
        if (type != nullptr) {
            // The temporary stream is closed at the end of the statement, so the file is complete
            // before a scan reads it.
            std::ofstream(dir / "type") << type << "\n";
        }
    }
    // Takes the names separated by spaces; a second call replaces the list.
    void Consoles(const std::string& names) {
        std::ofstream(root_ / "class/tty/console-active") << names << "\n";
    }
    // Holds paths only, so the tree must still exist when DefaultPortMap uses the result.
    win::SerialDeviceScan Scan() const {
        win::SerialDeviceScan scan;
        scan.ttyClassDir = (root_ / "class/tty").string();
        scan.consoleActiveFile = (root_ / "class/tty/console-active").string();
        return scan;
    }

  private:
    fs::path root_;
};

// Eight ttys compete for four ports. tty1 has no hardware, ttyS0 is a console and ttyS2 has type
// 0, which leaves five; the two USB adapters go first, then ttyS1 and ttyS3, and ttyS4 finds no
// port free. ttyUSB2 must come before ttyUSB10, so the order is by number: as plain text "10"
// would sort before "2".
TEST(DefaultPortMap, PutsUsbAdaptersFirstAndLeavesTheConsoleOut) {
    SysfsTree sys;
    sys.Tty("tty1", "");                                    // a virtual terminal
    sys.Tty("ttyS0", "pnp0/00:05/tty/ttyS0", "4");          // the console
    sys.Tty("ttyS1", "pnp0/00:06/tty/ttyS1", "4");          // a real UART
    sys.Tty("ttyS2", "platform/serial8250/tty/ttyS2", "0"); // an empty UART slot
    sys.Tty("ttyUSB10", "pci0000:00/usb1/1-2/1-2:1.0/ttyUSB10");
    sys.Tty("ttyUSB2", "pci0000:00/usb1/1-1/1-1:1.0/ttyUSB2");
    sys.Tty("ttyS3", "pnp0/00:07/tty/ttyS3", "4");
    sys.Tty("ttyS4", "pnp0/00:08/tty/ttyS4", "4");
    sys.Consoles("tty0 ttyS0");

    const win::PortMap map = win::DefaultPortMap(sys.Scan());
    EXPECT_EQ(map.sources[0], "/dev/ttyUSB2");
    EXPECT_EQ(map.sources[1], "/dev/ttyUSB10");
    EXPECT_EQ(map.sources[2], "/dev/ttyS1");
    EXPECT_EQ(map.sources[3], "/dev/ttyS3");
    // tty0 is named as a console too but has no entry in the tree, so only ttyS0 is reported.
    EXPECT_EQ(map.consoles, std::vector<std::string>{"/dev/ttyS0"});
    EXPECT_EQ(win::FormatPortMap(map),
              "COM1=/dev/ttyUSB2\n"
              "COM2=/dev/ttyUSB10\n"
              "COM3=/dev/ttyS1\n"
              "COM4=/dev/ttyS3\n"
              "/dev/ttyS0 is left out: it is a system console, where the kernel and a login prompt\n"
              "  read and write, so no COM port stands for it\n");
}

// The console is left out even when it is the only device, and the text still says why.
TEST(DefaultPortMap, AMachineWithOnlyAConsoleMapsNothing) {
    SysfsTree sys;
    sys.Tty("ttyS0", "pnp0/00:05/tty/ttyS0", "4");
    sys.Consoles("ttyS0");
    const win::PortMap map = win::DefaultPortMap(sys.Scan());
    EXPECT_EQ(win::FormatPortMap(map),
              "COM1 not mapped\nCOM2 not mapped\nCOM3 not mapped\nCOM4 not mapped\n"
              "/dev/ttyS0 is left out: it is a system console, where the kernel and a login prompt\n"
              "  read and write, so no COM port stands for it\n");
}

// Replacing a port the map already holds is not a repeat; only a second option for the same port
// is. The lower-case "com4" is accepted too.
TEST(PortOptions, OverrideOnePortEachAndSayWhatIsWrong) {
    win::PortMap map;
    map.sources[0] = "/dev/ttyUSB0";
    map.sources[1] = "/dev/ttyUSB1";
    std::string error;
    ASSERT_TRUE(win::ParsePortOption("COM2=tcp:127.0.0.1:2000", map, error)) << error;
    ASSERT_TRUE(win::ParsePortOption("com4=/dev/ttyS0", map, error)) << error;
    EXPECT_EQ(map.sources[0], "/dev/ttyUSB0");
    EXPECT_EQ(map.sources[1], "tcp:127.0.0.1:2000");
    EXPECT_EQ(map.sources[3], "/dev/ttyS0") << "an explicit option may map a console";

    struct Row {
        const char* value;
        const char* says;
    };
    // COM10 must not be read as COM1 with something after it. The three COM3 rows each get their
    // own reason and not "given twice", so a refused option does not count as given.
    constexpr Row rows[] = {
        {"COM2=replay:x", "COM2 is given twice"},
        {"COM5=/dev/ttyUSB0", "expected COMn=SOURCE with n from 1 to 4"},
        {"COM0=/dev/ttyUSB0", "expected COMn=SOURCE"},
        {"LPT1=/dev/ttyUSB0", "expected COMn=SOURCE"},
        {"COM1", "expected COMn=SOURCE"},
        {"=/dev/ttyUSB0", "expected COMn=SOURCE"},
        {"COM10=/dev/ttyUSB0", "expected COMn=SOURCE"},
        {"COM3=", "--port COM3: no source given"},
        {"COM3=tcp:host:99999", "--port COM3: 'tcp:host:99999': the port must be"},
        {"COM3=usb0", "--port COM3: unknown source 'usb0'"},
    };
    for (const Row& row : rows) {
        // Copied anew for each row, so a change is pinned to the row that made it.
        const win::PortMap before = map;
        EXPECT_FALSE(win::ParsePortOption(row.value, map, error)) << row.value;
        EXPECT_NE(error.find(row.says), std::string::npos) << row.value << " gave: " << error;
        EXPECT_EQ(map.sources, before.sources) << row.value;
    }
}

TEST(PortOptions, ApplyingTheMapPutsEachSourceBehindItsName) {
    win::ResetComm();
    win::PortMap map;
    // The missing file makes the mapping visible without a device: an unmapped port answers
    // IE_BADID, a mapped one whose source cannot open answers IE_HARDWARE. Applying the map
    // succeeds all the same, as the file matters only at OpenComm.
    map.sources[1] = "replay-fast:" + testing::TempDir() + "no-such-capture.bin";
    std::string error;
    ASSERT_TRUE(win::ApplyPortMap(map, error)) << error;
    EXPECT_EQ(win::OpenComm("COM1", 8192, 16), win::IE_BADID) << "not mapped";
    EXPECT_EQ(win::OpenComm("COM2", 8192, 16), win::IE_HARDWARE) << "mapped, file missing";

    // The bad entry stands before the good one. Had the failed call cleared the ports before
    // checking, COM2 would answer IE_BADID below.
    map.sources[0] = "sim:bad";
    EXPECT_FALSE(win::ApplyPortMap(map, error));
    EXPECT_EQ(error.rfind("COM1: ", 0), 0u) << error;
    EXPECT_EQ(win::OpenComm("COM2", 8192, 16), win::IE_HARDWARE) << "a failed map changes nothing";
    win::ResetComm();
}

} // namespace
