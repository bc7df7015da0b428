// load, linea and lineb run as processes with --simulate: the transcript, the exit statuses as a
// shell sees them, the modem control writes, and the key press on a terminal.
#include "ev_version.h"
#include "tests/tools/tool_test_support.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using tooltest::Bytes;
using tooltest::Counting;
using tooltest::RunTool;
using tooltest::TempDir;
using tooltest::ToolResult;

const std::string kLoad = EV_LOAD_PATH;
const std::string kLinea = EV_LINEA_PATH;
const std::string kLineb = EV_LINEB_PATH;
const std::filesystem::path kGolden = EV_TOOLS_GOLDEN_DIR;

const std::string kUsageWhere = "where:  comport = 'com1' or 'com2' \n";

TEST(LoadProcess, SmallDownloadMatchesTheGoldenTranscript) {
    TempDir dir;
    dir.Write("romload.bin", {0x12, 0x34, 0xAB});
    dir.Write("user.bin", {0x01, 0xFF, 0x0A, 0x20, 0xC3});
    const ToolResult run = RunTool(kLoad, {"--simulate", "-fuser.bin", "-ccom1"}, dir.path());
    EXPECT_EQ(run.status, 0);
    // Both streams are compared whole, so any change to the tool's wording or spacing needs the
    // golden files changed with it.
    EXPECT_EQ(run.out, tooltest::ReadFile(kGolden / "load_small.stdout"));
    EXPECT_EQ(run.err, tooltest::ReadFile(kGolden / "load_small.stderr"));
}

TEST(LoadProcess, ExitStatusesAsTheShellSeesThem) {
    struct Case {
        const char* name;
        // Empty means that romload.bin is not written at all, which is how the missing-file case
        // is made.
        Bytes loader;
        std::vector<std::string> args;
        int status;
        // Empty means a refusal before any transcript: stdout must be empty and stderr must carry
        // the tool's message.
        std::string outEnd;
    };
    // 251 stands for a device that can't be reached, 252 for no answer, 253 for a loader file that
    // is too long, and 255 for a read-back that differs. 254 is shared by a missing file and a
    // wrong option.
    const Case cases[] = {
        {"complete", Counting(4), {"--simulate"}, 0, "\nDownload complete.\n"},
        {"echo mismatch",
         Counting(4),
         {"--simulate=echo-mismatch:1"},
         255,
         "\nError: Data did not match!\n\nLoading Aborted.\n"},
        {"no romload.bin", {}, {"--simulate"}, 254, "Can't open file romload.bin.\n"},
        {"romload.bin too long",
         Counting(300),
         {"--simulate"},
         253,
         "File exceeds 256 byte limit.  Aborting..."},
        {"silent target",
         Counting(4),
         {"--simulate=silent", "--timeout=100"},
         252,
         "\nError: micro-controller did not answer.\n\nLoading Aborted.\n"},
        {"unknown long option", Counting(4), {"--simulate", "--simulat"}, 254, ""},
        {"unreachable device", Counting(4), {"--device=/nonexistent/tty"}, 251, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (!c.loader.empty()) {
            dir.Write("romload.bin", c.loader);
        }
        dir.Write("user.bin", Counting(4));
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-fuser.bin", "-ccom2"});
        const ToolResult run = RunTool(kLoad, args, dir.path());
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_TRUE(run.out.ends_with(c.outEnd));
        // Every string ends with the empty string, so the check above proves nothing for these
        // cases.
        if (c.outEnd.empty()) {
            EXPECT_EQ(run.out, "");
            EXPECT_TRUE(run.err.starts_with("load: ")) << run.err;
        }
    }
}

TEST(LoadProcess, PortTable) {
    TempDir dir;
    // Empty files are enough: the test looks only at how the output starts and at the modem
    // control write.
    dir.Write("romload.bin", {});
    dir.Write("u.bin", {});
    const std::string unknown = "Unknown com port selected - using com2:\n";
    const std::string usage = "Usage:  load -f<filename.bin> -c<comport>\n" + kUsageWhere;
    struct Case {
        std::vector<std::string> args;
        std::string outStart;
        std::string modemControl; // the report's line for the last modem control write, or none
    };
    // The last -c decides: "-ccom1" followed by "-cxyz" gives the notice and com2. The modem
    // control register lies at offset 0xC from the base, so com1 (0x3F0) shows 0x3fc and com2
    // (0x2F0) shows 0x2fc.
    const Case cases[] = {
        {{"-fu.bin", "-cCOM1"}, "File romload.bin", "simulate: outp 0x3fc 0x01\n"},
        {{"-fu.bin", "-ccom2"}, "File romload.bin", "simulate: outp 0x2fc 0x01\n"},
        {{"-fu.bin", "-ccom1", "-cxyz"},
         unknown + "File romload.bin",
         "simulate: outp 0x2fc 0x01\n"},
        {{"-?"}, usage, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--simulate");
        const ToolResult run = RunTool(kLoad, args, dir.path());
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(run.out.starts_with(c.outStart)) << run.out.substr(0, 80);
        // The usage case must print the usage and nothing more, and must not touch the port, so no
        // report appears on stderr.
        if (c.modemControl.empty()) {
            EXPECT_EQ(run.out, usage);
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_NE(run.err.find(c.modemControl), std::string::npos) << run.err;
        }
    }
}

TEST(ToolProcess, HelpListsEachProgramsOwnOptionsAndExitStatuses) {
    TempDir dir;
    struct Case {
        // Refers to one of the path constants at the top of the file, which outlive the table.
        const std::string& program;
        std::string usage;
        std::vector<std::string> has;
        std::vector<std::string> hasNot;
    };
    // linea and lineb wait for no answer, so their help must not offer a timeout or a fault to
    // simulate. The space after "--simulate" in linea's list tells its plain form from load's
    // "--simulate[=F]".
    const Case cases[] = {
        {kLoad,
         "Usage:  load -f<filename.bin> -c<comport>\n",
         {"--device=PATH", "--force-console", "--simulate[=F]", "echo-mismatch", "--timeout=MS",
          "--version", "Exit status:\n", "  252  ", "  251  "},
         {}},
        {kLinea,
         "Usage:  linea -c<comport>\n",
         {"--device=PATH", "--force-console", "--simulate ", "--version", "Exit status:\n",
          "  2    the lines were set", "  255  ", "  251  "},
         {"--timeout", "echo-mismatch", "--simulate["}},
        {kLineb,
         "Usage:  lineb -c<comport>\n",
         {"--device=PATH", "Exit status:\n", "  1    the lines were set", "  255  "},
         {"--timeout", "echo-mismatch", "--simulate["}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        // --help wins over the port and the backend given with it: the run ends with status 0, and
        // the empty stderr shows that no register write was reported.
        const ToolResult run = RunTool(c.program, {"--simulate", "--help", "-ccom1"}, dir.path());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(run.out.starts_with(c.usage + kUsageWhere)) << run.out;
        for (const std::string& text : c.has) {
            EXPECT_NE(run.out.find(text), std::string::npos) << text;
        }
        for (const std::string& text : c.hasNot) {
            EXPECT_EQ(run.out.find(text), std::string::npos) << text;
        }
    }
}

TEST(ToolProcess, ErrorsGoToStderrAndTheVersionComesFromTheBuild) {
    TempDir dir;
    // There is no user.bin, since none of these command lines gets as far as opening it.
    dir.Write("romload.bin", Counting(4));
    const std::string noUserFile = "load: no user file named: use -f<filename.bin>.\n";
    struct Case {
        const std::string& program;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string errStart;
    };
    const Case cases[] = {
        {kLoad, {"--version"}, 0, std::string("load ") + kEvVersion + "\n", ""},
        {kLinea, {"--version"}, 0, std::string("linea ") + kEvVersion + "\n", ""},
        {kLineb, {"--version"}, 0, std::string("lineb ") + kEvVersion + "\n", ""},
        {kLoad, {}, 254, "", noUserFile + "Usage:  load"},
        {kLoad, {"-ccom1"}, 254, "", noUserFile},
        {kLoad, {"-fabcdefghijklmnop.bin", "-ccom1"}, 254, "", "load: file name abcdefghijklmnop"},
        {kLoad, {"-fuser.bin", "--timeout=0"}, 254, "", "load: --timeout takes milliseconds"},
        {kLinea, {"-ccom1", "--timeout=100"}, 254, "", "linea: unknown option '--timeout=100'"},
        {kLineb,
         {"-ccom1", "--simulate=silent"},
         254,
         "",
         "lineb: unknown option '--simulate=silent'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " " + testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        // Added so that no run can reach a real port, except where the case brings its own
        // --simulate=silent, the very option that must be refused.
        if (std::find(args.begin(), args.end(), "--simulate=silent") == args.end()) {
            args.push_back("--simulate");
        }
        const ToolResult run = RunTool(c.program, args, dir.path());
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_TRUE(run.err.starts_with(c.errStart)) << run.err;
        // An empty `errStart` matches any text, so this also demands that stderr is empty exactly
        // when nothing is expected there.
        EXPECT_EQ(run.err.empty(), c.errStart.empty()) << run.err;
    }
}

TEST(ModemLineProcess, WritesItsValueToTheModemControlRegister) {
    TempDir dir;
    struct Case {
        const std::string& program;
        std::vector<std::string> args;
        // After a write the status equals the value written, 2 for linea and 1 for lineb, so a
        // status other than zero is success here. A request for help gives 255, and an empty
        // command line gives 0.
        int status;
        std::string out;
        std::string err;
    };
    const std::string unknown = "Unknown com port selected - using com2:\n";
    const std::string lineaUsage = "Usage:  linea -c<comport>\n" + kUsageWhere;
    const std::string linebUsage = "Usage:  lineb -c<comport>\n" + kUsageWhere;
    // Short options are read up to the first plain word: in "-ccom1 x -ccom2" the port stays com1,
    // and in "-ccom1 x -h" no help is shown. A command line that names no port, such as "word" or
    // "-x", falls back to com2 without the notice that "-cxyz" brings.
    const Case cases[] = {
        {kLinea, {"-ccom1"}, 2, "", "simulate: outp 0x3fc 0x02\n"},
        {kLineb, {"-ccom1"}, 1, "", "simulate: outp 0x3fc 0x01\n"},
        {kLinea, {"-ccom2"}, 2, "", "simulate: outp 0x2fc 0x02\n"},
        {kLineb, {"-cCOM2"}, 1, "", "simulate: outp 0x2fc 0x01\n"},
        {kLinea, {"word"}, 2, "", "simulate: outp 0x2fc 0x02\n"},
        {kLineb, {"-x"}, 1, "", "simulate: outp 0x2fc 0x01\n"},
        {kLinea, {"-ccom1", "x", "-ccom2"}, 2, "", "simulate: outp 0x3fc 0x02\n"},
        {kLineb, {"-ccom1", "x", "-h"}, 1, "", "simulate: outp 0x3fc 0x01\n"},
        {kLinea, {"-ccom1", "-cxyz"}, 2, unknown, "simulate: outp 0x2fc 0x02\n"},
        {kLinea, {"-h"}, 255, lineaUsage, ""},
        {kLineb, {"-?", "-ccom1"}, 255, linebUsage, ""},
        {kLineb, {"-ccom1", "-H"}, 255, linebUsage, ""},
        {kLinea, {}, 0, lineaUsage, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " " + testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        // Taken out before the short options are read, so it works even behind a plain word, and a
        // command line holding nothing else still counts as empty.
        args.push_back("--simulate");
        const ToolResult run = RunTool(c.program, args, dir.path());
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST(ModemLineProcess, BadOptionsAndUnreachablePortsAreErrors) {
    TempDir dir;
    for (const std::string& program : {kLinea, kLineb}) {
        SCOPED_TRACE(program);
        // A wrong option is refused with 254 even though a usable backend stands beside it; a
        // device that can't be opened gives 251.
        const ToolResult unknown =
            RunTool(program, {"--simulate", "--simulat", "-ccom1"}, dir.path());
        EXPECT_EQ(unknown.status, 254);
        EXPECT_NE(unknown.err.find("unknown option '--simulat'"), std::string::npos);

        const ToolResult missing =
            RunTool(program, {"--device=/nonexistent/tty", "-ccom1"}, dir.path());
        EXPECT_EQ(missing.status, 251);
        EXPECT_NE(missing.err.find("can't open serial device /nonexistent/tty"), std::string::npos);
    }
}

// Waits up to two seconds for `ready`.
template <typename Ready> bool Eventually(Ready ready) {
    for (int i = 0; i < 200; ++i) {
        if (ready()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

class KeyPressTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.Write("romload.bin", Counting(2));
        dir.Write("user.bin", Counting(2));
    }

    // Starts load with the pty's slave as its standard input, and waits until it is waiting for
    // the key in raw mode.
    std::unique_ptr<tooltest::ToolProcess> StartWaiting(const std::vector<std::string>& args) {
        auto process =
            std::make_unique<tooltest::ToolProcess>(kLoad, args, dir.path(), "", terminal.slave);
        // Both conditions are needed. The text alone may appear before the terminal has left
        // cooked mode, and a key written then would be held back until a line end.
        const bool waiting = Eventually([&] {
            return process->Out().ends_with("Reset micro-controller in bootstrap mode.\n") &&
                   !tooltest::IsCooked(terminal.slave);
        });
        // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
        // After a failure the caller still gets the process and goes on.
        EXPECT_TRUE(waiting) << process->Out();
        return process;
    }

    TempDir dir;
    tooltest::PtyPair terminal;
};

TEST_F(KeyPressTest, DownloadStartsOnlyAfterTheKeyAndTheTerminalIsRestored) {
    ASSERT_TRUE(tooltest::IsCooked(terminal.slave));
    auto load = StartWaiting({"--simulate", "-fuser.bin", "-ccom1"});
    // Gives a download that wrongly starts before the key time to show in the output.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(load->Out().ends_with("bootstrap mode.\n")); // nothing sent yet
    // The prompt goes to stderr, which keeps it out of the transcript on stdout.
    EXPECT_EQ(load->Err(), "Press any key to start the download...");
    // A single character without a line end: it reaches the tool only because the terminal is in
    // raw mode.
    ASSERT_EQ(::write(terminal.master, "k", 1), 1);
    EXPECT_EQ(load->Wait(), 0);
    EXPECT_TRUE(load->Out().ends_with("\nDownload complete.\n"));
    EXPECT_EQ(load->Out().find("Press any key"), std::string::npos); // the transcript as it was
    // The settings stay with the terminal when the process ends, so the test can look at them
    // through its own descriptor.
    EXPECT_TRUE(tooltest::IsCooked(terminal.slave));
    EXPECT_EQ(tooltest::PendingInput(terminal.slave),
              0); // the key was taken, not left for the shell
}

TEST_F(KeyPressTest, TerminalIsRestoredWhenTheRunFails) {
    // The target never answers, so the run fails 50 ms into its first wait, after the key has been
    // taken and on a different way out from a complete download.
    auto load = StartWaiting({"--simulate=silent", "--timeout=50", "-fuser.bin", "-ccom1"});
    ASSERT_EQ(::write(terminal.master, "k", 1), 1);
    EXPECT_EQ(load->Wait(), 252);
    EXPECT_TRUE(tooltest::IsCooked(terminal.slave));
}

TEST_F(KeyPressTest, TerminalIsRestoredWhenInterrupted) {
    // Both rounds use the same terminal, so the second one starts from whatever settings the first
    // one left.
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        auto load = StartWaiting({"--simulate", "-fuser.bin", "-ccom1"});
        ASSERT_EQ(::kill(load->pid(), signal), 0);
        // Wait gives the negative signal number for a process that a signal ended, -2 for SIGINT
        // and -15 for SIGTERM. load must therefore restore the terminal and still die of the
        // signal; an ordinary exit with a status would fail here.
        EXPECT_EQ(load->Wait(), -signal);
        EXPECT_TRUE(tooltest::IsCooked(terminal.slave));
    }
}

TEST(LoadProcess, InputThatIsNotATerminalCountsAsTheKey) {
    TempDir dir;
    dir.Write("romload.bin", Counting(2));
    dir.Write("user.bin", Counting(2));
    // Input that ends at once and input with a byte ready must both start the download without a
    // prompt, so that scripts and pipes do not wait for a key.
    for (const char* input : {"", "x"}) {
        const ToolResult run =
            RunTool(kLoad, {"--simulate", "-fuser.bin", "-ccom1"}, dir.path(), input);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err.find("Press any key"), std::string::npos); // no one at a keyboard
    }
}

} // namespace
