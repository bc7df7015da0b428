// The machine's console is never a tool's default and is used by name only with --force-console.
// The console lists are stand-in files; the serial backends here never open a device.
#include "tests/tools/tool_test_support.h"
#include "tools/load/load1.h"
#include "tools/uart_access/console_guard.h"
#include "tools/uart_access/direct_io_uart.h"
#include "tools/uart_access/serial_device_uart.h"

#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>

namespace {

using tooltest::TempDir;

// Stand-ins for the sysfs list and the kernel command line; a file not given does not exist.
uart::ConsoleFiles StandIns(const TempDir& dir, std::optional<std::string> active,
                            std::optional<std::string> cmdline = std::nullopt) {
    uart::ConsoleFiles files{(dir.path() / "active").string(), (dir.path() / "cmdline").string()};
    // Cases in one test share the directory, so the lists of the case before must go first; a
    // leftover cmdline would otherwise still be there for a case that gives none. Removing a file
    // that does not exist is no error.
    std::filesystem::remove(files.active);
    std::filesystem::remove(files.cmdline);
    if (active) {
        // An empty string still writes a file, and an empty list is not the same as no list:
        // "sysfs has the say" depends on that difference.
        dir.Write("active", tooltest::Bytes(active->begin(), active->end()));
    }
    if (cmdline) {
        dir.Write("cmdline", tooltest::Bytes(cmdline->begin(), cmdline->end()));
    }
    return files;
}

TEST(ConsoleGuard, FindsTheConsoleADeviceIs) {
    TempDir dir;
    tooltest::PtyPair pty;
    // The first five characters are "/dev/", which the console lists leave out.
    const std::string ptyName = pty.slaveName.substr(5); // "pts/N"
    // The link leads to a pseudo-terminal that exists while pty lives, so following it ends at a
    // real device.
    std::filesystem::create_symlink(pty.slaveName, dir.path() / "link");
    const std::string link = (dir.path() / "link").string();
    struct Case {
        const char* name;
        std::optional<std::string> active;
        std::optional<std::string> cmdline;
        std::string device;
        std::string console;
    };
    // An empty console means the device is none. ttyS1 against /dev/ttyS10 rules out a match by
    // prefix. tty0 stands for whichever virtual terminal is on show, so it covers /dev/tty3 but no
    // serial port. On the command line, the options after the comma in "ttyS0,115200n8" are not
    // part of the name. An empty sysfs list still outranks a command line that names ttyS0.
    const Case cases[] = {
        {"sysfs name", "ttyS0\n", std::nullopt, "/dev/ttyS0", "ttyS0"},
        {"second of two", "tty0 ttyS0\n", std::nullopt, "/dev/ttyS0", "ttyS0"},
        {"another port", "ttyS1\n", std::nullopt, "/dev/ttyS0", ""},
        {"no prefix match", "ttyS1\n", std::nullopt, "/dev/ttyS10", ""},
        {"tty0 is the VT on show", "tty0\n", std::nullopt, "/dev/tty3", "tty0"},
        {"tty0 is no serial port", "tty0\n", std::nullopt, "/dev/ttyS0", ""},
        {"/dev/console", "ttyS0\n", std::nullopt, "/dev/console", "ttyS0"},
        {"symlink followed", ptyName + "\n", std::nullopt, link, ptyName},
        {"cmdline without sysfs", std::nullopt, "quiet console=tty0 console=ttyS0,115200n8\n",
         "/dev/ttyS0", "ttyS0"},
        {"cmdline /dev/ name", std::nullopt, "console=/dev/ttyS1\n", "/dev/ttyS1", "ttyS1"},
        {"cmdline after -- is init's", std::nullopt, "console=tty0 -- console=ttyS0\n",
         "/dev/ttyS0", ""},
        {"sysfs has the say", "", "console=ttyS0\n", "/dev/ttyS0", ""},
        {"nothing known", std::nullopt, std::nullopt, "/dev/ttyS0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uart::ConsoleFiles files = StandIns(dir, c.active, c.cmdline);
        EXPECT_EQ(uart::ConsoleIn(c.device, uart::ActiveConsoles(files)), c.console);
    }
}

// Says which device it would have opened, and opens none.
class NeverOpens : public uart::SerialDeviceUart {
  public:
    using SerialDeviceUart::SerialDeviceUart;
    std::vector<std::string> opened;

  protected:
    // Failing with ENOENT puts "No such file or directory" into the error of a port that got past
    // the guard. Open fails either way, so the list of opened paths is what tells a refusal from
    // an attempt.
    int OpenDevice(const std::string& path) override {
        opened.push_back(path);
        errno = ENOENT;
        return -1;
    }
};

TEST(ConsoleGuard, DefaultIsRefusedAndANamedConsoleNeedsForce) {
    TempDir dir;
    // Both serial ports are consoles here, so the default is refused for com1 and com2 alike.
    const uart::ConsoleFiles serialConsoles = StandIns(dir, "ttyS0 ttyS1\n");
    struct Case {
        const char* name;
        std::string device; // empty for the port's default
        std::uint16_t comaddrs;
        bool force;
        std::string error;
        std::vector<std::string> opened;
    };
    // With no device named, the address picks the port: 0x3F0 gives /dev/ttyS0 and 0x2F0 gives
    // /dev/ttyS1. A named device wins over the address, which is why the last two cases pass
    // com2's address and still speak of ttyS0. Force lifts the refusal of a named console, never
    // that of a default.
    const Case cases[] = {
        {"com1 default",
         "",
         0x3F0,
         false,
         "/dev/ttyS0 is the system console (ttyS0) and is never used by default: choose the "
         "serial port with --device=PATH",
         {}},
        {"com2 default",
         "",
         0x2F0,
         false,
         "/dev/ttyS1 is the system console (ttyS1) and is never used by default: choose the "
         "serial port with --device=PATH",
         {}},
        {"default even with force",
         "",
         0x3F0,
         true,
         "/dev/ttyS0 is the system console (ttyS0) and is never used by default: choose the "
         "serial port with --device=PATH",
         {}},
        {"named",
         "/dev/ttyS0",
         0x2F0,
         false,
         "/dev/ttyS0 is the system console (ttyS0): add --force-console to use it all the same",
         {}},
        {"named with force",
         "/dev/ttyS0",
         0x2F0,
         true,
         "can't open serial device /dev/ttyS0: No such file or directory",
         {"/dev/ttyS0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NeverOpens port(c.device, {.files = serialConsoles, .force = c.force});
        std::string error;
        EXPECT_FALSE(port.Open(c.comaddrs, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(port.opened, c.opened);
    }
    // Where the console is elsewhere, the default is the kernel's device for the port.
    NeverOpens vt("", {.files = StandIns(dir, "tty0\n")});
    std::string error;
    // The console is tty0, which is no serial port, so the default passes the guard without force
    // and reaches OpenDevice.
    EXPECT_FALSE(vt.Open(0x3F0, error));
    EXPECT_EQ(vt.opened, std::vector<std::string>{"/dev/ttyS0"});
}

TEST(ConsoleGuard, LoadRefusesTheDefaultBeforeTheKeyPress) {
    TempDir dir;
    dir.Write("romload.bin", tooltest::Counting(4));
    dir.Write("user.bin", tooltest::Counting(4));
    NeverOpens port("", {.files = StandIns(dir, "ttyS0\n")});
    // RunLoad takes arguments as main does, as pointers to writable characters, so the strings
    // need storage that outlives the call.
    std::string text[] = {"load", "-fuser.bin", "-ccom1"};
    char* args[] = {text[0].data(), text[1].data(), text[2].data()};
    char* errText = nullptr;
    std::size_t errSize = 0;
    // The buffer and its size are valid only after a flush or close. Hence the order below: close
    // the stream, copy the text, then free the buffer, which belongs to the caller.
    std::FILE* err = open_memstream(&errText, &errSize);
    std::FILE* out = std::fopen("/dev/null", "w");
    int keyWaits = 0;
    load::LoadEnv env{.uart = &port,
                      .out = out,
                      .err = err,
                      .waitForKey = [&] { ++keyWaits; },
                      .dir = dir.path()};
    const int status = load::RunLoad(args, env);
    std::fclose(out);
    std::fclose(err);
    const std::string errors(errText, errSize);
    std::free(errText);
    EXPECT_EQ(status, load::kPortFailure);
    // load puts its own name before the port's error and a full stop after it.
    EXPECT_EQ(errors, "load: /dev/ttyS0 is the system console (ttyS0) and is never used by "
                      "default: choose the serial port with --device=PATH.\n");
    // The port is opened before load asks for a key, so a refused port costs the user no reset of
    // the board.
    EXPECT_EQ(keyWaits, 0);
    EXPECT_TRUE(port.opened.empty());
}

TEST(ConsoleGuard, DirectIoOnTheConsolesUartNeedsForce) {
    TempDir dir;
    const uart::ConsoleFiles files = StandIns(dir, "ttyS0\n");
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force);
        int asked = 0;
        // The callback stands in for the ioperm call. It counts the requests and denies them, so
        // Open fails with force as well and no real port is touched.
        uart::DirectIoUart port(
            [&](unsigned long, unsigned long, int) {
                ++asked;
                errno = EPERM;
                return -1;
            },
            {.files = files, .force = force});
        std::string error;
        EXPECT_FALSE(port.Open(0x3F0, error));
        // Without force the count stays at 0, so the guard comes before the request for port
        // access.
        EXPECT_EQ(asked, force ? 1 : 0);
        // A find result of 0 means the error starts with this text. Comparing with !force checks
        // both ways: the refusal must be there without force and absent with it.
        EXPECT_EQ(error.find("the UART at 0x3f8 (/dev/ttyS0) is the system console (ttyS0): add "
                             "--force-console") == 0,
                  !force)
            << error;
    }
}

} // namespace
