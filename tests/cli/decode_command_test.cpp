// evtool decode as a user runs it: JSON lines for the accepted frames of a
// capture, the closing counts, and clear errors with their statuses.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ev_version.h"
#include "tests/cli/evtool_run.h"
#include "tests/serial/stream_fixtures.h"

namespace {

// Each call overwrites the same file in the test temp folder, so a returned path is good only
// until the next call.
std::string WriteCapture(const Bytes& bytes) {
    const std::string path = testing::TempDir() + "evtool_decode_capture.bin";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before evtool opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

TEST(DecodeCommand, PrintsEachAcceptedFrameWithItsOffsetThenTheCounts) {
    Bytes stream;
    AppendJunk(stream, 3);
    AppendFrames(stream, 0, 4);
    const EvtoolRun run = RunEvtool("decode " + WriteCapture(stream));
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.lines.size(), 4u); // the frame whose header ended the realignment is skipped
    // Offsets count from the start of the capture, junk included: frames of 256 bytes after 3 junk
    // bytes start at 3, 259, 515 and 771, and the one at 3 is not printed. rfind(text, 0) == 0
    // asks whether the line begins with text.
    EXPECT_EQ(run.lines[0].rfind("{\"offset\":259,\"decoded\":{\"programName\":", 0), 0u)
        << run.lines[0];
    EXPECT_EQ(run.lines[1].rfind("{\"offset\":515,", 0), 0u);
    EXPECT_EQ(run.lines[2].rfind("{\"offset\":771,", 0), 0u);
    // The closing line accounts for all four frames: three printed, one skipped.
    EXPECT_EQ(run.lines[3], "{\"lockedOn\":3,\"unLocked\":1}");
}

TEST(DecodeCommand, RefusesWhatItCannotReadWithAClearMessage) {
    const std::string missing = testing::TempDir() + "no_such_capture.bin";
    // A file left by an earlier run would turn the first case into a successful open.
    std::filesystem::remove(missing);
    struct Case {
        const char* name;
        std::string arguments;
        int status;
        std::string errStart;
    } cases[] = {
        {"missing file", "decode " + missing, 1, "evtool decode: cannot open '" + missing + "'"},
        {"a directory", "decode " + testing::TempDir(), 1, "evtool decode: cannot read '"},
        {"no file", "decode", 2, "evtool decode: missing FILE"},
        {"two files", "decode a b", 2, "evtool decode: expected one FILE"},
        {"unknown command", "frobnicate", 2, "evtool: unknown command 'frobnicate'"},
    };
    // Status 1 stands for a file that cannot be opened or read, 2 for a command line that is wrong
    // in itself.
    for (const auto& c : cases) {
        const EvtoolRun run = RunEvtool(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.err.rfind(c.errStart, 0), 0u) << c.name << ": " << run.err;
        // A refused run leaves standard output empty, so a script reading it gets no half result.
        EXPECT_TRUE(run.lines.empty()) << c.name;
    }
}

TEST(DecodeCommand, AnOutputThatCannotBeWrittenFailsTheRun) {
    const std::string errPath = testing::TempDir() + "evtool_decode_full_err.txt";
    // A few lines fail at the final flush, many already while the frames are read.
    for (unsigned frames : {1u, 400u}) {
        Bytes stream;
        AppendFrames(stream, 0, frames);
        // Writes to /dev/full fail with "no space left on device", while standard error goes to a
        // file that is read back below.
        const std::string command = std::string(EVTOOL_PATH) + " decode " + WriteCapture(stream) +
                                    " >/dev/full 2>" + errPath;
        const int status = std::system(command.c_str());
        // std::system returns a wait status, not an exit code. WIFEXITED comes first because
        // WEXITSTATUS means something only after a normal exit.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << frames << " frames";
        std::ifstream err(errPath);
        const std::string text((std::istreambuf_iterator<char>(err)),
                               std::istreambuf_iterator<char>());
        EXPECT_EQ(text.rfind("evtool decode: cannot write the output", 0), 0u) << text;
    }
}

TEST(DecodeCommand, HelpDescribesTheOutput) {
    const EvtoolRun top = RunEvtool("--help");
    EXPECT_EQ(top.status, 0);
    ASSERT_FALSE(top.lines.empty());
    EXPECT_EQ(top.lines[0], "usage: evtool COMMAND [OPTIONS] FILE");
    const EvtoolRun decode = RunEvtool("decode --help");
    EXPECT_EQ(decode.status, 0);
    ASSERT_FALSE(decode.lines.empty());
    EXPECT_EQ(decode.lines[0], "usage: evtool decode [--fields NAME,...] FILE");
    const EvtoolRun version = RunEvtool("--version");
    EXPECT_EQ(version.status, 0);
    ASSERT_EQ(version.lines.size(), 1u);
    // The whole line is compared, so the version printed must be the one this test was built with.
    EXPECT_EQ(version.lines[0], std::string("evtool ") + kEvVersion);
}

} // namespace
