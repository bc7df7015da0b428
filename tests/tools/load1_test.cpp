// load run in-process against the simulated micro-controller: what it prints, what the target
// receives and answers, and how each failure ends.
#include "sim/micro_controller_uart.h"
#include "tests/tools/tool_test_support.h"
#include "tools/load/load1.h"
#include "tools/uart_access/direct_io_uart.h"
#include "tools/uart_access/serial_device_uart.h"
#include "tools/uart_access/simulated_uart.h"

#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using tooltest::Bytes;
using tooltest::Counting;

// The leading line feed belongs to the message. Output before it may stop in the middle of a line,
// so tests append these constants directly to the last text they expect.
const std::string kMismatch = "\nError: Data did not match!\n\nLoading Aborted.\n";
const std::string kNoAnswer = "\nError: micro-controller did not answer.\n\nLoading Aborted.\n";

struct LoadRun {
    int status = 0;
    std::string out;
    std::string err;
};

// The size check must come first: for a text shorter than the ending, the subtraction would wrap
// around to a huge position.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// A uart that never frees its transmitter and records whether data was written.
class StuckTransmitter : public uart::Uart {
  public:
    bool Open(std::uint16_t, std::string&) override { return true; }
    bool HasModemLines() const override { return true; }
    std::string Name() const override { return "stuck"; }
    // 0x2FD is com2's line status register. Reading 0 there leaves bit 0x20, transmitter holding
    // register empty, clear for good, so a wait for it can end only by timeout.
    std::uint8_t inp(std::uint16_t port) override { return port == 0x2FD ? 0x00 : 0xFF; }
    void outp(std::uint16_t port, std::uint8_t value) override {
        // Bit 0x80 of the line control register turns 0x2F8 into the low divisor byte. Tracking it
        // keeps the line setup, which writes the divisor there, from counting as data.
        latched = port == 0x2FB ? (value & 0x80) != 0 : latched;
        // Once set, the flag stays set, so one look after the run is enough.
        dataWritten |= port == 0x2F8 && !latched;
    }
    bool latched = false;
    bool dataWritten = false;
};

// GoogleTest builds a new fixture for each test, so the directory starts out empty and keyWaits at
// 0. Within one test both carry over from run to run.
class LoadTest : public ::testing::Test {
  protected:
    // Runs load with `args` (after the program name) on `port`.
    LoadRun RunOn(uart::Uart& port, const std::vector<std::string>& args,
                  std::chrono::milliseconds timeout = 2000ms) {
        std::vector<std::string> text{"load"};
        text.insert(text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of text, so text must not grow or change after this
        // loop.
        for (std::string& arg : text) {
            argv.push_back(arg.data());
        }
        char* outText = nullptr;
        char* errText = nullptr;
        std::size_t outSize = 0;
        std::size_t errSize = 0;
        // Both streams write to memory that open_memstream allocates. Their pointers and sizes can
        // be relied on only once the streams are closed, so the run closes them, copies the text
        // and frees the buffers in that order.
        std::FILE* out = open_memstream(&outText, &outSize);
        std::FILE* err = open_memstream(&errText, &errSize);
        load::LoadEnv env;
        env.uart = &port;
        env.out = out;
        env.err = err;
        env.timeout = timeout;
        env.dir = dir.path();
        // The wait returns at once, so a run never stops for a key; the count shows whether load
        // got as far as asking.
        env.waitForKey = [this] { ++keyWaits; };
        LoadRun run;
        run.status = load::RunLoad(argv, env);
        std::fclose(out);
        std::fclose(err);
        run.out.assign(outText, outSize);
        run.err.assign(errText, errSize);
        std::free(outText);
        std::free(errText);
        return run;
    }

    LoadRun Run(const std::vector<std::string>& args, const sim::MicroControllerSetup& setup = {},
                std::chrono::milliseconds timeout = 2000ms) {
        // A new simulator for each run means its counters, memory and errors belong to that run
        // alone. It also destroys the one before, so references taken from model() or target() do
        // not outlive the next Run.
        sim = std::make_unique<uart::SimulatedUart>(setup);
        return RunOn(*sim, args, timeout);
    }

    // The download of `loader` and `user` (as "user.bin") to com1.
    LoadRun Download(const Bytes& loader, const Bytes& user,
                     const sim::MicroControllerSetup& setup = {},
                     std::chrono::milliseconds timeout = 2000ms) {
        // Both files are replaced on each call, so one test can go through several sizes in the
        // same directory.
        dir.Write("romload.bin", loader);
        dir.Write("user.bin", user);
        return Run({"-fuser.bin", "-ccom1"}, setup, timeout);
    }

    // Valid only after Run or Download has created the simulator. A test that hands its own port
    // to RunOn must ask that port instead.
    const sim::MicroControllerUart& model() const { return sim->model(); }
    const sim::MicroController& target() const { return sim->model().target(); }

    tooltest::TempDir dir;
    std::unique_ptr<uart::SimulatedUart> sim;
    int keyWaits = 0;
};

TEST_F(LoadTest, LoaderIsPaddedTo256EchoedBytes) {
    const Bytes user = Counting(3, 0x40);
    // The sizes sit on the edges: nothing but padding, one real byte, one byte of padding, and no
    // padding at all.
    for (std::size_t size : {0u, 1u, 255u, 256u}) {
        SCOPED_TRACE("loader of " + std::to_string(size) + " bytes");
        const Bytes loader = Counting(size, 0x10);
        const LoadRun run = Download(loader, user);
        EXPECT_EQ(run.status, load::kDownloadComplete);
        EXPECT_TRUE(EndsWith(run.out, "\nDownload complete.\n"));
        EXPECT_NE(run.out.find("File romload.bin opened...\n File size is " + std::to_string(size) +
                               " bytes.\n"),
                  std::string::npos);
        EXPECT_EQ(Count(run.out, "Ram Data #"), 256u);
        // The padding is 0xFF, so a loader of 1 byte gives 255 such lines and one of 256 gives
        // none. The sum holds only while Counting puts no 0xFF of its own into the loader, since
        // that line would be counted too.
        EXPECT_EQ(Count(run.out, "File data = ff  uC returned  ff \n"), 256 - size);
        // One start byte and 256 loader bytes go in. The start byte gets no answer, so the answers
        // number 256.
        EXPECT_EQ(target().bootstrapIn(), 257);
        EXPECT_EQ(target().bootstrapAnswered(), 256);
        Bytes ram(target().ram().begin(), target().ram().end());
        Bytes expected = loader;
        // The target's RAM must hold the loader followed by 0xFF up to 256 bytes, so a loader of 1
        // byte leaves 255 cells of 0xFF.
        expected.resize(256, 0xFF);
        EXPECT_EQ(ram, expected);
        EXPECT_EQ(model().protocolErrors(), std::vector<std::string>{});
        EXPECT_EQ(keyWaits, 1);
        // The fixture lives through the whole loop, so the count goes back to 0 before the next
        // size.
        keyWaits = 0;
    }
}

TEST_F(LoadTest, LoaderOf257BytesIsRefusedBeforeTheUart) {
    const LoadRun run = Download(Counting(257), Counting(3));
    EXPECT_EQ(run.status, load::kTooLong);
    EXPECT_EQ(run.out, "File exceeds 256 byte limit.  Aborting...");
    // The length is checked before the port is opened, so a loader one byte too long leaves the
    // UART untouched and asks for no key.
    EXPECT_FALSE(model().attached());
    EXPECT_EQ(keyWaits, 0);
}

TEST_F(LoadTest, InitUartWritesTheLineSettingsInOrder) {
    Download(Counting(2), Counting(2));
    // 0x9A sets bit 0x80, so the next two writes are the divisor, 0x000F: 115200 / 15 = 7680
    // bit/s. 0x03 clears that bit and selects 8N1, after which 0x3F9 is the interrupt enable
    // register, written with 0. The order matters because the same address means two things. 0x02
    // then raises RTS for the download, and 0x01 leaves DTR alone at the end. The data bytes sent
    // to 0x3F8 are not part of this list.
    const std::vector<std::pair<unsigned, unsigned>> expected = {
        {0x3FA, 0x00}, {0x3FB, 0x9A}, {0x3F8, 0x0F}, {0x3F9, 0x00},
        {0x3FB, 0x03}, {0x3F9, 0x00}, {0x3FC, 0x02}, {0x3FC, 0x01}};
    std::vector<std::pair<unsigned, unsigned>> writes;
    for (const auto& write : model().registerWrites()) {
        writes.emplace_back(write.port, write.value);
    }
    EXPECT_EQ(writes, expected);
    EXPECT_EQ(model().modemControl(), 0x01);
}

TEST_F(LoadTest, UserFileOfOnly0xFFIsSentWithoutReadBack) {
    const LoadRun run = Download(Counting(4), Bytes(300, 0xFF));
    EXPECT_EQ(run.status, load::kDownloadComplete);
    // All 300 bytes are sent, yet none is answered, since 0xFF is the value of an erased cell and
    // the target reads nothing back for it.
    EXPECT_EQ(target().eepromIn(), 300);
    EXPECT_EQ(target().eepromAnswered(), 0);
    EXPECT_EQ(Count(run.out, "Eeprom Data #"), 0u);
    EXPECT_TRUE(EndsWith(run.out, "Sending file user.bin\n\nDownload complete.\n"));
    // The answers read are the 256 echoes of the bootstrap phase and nothing more, so load did not
    // wait for a read-back that never comes.
    EXPECT_EQ(model().answersRead(), 256);
    EXPECT_EQ(model().protocolErrors(), std::vector<std::string>{});
}

TEST_F(LoadTest, UserFileOf2048BytesIsWrittenWhole) {
    Bytes user = Counting(2048, 0x00);
    user[100] = user[2047] = 0xFF; // skipped cells keep their erased value
    const LoadRun run = Download(Counting(8), user);
    EXPECT_EQ(run.status, load::kDownloadComplete);
    EXPECT_EQ(Bytes(target().eeprom().begin(), target().eeprom().end()), user);
    EXPECT_EQ(target().eepromIn(), 2048);
    // Of the 2048 bytes, the two set to 0xFF get no answer, which leaves 2046. This relies on
    // Counting itself giving no 0xFF.
    EXPECT_EQ(target().eepromAnswered(), 2046);
    EXPECT_EQ(Count(run.out, "Eeprom Data #"), 2046u);
    // Output numbers bytes from 1, so index 100 is byte 101. It is skipped, but the numbering goes
    // on past it.
    EXPECT_EQ(Count(run.out, "Eeprom Data #101:"), 0u);
    // Byte 2046 is index 2045, and 2045 - 7 * 256 = 253, which is fd. A number that counted only
    // answered bytes would be one lower here because of the skipped byte 101.
    EXPECT_NE(run.out.find("Eeprom Data #2046:   File data = fd   New uP value = fd \n "),
              std::string::npos);
    EXPECT_EQ(model().protocolErrors(), std::vector<std::string>{});
}

TEST_F(LoadTest, UserFileOf2049BytesIsRefusedAfterTheBootstrapPhase) {
    const LoadRun run = Download(Counting(8), Counting(2049));
    EXPECT_EQ(run.status, load::kTooLong);
    // The user file is looked at only after the loader has gone out, so the last padding line
    // comes before the refusal. The loader's own limit, by contrast, is checked before the port is
    // opened.
    EXPECT_TRUE(EndsWith(run.out, "uC returned  ff \nFile exceeds 2048 byte limit.  Aborting..."));
    EXPECT_EQ(target().bootstrapIn(), 257);
    // The refusal comes before the first byte of the user file, so the EEPROM phase receives
    // nothing.
    EXPECT_EQ(target().eepromIn(), 0);
    EXPECT_EQ(model().modemControl(), 0x02); // RTS stays set after a failure
}

TEST_F(LoadTest, MismatchStopsAtTheFirstWrongByte) {
    struct Case {
        const char* name;
        sim::MicroControllerSetup setup;
        std::size_t loaderSize;
        std::size_t userSize;
        int bytesSent; // by the PC, including the bootstrap start byte
        std::string lastLine;
    };
    // Loader 10 11 12 ..., user file 40 41 ff 43 ...
    const Case cases[] = {
        {"echo, first",
         {.echoMismatchAt = 1},
         4,
         4,
         2,
         "Ram Data #1:  File data = 10  uC returned  ef \n "},
        {"echo, middle",
         {.echoMismatchAt = 2},
         4,
         4,
         3,
         "Ram Data #2:  File data = 11  uC returned  ee \n "},
        {"echo, last",
         {.echoMismatchAt = 4},
         4,
         4,
         5,
         "Ram Data #4:  File data = 13  uC returned  ec \n "},
        {"echo, last of 256",
         {.echoMismatchAt = 256},
         256,
         4,
         257,
         "Ram Data #256:  File data =  f  uC returned  f0 \n "},
        {"read-back, first",
         {.readbackMismatchAt = 1},
         4,
         4,
         258,
         "Eeprom Data #1:   File data = 40   New uP value = bf \n "},
        {"read-back, middle",
         {.readbackMismatchAt = 2},
         4,
         4,
         259,
         "Eeprom Data #2:   File data = 41   New uP value = be \n "},
        {"read-back, last",
         {.readbackMismatchAt = 4},
         4,
         4,
         261,
         "Eeprom Data #4:   File data = 43   New uP value = bc \n "},
        {"read-back, last of 2048",
         {.readbackMismatchAt = 2048},
         4,
         2048,
         257 + 2048,
         "Eeprom Data #2048:   File data = 3f   New uP value = c0 \n "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes user = Counting(c.userSize, 0x40);
        // The unanswered byte sits before the last one, so the "read-back, last" case shows that
        // positions count bytes sent, not answers: byte 4 is the third answer. The index needs
        // user files of at least 3 bytes.
        user[2] = 0xFF;
        const LoadRun run = Download(Counting(c.loaderSize, 0x10), user, c.setup);
        EXPECT_EQ(run.status, load::kDataMismatch);
        EXPECT_TRUE(EndsWith(run.out, c.lastLine + kMismatch))
            << run.out.substr(run.out.size() - 120);
        // The count proves that nothing more is sent once a wrong answer has been read.
        EXPECT_EQ(model().bytesSent(), c.bytesSent);
        // RTS is still set and DTR is not, since the switch to DTR belongs to a complete download.
        EXPECT_EQ(model().modemControl(), 0x02);
    }
}

TEST_F(LoadTest, PaddingEchoesAreShownNotCompared) {
    // Byte 200 lies in the padding after a loader of 4 bytes. Its echo is the complement of ff,
    // printed as 0, and the run goes on to the end all the same.
    const LoadRun run = Download(Counting(4), Counting(2), {.echoMismatchAt = 200});
    EXPECT_EQ(run.status, load::kDownloadComplete);
    EXPECT_NE(run.out.find("Ram Data #200:  File data = ff  uC returned   0 \n"),
              std::string::npos);
}

TEST_F(LoadTest, TargetThatDoesNotAnswerInTimeEndsTheRun) {
    struct Case {
        const char* name;
        sim::MicroControllerSetup setup;
        std::chrono::milliseconds timeout;
        int status;
    };
    // A delay of 200 ms cannot meet a limit of 50 ms, while 1 ms is well within 500 ms. The last
    // case shows that a late answer is waited for and does not end the run by itself.
    const Case cases[] = {
        {"silent", {.silent = true}, 50ms, load::kNoAnswer},
        {"slower than the limit", {.slowMs = 200}, 50ms, load::kNoAnswer},
        {"slow within the limit", {.slowMs = 1}, 500ms, load::kDownloadComplete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadRun run = Download({0x12}, {0x34}, c.setup, c.timeout);
        EXPECT_EQ(run.status, c.status);
        if (c.status == load::kNoAnswer) {
            // load prints the file byte before it waits for the echo, so the line stops after "12"
            // and the error follows with no returned value.
            EXPECT_TRUE(EndsWith(run.out, "Ram Data #1:  File data = 12  " + kNoAnswer));
            EXPECT_EQ(model().modemControl(), 0x02);
        }
    }
}

TEST_F(LoadTest, TransmitterThatNeverFreesEndsTheRun) {
    dir.Write("romload.bin", {0x12});
    dir.Write("user.bin", {0x34});
    StuckTransmitter stuck;
    // The port has to be com2, because StuckTransmitter watches com2's registers only.
    const LoadRun run = RunOn(stuck, {"-fuser.bin", "-ccom2"}, 30ms);
    EXPECT_EQ(run.status, load::kNoAnswer);
    EXPECT_TRUE(EndsWith(run.out, "Reset micro-controller in bootstrap mode.\n" + kNoAnswer));
    // Not even the start byte may go out while the transmitter is busy, so the error follows the
    // reset prompt with no data line between them.
    EXPECT_FALSE(stuck.dataWritten);
}

// The simulated micro-controller on a line that goes away once `lostAfter` bytes have been sent.
class LosesTheLine : public uart::SimulatedUart {
  public:
    explicit LosesTheLine(int lostAfter) : lostAfter_(lostAfter) {}
    // The line goes by the count of bytes sent, not by time, so the loss falls at the same place
    // in each run. With >= it stays lost from then on.
    bool LineLost() const override { return model().bytesSent() >= lostAfter_; }

  private:
    int lostAfter_;
};

TEST_F(LoadTest, LostLineEndsTheRunWhereverItGoes) {
    const std::string lost = "\nError: the serial line was lost.\n\nLoading Aborted.\n";
    struct Case {
        const char* name;
        int lostAfter;
        Bytes user;
        std::string outEnd;
    };
    // 3 bytes are the start byte and two loader bytes, so the loss comes while load waits for the
    // echo of byte 2, whose value is 1. 257 + 3 bytes are the whole loader phase and three 0xFF
    // bytes. No answer is due for those, so the loss has to be noticed without a wait for one,
    // before the download is called complete.
    const Case cases[] = {
        {"bootstrap", 3, Counting(2), "Ram Data #2:  File data =  1  " + lost},
        {"unanswered 0xFF bytes", 257 + 3, Bytes(3, 0xFF), "Sending file user.bin\n" + lost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write("romload.bin", Counting(4));
        dir.Write("user.bin", c.user);
        LosesTheLine port(c.lostAfter);
        // The limit of 10 seconds is far longer than the run needs, and running into it would give
        // kNoAnswer, not kPortFailure.
        const LoadRun run = RunOn(port, {"-fuser.bin", "-ccom1"}, 10s);
        EXPECT_EQ(run.status, load::kPortFailure);
        EXPECT_TRUE(EndsWith(run.out, c.outEnd)) << run.out.substr(run.out.size() - 80);
        EXPECT_EQ(port.model().modemControl() & uart::kDtr, 0); // not the complete download's
    }
}

TEST_F(LoadTest, UserFileNameIsRefusedBeforeTheUart) {
    // The loader file exists, so the failure can come only from the user file's name.
    dir.Write("romload.bin", Counting(4));
    const std::string noName = "load: no user file named: use -f<filename.bin>.\n"
                               "Usage:  load -f<filename.bin> -c<comport>\n"
                               "where:  comport = 'com1' or 'com2' \n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // A bare "-f" counts as no name at all. "abcdefghijkl.bin" has 12 + 4 = 16 characters, one
    // more than allowed. In the last case the second -f replaces a valid name, and the error shows
    // the long name uncut.
    const Case cases[] = {
        {{}, noName},
        {{"-ccom1"}, noName},
        {{"-ccom1", "-ccom2"}, noName},
        {{"-f", "-ccom1"}, noName},
        {{"-fabcdefghijkl.bin", "-ccom1"},
         "load: file name abcdefghijkl.bin is longer than 15 characters.\n"},
        {{"-fshort.bin", "-f" + std::string(300, 'x')},
         "load: file name " + std::string(300, 'x') + " is longer than 15 characters.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const LoadRun run = Run(c.args);
        EXPECT_EQ(run.status, load::kCantOpen);
        // These errors go to err alone, unlike the file errors of the download itself, which load
        // prints to out.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        EXPECT_FALSE(model().attached());
    }
}

TEST_F(LoadTest, NameOf15CharactersIsTaken) {
    dir.Write("romload.bin", Counting(4));
    // 11 + 4 = 15 characters, the longest name that is taken.
    dir.Write("abcdefghijk.bin", Counting(2));
    const LoadRun run = Run({"-fabcdefghijk.bin", "-ccom1"});
    EXPECT_EQ(run.status, load::kDownloadComplete);
    EXPECT_NE(run.out.find("Sending file abcdefghijk.bin\n"), std::string::npos);
}

TEST_F(LoadTest, MissingFilesEndWithStatusMinus2) {
    // Neither file exists yet. The loader is opened first, so it is the one reported, and the port
    // is not opened.
    const LoadRun noLoader = Run({"-fuser.bin", "-ccom1"});
    EXPECT_EQ(noLoader.status, load::kCantOpen);
    EXPECT_EQ(noLoader.out, "Can't open file romload.bin.\n");
    EXPECT_FALSE(model().attached());

    dir.Write("romload.bin", Counting(4));
    std::filesystem::create_directory(dir.path() / "folder");
    // user.bin is still missing, and "folder" exists but is a directory. Both must give the same
    // message, so being able to find the name is not enough.
    for (const char* name : {"user.bin", "folder"}) {
        SCOPED_TRACE(name);
        const LoadRun noUser = Run({std::string("-f") + name, "-ccom1"});
        EXPECT_EQ(noUser.status, load::kCantOpen);
        EXPECT_TRUE(
            EndsWith(noUser.out, "uC returned  ff \nCan't open file " + std::string(name) + ".\n"));
        // The loader phase is already complete by the time the user file turns out to be
        // unreadable.
        EXPECT_EQ(target().bootstrapIn(), 257);
    }
}

TEST_F(LoadTest, CommandLineSelectsThePort) {
    // Empty files are enough: the loader becomes 256 bytes of padding and the user phase sends
    // nothing, so the run still ends as complete.
    dir.Write("romload.bin", {});
    dir.Write("u.bin", {});
    const std::string unknown = "Unknown com port selected - using com2:\n";
    struct Case {
        std::vector<std::string> args;
        std::uint16_t base;
        bool unknownPort;
    };
    // The last -c wins, and letter case does not matter. An unknown name falls back to com2 with a
    // notice, while no -c at all takes com2 silently. Arguments that are empty, a lone "-" or an
    // unknown letter are passed over.
    const Case cases[] = {
        {{"-fu.bin", "-cCOM1"}, 0x3F8, false},
        {{"-fu.bin", "-ccom2"}, 0x2F8, false},
        {{"-fu.bin", "-ccom1", "-cxyz"}, 0x2F8, true},
        {{"-fu.bin", "-ccom2", "-cCoM1"}, 0x3F8, false},
        {{"-fu.bin", "-x"}, 0x2F8, false},
        {{"/Fu.bin", "xccom1"}, 0x3F8, false}, // the first character is skipped whatever it is
        {{"", "-", "-fu.bin", "-ccom1"}, 0x3F8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const LoadRun run = Run(c.args);
        EXPECT_EQ(run.status, load::kDownloadComplete);
        EXPECT_EQ(model().base(), c.base);
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the output begins with the notice.
        EXPECT_EQ(run.out.rfind(unknown, 0) == 0, c.unknownPort);
    }
}

TEST_F(LoadTest, UsageEndsWithStatus0WithoutTouchingTheUart) {
    const std::string usage =
        "Usage:  load -f<filename.bin> -c<comport>\nwhere:  comport = 'com1' or 'com2' \n";
    // A help letter wins even where no user file is named, as in "-H" with "-ccom1". A file name
    // as the sole argument also ends in the usage text, whereas "-ccom1" on its own is an error in
    // the test of user file names.
    const std::vector<std::string> cases[] = {
        {"-?"}, {"-fuser.bin"}, {"-fuser.bin", "-h"}, {"-H", "-ccom1"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const LoadRun run = Run(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, usage);
        EXPECT_FALSE(model().attached());
    }
}

TEST_F(LoadTest, UnreachablePortIsAClearError) {
    dir.Write("romload.bin", Counting(4));
    dir.Write("user.bin", Counting(4));
    // The console lists point at files that do not exist, so no console is known and the guard
    // lets the port through. The failure then comes from the denied ioperm request, and does not
    // depend on the machine running the test.
    uart::DirectIoUart refused(
        [](unsigned long, unsigned long, int) {
            errno = EPERM;
            return -1;
        },
        {.files = {.active = "/nonexistent", .cmdline = "/nonexistent"}});
    const LoadRun direct = RunOn(refused, {"-fuser.bin", "-ccom1"});
    EXPECT_EQ(direct.status, load::kPortFailure);
    EXPECT_EQ(direct.err, "load: direct port I/O at 0x3f8 needs root or CAP_SYS_RAWIO (ioperm: "
                          "Operation not permitted).\n");
    EXPECT_EQ(direct.out, "");
    // The port failed to open, so load did not go on to ask for a key.
    EXPECT_EQ(keyWaits, 0);

    // The temporary directory holds no such file, so this is a real open that fails with ENOENT.
    uart::SerialDeviceUart missing((dir.path() / "no-such-tty").string());
    const LoadRun device = RunOn(missing, {"-fuser.bin", "-ccom1"});
    EXPECT_EQ(device.status, load::kPortFailure);
    EXPECT_EQ(device.err, "load: can't open serial device " +
                              (dir.path() / "no-such-tty").string() +
                              ": No such file or directory.\n");
}

} // namespace
