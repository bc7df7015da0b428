// evtool's file and output failures as a user meets them: each (input,
// command) gives a status, a message on stderr and what output there is.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/cli/evtool_run.h"
#include "tests/serial/stream_fixtures.h"

namespace {

class FileFailures : public ::testing::Test {
  protected:
    // The process id in the name keeps test programs that run side by side out of each other's
    // files. SetUp and TearDown run around each test, so the fixed names below, such as fifo.ev,
    // are free again for the next one; mkfifo and create_symlink fail on a name that exists.
    void SetUp() override {
        dir_ = testing::TempDir() + "evtool_failures_" + std::to_string(::getpid());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Only builds the name and creates nothing, which is how the tests get paths that do not
    // exist.
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    // Creates or overwrites the file and returns its full path. The stream is a temporary, so the
    // bytes are on file before the path reaches a command.
    std::string Write(const std::string& name, const Bytes& bytes) const {
        std::ofstream(Path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return Path(name);
    }

    std::string dir_;
};

// A log as the recorder writes it: header (version, count frames - 1), frames.
Bytes ReadFileBytes(const std::string& path) {
    // A file that cannot be opened gives empty Bytes rather than an error. The callers compare
    // with content that is not empty, so a vanished file still fails the test.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Builds a 256-byte header followed by the frames. countField is written as given and is not
// derived from frames, so a test can make the two disagree: LogOf(2, 1) is consistent, while
// LogOf(2, 5) has a header that counts 6 frames over a file that holds 2. Passing 9 as version0
// gives the version bytes 9.0.4.3.
Bytes LogOf(unsigned frames, std::uint32_t countField, std::uint8_t version0 = 14) {
    Bytes log(256, 0);
    log[0] = version0;
    log[1] = 0;
    log[2] = 4;
    log[3] = 3;
    for (int i = 0; i < 4; ++i) {
        // Most significant byte first, in bytes 5 to 8: a countField of 5 is shifted by 24, 16, 8
        // and 0 and stored as 0, 0, 0, 5.
        log[5 + i] = static_cast<std::uint8_t>(countField >> (24 - 8 * i));
    }
    AppendFrames(log, 1, frames);
    return log;
}

struct Case {
    const char* name;
    std::string command;
    int status;
    std::string message; // a part of stderr; empty: stderr empty
    std::string output;  // a part of stdout; empty: stdout empty
};

// Runs one command and compares its status and both streams. A failed expectation does not stop
// the test, so one run reports every case that is wrong, each under its name.
void Check(const Case& c) {
    const EvtoolRun run = RunEvtool(c.command);
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.err;
    // An empty expectation is a strict one: the stream must hold nothing at all, so an unexpected
    // warning fails a case that should succeed quietly.
    if (c.message.empty()) {
        EXPECT_EQ(run.err, "") << c.name;
    } else {
        // Only a part has to match, but a message that ends in a newline also pins where its line
        // ends.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << "\n" << run.err;
    }
    if (c.output.empty()) {
        EXPECT_EQ(run.out, "") << c.name;
    } else {
        EXPECT_NE(run.out.find(c.output), std::string::npos) << c.name << "\n" << run.out;
    }
}

TEST_F(FileFailures, ReadersSayWhyAndReadWhatCanBeRead) {
    const std::string good = Write("good.ev", LogOf(2, 1));
    // 100 bytes are fewer than the 256 of a header, so there is no header to read and no frame.
    const std::string shortFile = Write("short.ev", Bytes(100, 0));
    const std::string version = Write("version.ev", LogOf(2, 1, 9));
    const std::string count = Write("count.ev", LogOf(2, 5));
    Bytes partialBytes = LogOf(2, 1);
    // The file becomes 256 + 2 * 256 + 100 = 868 bytes: two whole records, and 100 bytes that do
    // not make a third.
    partialBytes.resize(partialBytes.size() + 100, 0x11);
    const std::string partial = Write("partial.ev", partialBytes);
    Bytes damagedBytes = LogOf(2, 1);
    // Record 1 starts at byte 256, after the header, and record 2 at byte 512. This clears the
    // second byte of record 2, the F3 of its FA F3 20, so the message must name record 2 while
    // record 1 stays intact.
    damagedBytes[512 + 1] = 0;
    const std::string damaged = Write("damaged.ev", damagedBytes);
    const std::string fifo = Path("fifo.ev");
    // Nothing opens this FIFO for writing. A plain blocking open for reading would wait for a
    // writer and hang the test, so the file's type has to be found out without such an open.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string missing = Path("missing.ev");
    // What New EV Log leaves when the recording stops before its first record.
    const std::string empty = Write("empty.ev", Bytes{});

    // The damaged logs come in pairs: without --strict the problem is a warning and the status is
    // 0, with it an error and status 3. In both the readable part is still printed, which is why
    // the strict cases expect output too. A file that cannot be opened gives status 1 and no
    // output.
    const Case cases[] = {
        {"a whole log", "stats " + good, 0, "", "\"frames\":2,"},
        {"an empty log", "stats --strict " + empty, 0, "", "\"frames\":0,"},
        {"an empty log, decode --log", "decode --log --strict " + empty, 0, "", ""},
        {"an empty log, export", "export --csv --strict " + empty, 0, "", "record,programName,"},
        {"missing", "stats " + missing, 1,
         "evtool stats: cannot open '" + missing +
             "': No such file or directory (Unable to open the file at this time.)\n",
         ""},
        {"missing, decode --log", "decode --log " + missing, 1,
         "evtool decode: cannot open '" + missing + "': No such file or directory", ""},
        {"a directory", "export --csv " + dir_, 1,
         "evtool export: cannot open '" + dir_ + "': Is a directory\n", ""},
        {"a FIFO, never waited on", "stats " + fifo, 1,
         "evtool stats: cannot open '" + fifo + "': not a regular file\n", ""},
        {"a device", "decode --log /dev/zero", 1, "'/dev/zero': not a regular file", ""},
        {"no whole header", "stats " + shortFile, 0,
         "evtool stats: warning: '" + shortFile +
             "' is not a log: 100 bytes, less than its 256-byte header\n",
         "\"frames\":0,"},
        {"no whole header, strict", "stats --strict " + shortFile, 3,
         "evtool stats: error: '" + shortFile + "' is not a log: 100 bytes", "\"frames\":0,"},
        {"no whole header, export", "export --csv " + shortFile, 0, "is not a log",
         "record,programName,"},
        {"version bytes", "decode --log " + version, 0,
         "evtool decode: warning: '" + version +
             "' is not a log: its version bytes are 9.0.4.3, a log's are 14.0.4.3\n",
         "{\"record\":2,"},
        {"version bytes, strict", "decode --log --strict " + version, 3,
         "error: ", "{\"record\":2,"},
        {"count against length", "stats " + count, 0,
         "evtool stats: warning: '" + count + "': its header counts 6 frames, the file holds 2\n",
         "\"recordCount\":6,\"frames\":2,"},
        {"count against length, strict", "export --csv --strict " + count, 3, "error: ", "\r\n2,"},
        {"trailing partial record", "export --csv " + partial, 0,
         "warning: '" + partial + "': a partial record of 100 bytes at its end is left out\n",
         "\r\n2,"},
        {"a frame without its header", "decode --log " + damaged, 0,
         "warning: '" + damaged +
             "': 1 record does not begin with the frame header FA F3 20 (the first is record 2)\n",
         "{\"record\":2,"},
        {"a frame without its header, strict", "decode --log --strict " + damaged, 3,
         "error: '" + damaged + "': 1 record does not", "{\"record\":1,"},
        {"a capture that is missing", "decode " + missing, 1,
         "evtool decode: cannot open '" + missing + "': No such file or directory\n", ""},
    };
    for (const auto& c : cases) {
        Check(c);
    }
}

TEST_F(FileFailures, RecordRefusesWhatCannotBeALog) {
    // No junk precedes these frames, so all five count as accepted; the first case expects one
    // fewer in the log.
    Bytes stream;
    AppendFrames(stream, 1, 5);
    const std::string capture = Write("capture.bin", stream);
    const std::string fifo = Path("fifo.ev");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string nowhere = Path("no/such/folder/x.ev");
    // Ends in a space, so that each case only has to append its output path and options.
    const std::string record = "record --from " + capture + " --out ";
    const Bytes kept = LogOf(2, 1);
    const std::string target = Write("target.ev", kept);
    const std::string link = Path("link.ev"), dangling = Path("dangling.ev");
    std::filesystem::create_symlink(target, link);
    // A symbolic link can be made without its target. Opening such a link to create a file would
    // create the target, which the last check of this test looks for.
    std::filesystem::create_symlink(Path("nothing-there.ev"), dangling);
    // Two of the refusals are given --force, which shows that it does not override them: an output
    // that is the capture itself, and one that is a symbolic link. Naming the same file twice is a
    // mistake in the command line, hence status 2 where the others give 1.
    const Case cases[] = {
        {"recorded", record + Path("ok.ev"), 0, "", "\"accepted\":5,\"recorded\":4,"},
        {"a directory", record + dir_, 1, "evtool record: '" + dir_ + "' is a directory\n", ""},
        {"a FIFO", record + fifo, 1, "evtool record: '" + fifo + "' is not a regular file\n", ""},
        {"a device", record + "/dev/full", 1, "'/dev/full' is not a regular file\n", ""},
        {"the capture itself", record + capture + " --force", 2,
         "evtool record: --from and --out name the same file\n", ""},
        {"a folder that does not exist", record + nowhere, 1,
         "evtool record: cannot create '" + nowhere +
             "': No such file or directory (File Open Failed!)\n",
         ""},
        {"a capture that is missing",
         "record --from " + Path("none.bin") + " --out " + Path("x.ev"), 1,
         "evtool record: cannot open '" + Path("none.bin") + "': No such file or directory\n", ""},
        {"a symbolic link", record + link + " --force", 1,
         "evtool record: cannot create '" + link +
             "': it is a symbolic link, and a log is not written through one\n",
         ""},
        {"a dangling symbolic link", record + dangling, 1,
         "evtool record: cannot create '" + dangling +
             "': it is a symbolic link, and a log is not written through one\n",
         ""},
    };
    for (const auto& c : cases) {
        Check(c);
    }
    EXPECT_EQ(ReadFileBytes(target), kept) << "the link's target is untouched";
    EXPECT_FALSE(std::filesystem::exists(Path("nothing-there.ev")));
}

// Every other writer refuses a symbolic link as its output, the link's
// target untouched, and says why.
TEST_F(FileFailures, WritersDoNotWriteThroughASymbolicLink) {
    Bytes stream;
    AppendFrames(stream, 1, 3);
    const std::string capture = Write("capture.bin", stream);
    const std::string log = Write("log.ev", LogOf(2, 1));
    // Four bytes that none of the writers' formats would produce, so that any write through the
    // link shows in the comparison.
    const Bytes kept = {'k', 'e', 'p', 't'};
    const std::string target = Write("target", kept);
    // Each case has a link name of its own, because create_symlink throws when the name is taken.
    // All the links lead to the one target, which is compared after each command. The command ends
    // just before its output path, which the loop appends.
    const struct {
        const char* name;
        std::string link;
        std::string command;
    } cases[] = {
        {"export -o", "csv", "export --csv " + log + " -o "},
        {"simulate --out", "cap", "simulate --frames 2 --out "},
        {"plot -o", "plot.png", "plot " + log + " -o "},
        {"render -o", "page.png", "render --page 105 --format png " + capture + " -o "},
    };
    for (const auto& c : cases) {
        const std::string link = Path(c.link);
        std::filesystem::create_symlink(target, link);
        const EvtoolRun run = RunEvtool(c.command + link);
        EXPECT_EQ(run.status, 1) << c.name << "\n" << run.err;
        EXPECT_NE(run.err.find("'" + link +
                               "': it is a symbolic link, and output is not written "
                               "through one"),
                  std::string::npos)
            << c.name << "\n"
            << run.err;
        EXPECT_EQ(ReadFileBytes(target), kept) << c.name;
    }
}

// The log's name is taken away while frames still arrive on standard input.
TEST_F(FileFailures, ARecordingWhoseLogIsDeletedOrReplacedFails) {
    Bytes stream;
    AppendFrames(stream, 1, 20);
    const std::string capture = Write("capture.bin", stream);
    const std::string log = Path("taken.ev");
    // The replacement is a well-formed log itself, with one frame and a header that counts one.
    const std::string other = Write("other.ev", LogOf(1, 0));
    const struct {
        const char* name;
        std::string takeAway;
        // mv renames the finished copy over the log, so the name leads to another file, whereas a
        // plain cp onto the log would rewrite the same file in place.
        std::string message;
    } cases[] = {
        {"deleted", "rm -f " + log,
         "evtool record: '" + log + "' was deleted while it was recorded\n"},
        {"replaced", "cp " + other + " " + log + ".new && mv " + log + ".new " + log,
         "evtool record: '" + log + "' was replaced while it was recorded\n"},
    };
    const std::string fifo = Path("fifo"), err = Path("record.err");
    for (const auto& c : cases) {
        // The replaced case leaves a log behind and each case leaves its FIFO, and mkfifo does not
        // accept an existing name. Removing a file that is not there is no error.
        std::filesystem::remove(log);
        std::filesystem::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        // The recorder runs in the background and reads the FIFO. The subshell keeps the writing
        // end open across both cats, so the recorder meets no end of input between them. It sends
        // the capture, waits up to 500 * 0.01 = 5 seconds for the log to hold something, takes the
        // name away and sends the capture again. wait $! makes the recorder's exit status that of
        // the whole command.
        const std::string command = "record --from - --out " + log + " < " + fifo + " 2>" + err +
                                    " & (cat " + capture + "; for i in $(seq 500); do [ -s " + log +
                                    " ] && break; sleep 0.01; done; " + c.takeAway + "; cat " +
                                    capture + ") > " + fifo + "; wait $!";
        // RunEvtool adds its own redirection of standard error at the end, where it applies to
        // wait alone. That is why the recorder's messages go to a separate file, while its
        // standard output still arrives in run.out.
        const EvtoolRun run = RunEvtool(command);
        std::ifstream in(err);
        const std::string said{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
        EXPECT_EQ(run.status, 1) << c.name << "\n" << said;
        // The whole text is compared, so no other warning may come with the message.
        EXPECT_EQ(said, c.message) << c.name;
        EXPECT_EQ(run.out, "") << c.name << ": no summary claims a recording";
    }
}

TEST_F(FileFailures, AnOutputThatCannotBeWrittenFailsEveryCommand) {
    Bytes stream;
    AppendFrames(stream, 1, 3);
    const std::string capture = Write("capture.bin", stream);
    const std::string log = Write("log.ev", LogOf(2, 1));
    // The list covers help texts as well as data, and record, whose log goes to a file and only
    // its summary to standard output: losing the summary alone must fail the run.
    const std::string commands[] = {
        "--help",
        "decode " + capture,
        "decode --log " + log,
        "stats " + log,
        "export --csv " + log,
        "render --page 105 " + capture,
        "record --from " + capture + " --out " + Path("out.ev"),
        "decode --help",
    };
    for (const auto& command : commands) {
        // RunEvtool's own redirection follows this one and concerns standard error only, so the
        // message is still captured although standard output goes to /dev/full.
        const EvtoolRun run = RunEvtool(command + " >/dev/full");
        EXPECT_EQ(run.status, 1) << command;
        // The match starts at the colon because the text before it differs: the name of the
        // command, or evtool alone for --help.
        EXPECT_NE(run.err.find(": cannot write the output: No space left on device\n"),
                  std::string::npos)
            << command << "\n"
            << run.err;
    }
}

// Frame counts come from the file's length, beyond what 32 bits hold: a
// sparse file of 2^32 + 1 frames.
TEST_F(FileFailures, FrameCountsBeyond32Bits) {
    // The header counts one frame. 2^32 + 1 cut to 32 bits is also 1, so a count that lost its
    // upper bits would agree with the header and the expected warning would be missing.
    const std::string huge = Write("huge.ev", LogOf(1, 0));
    // The shift needs a 64-bit operand, as shifting a 32-bit int by 32 is undefined.
    const auto frames = (std::uint64_t{1} << 32) + 1;
    std::error_code ec;
    // One more block of 256 bytes is for the header, which makes 2^40 + 512 bytes. The added range
    // reads as zeros and takes up hardly any space where the file system supports sparse files.
    // With ec passed, a refusal is reported there instead of thrown, and the test is skipped.
    std::filesystem::resize_file(huge, (frames + 1) * 256, ec);
    if (ec) {
        GTEST_SKIP() << "no sparse file of 1 TB here: " << ec.message();
    }
    // The decimal number is 2^32 + 1, expected both in the warning and in the statistics.
    Check({"stats", "stats " + huge, 0, "the file holds 4294967297\n",
           "\"frames\":4294967297,\"modes\""});
}

} // namespace
