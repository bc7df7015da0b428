// evtool render over captured streams: the paint, the title, the last frame's
// values; the text grid; usage errors.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/evtool_run.h"
#include "tests/pages/page_test_support.h"

namespace {

using pagetest::frameWith;

// Each test gets its own capture file, written before it starts and removed after it ends, even
// when an assertion in the test fails.
class RenderCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/ev_render_XXXXXX";
        // mkstemp writes the unique name into the array, which therefore must not be const, and
        // creates the file. The descriptor is closed because the stream below opens the file by
        // name.
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        capture_ = name;
        // Junk, then two frames; the page shows the second.
        std::vector<std::uint8_t> stream(100, 0x11);
        // The frames differ in bytes 93, 145 and 0x80, so the output shows which of them was
        // rendered.
        const auto frames = pagetest::StreamOf({
            frameWith({{88, 1}, {93, 100}, {3, 'E'}, {4, 'V'}, {145, 0x01}, {0x80, 0xC9}}),
            frameWith({{88, 1}, {93, 200}, {3, 'E'}, {4, 'V'}, {145, 0x02}}),
        });
        stream.insert(stream.end(), frames.begin(), frames.end());
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the tool opens it.
        std::ofstream(capture_, std::ios::binary)
            .write(reinterpret_cast<const char*>(stream.data()),
                   static_cast<std::streamsize>(stream.size()));
    }
    void TearDown() override { std::remove(capture_.c_str()); }

    std::string capture_;
};

// Finds the first line that starts with the prefix. A result equal to lines.size() means there is
// none, so callers check for less than the size to require a line and for equality to rule one
// out.
std::size_t IndexOf(const std::vector<std::string>& lines, const std::string& prefix) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(prefix, 0) == 0) {
            return i;
        }
    }
    return lines.size();
}

TEST_F(RenderCommand, PaintThenTitleThenTheLastFramesValues) {
    const EvtoolRun run = RunEvtool("render --page 105 " + capture_);
    ASSERT_EQ(run.status, 0);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines[0],
              R"({"op":"text","x":0,"y":0,"font":"fixed","text":"Program Name..........:"})");
    EXPECT_EQ(run.lines[6], R"({"op":"line","from":[0,50],"to":[640,50]})");
    // The prefix stops before the text, so a wrong title fails in the comparison below and not as
    // a missing line.
    const std::size_t title = IndexOf(run.lines, R"({"op":"title")");
    ASSERT_LT(title, run.lines.size());
    EXPECT_EQ(
        run.lines[title],
        R"({"op":"title","text":"EV Charge Controller Monitor & Diags - Overall Charging Data"})");
    ASSERT_LT(title + 1, run.lines.size());
    // The values start right after the title, which shows that the whole paint is printed before
    // any value.
    EXPECT_EQ(run.lines[title + 1],
              R"({"op":"text","x":190,"y":0,"font":"system","text":"      EV"})");
    // Byte 93 gives the raw voltage: 200 reads as 408.16 and the first frame's 100 as 204.08.
    EXPECT_LT(
        IndexOf(run.lines, R"({"op":"text","x":190,"y":60,"font":"system","text":"408.16  "})"),
        run.lines.size())
        << "the second frame's raw voltage";
    EXPECT_EQ(
        IndexOf(run.lines, R"({"op":"text","x":190,"y":60,"font":"system","text":"204.08  "})"),
        run.lines.size())
        << "not the first frame's";
    for (const auto& line : run.lines) {
        EXPECT_EQ(line.find("Locked-On"), std::string::npos);
        EXPECT_EQ(line.find("\"y\":410"), std::string::npos);
    }
}

TEST_F(RenderCommand, RawDataPageHasNoHeaderAndDrawsInTheFixedFont) {
    const EvtoolRun run = RunEvtool("render --page=125 " + capture_);
    ASSERT_EQ(run.status, 0);
    // 256 labels, the title and 256 values. The title is therefore at index 256 and the first
    // value at 257.
    ASSERT_EQ(run.lines.size(), 256u + 1u + 256u);
    EXPECT_EQ(run.lines[0], R"({"op":"text","x":0,"y":0,"font":"fixed","text":"  0= "})");
    EXPECT_EQ(run.lines[256],
              R"({"op":"title","text":"EV Charge Controller Monitor & Diags - Raw Data"})");
    EXPECT_EQ(run.lines[257], R"({"op":"text","x":30,"y":0,"font":"fixed","text":"250"})");
}

TEST_F(RenderCommand, TextFormatPrintsTheGrid) {
    const EvtoolRun run = RunEvtool("render --page 128 --format text " + capture_);
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), 30u);
    // Pixel positions become character cells, so the value at x 190 lands in column 23, right
    // behind its label. Only the start of the row is compared.
    EXPECT_EQ(run.lines[0].substr(0, 31), "Program Name..........:      EV");
    // Row 4 is y 60 and row 5 is y 75, which hold bits 0 and 1 of the second frame's 0x02.
    EXPECT_EQ(run.lines[4].substr(0, 28), "Port A, Bit 0.........:False");
    EXPECT_EQ(run.lines[5].substr(0, 27), "Port A, Bit 1.........:True");
}

// Status 2 means a bad command line and 1 a capture that cannot be opened. FILE is replaced by the
// real capture, so that the page or format is the only thing wrong in those cases.
TEST_F(RenderCommand, UsageErrors) {
    struct Case {
        const char* arguments;
        int status;
    } cases[] = {
        {"render", 2},
        {"render --page 105", 2},
        {"render --page 106 FILE", 2},
        {"render --page x FILE", 2},
        {"render --page 105 --format html FILE", 2},
        {"render --page 105 /nonexistent/capture.bin", 1},
        {"render --help", 0},
    };
    for (const auto& c : cases) {
        std::string arguments = c.arguments;
        const auto at = arguments.find("FILE");
        if (at != std::string::npos) {
            arguments.replace(at, 4, capture_);
        }
        EXPECT_EQ(RunEvtool(arguments).status, c.status) << c.arguments;
    }
}

} // namespace
