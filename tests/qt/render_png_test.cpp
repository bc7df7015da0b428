// evtool render --format png: the picture the desktop window shows, painted
// offscreen by the host's painter from a captured stream.
#include <QImage>
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/cli/evtool_run.h"
#include "tests/pages/page_test_support.h"
#include "tests/qt/qt_host_fixture.h"

namespace qttest {
namespace {

// Each test gets a small captured stream on disk, runs evtool's render command on it, and judges
// the result from outside: by the exit status, the error text, and the size and ink of the PNG.
// SetUp writes the capture before the command can read it, and TearDown removes both files
// whatever the outcome.
class RenderPng : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test programs running side by side from writing over each other's
        // files.
        const std::string stem = testing::TempDir() + "qt_render_" + std::to_string(::getpid());
        capture_ = stem + ".bin";
        png_ = stem + ".png";
        // Two frames, as the receive path locks on; the page shows the second.
        const auto stream = pagetest::StreamOf(
            {pagetest::frameWith({{88, 1}, {93, 100}}), pagetest::frameWith({{88, 1}, {93, 200}})});
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before evtool opens it.
        std::ofstream(capture_, std::ios::binary)
            .write(reinterpret_cast<const char*>(stream.data()),
                   static_cast<std::streamsize>(stream.size()));
    }
    void TearDown() override {
        std::remove(capture_.c_str());
        std::remove(png_.c_str());
    }
    std::string capture_;
    std::string png_;
};

TEST_F(RenderPng, ThePictureHasTheLabelsAndTheLastFramesValues) {
    const EvtoolRun run = RunEvtool("render --page 105 --format png -o " + png_ + " " + capture_);
    ASSERT_EQ(run.status, 0) << run.err;
    QImage picture(QString::fromStdString(png_));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), qthost::kPageSize);
    // Right and bottom edges are exclusive, so this looks at rows 60 to 74.
    EXPECT_TRUE(Inked(picture, 0, 60, 184, 75)) << "Raw Voltage label";
    EXPECT_TRUE(Inked(picture, 190, 60, 240, 75)) << "its value";
}

TEST_F(RenderPng, PngNeedsAnOutputAndAnOutputNeedsPng) {
    // Each option is given once without the other and ends with status 2; an output that cannot be
    // created ends with 1.
    EXPECT_EQ(RunEvtool("render --page 105 --format png " + capture_).status, 2);
    EXPECT_EQ(RunEvtool("render --page 105 -o " + png_ + " " + capture_).status, 2);
    const EvtoolRun unwritable =
        RunEvtool("render --page 105 --format png -o /nonexistent/dir/x.png " + capture_);
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("cannot create '/nonexistent/dir/x.png': No such file"),
              std::string::npos)
        << unwritable.err;
}

} // namespace
} // namespace qttest
