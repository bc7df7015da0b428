// The Trends window of the desktop program: Ctrl+T opens it, accepted frames
// of a simulated session append to it, a reviewed log is shown whole.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QtCharts/QLineSeries>
#include <QtTest/QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/trends_window.h"
#include "platform/comm.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "qt_host/qt_host.h"
#include "resources/resources.h"
#include "serial/lock_on.h"
#include "shell/ev_main.h"
#include "sim/simulator_byte_source.h"
#include "tests/log/log_test_support.h"
#include "tests/qt/qt_host_fixture.h"

namespace qttest {
namespace {

// Fixture for tests that run the whole program beside a Trends window. The window is fed by two
// routes: host.onDialog tells it of each dialog that opens or closes, and Run passes the program a
// hook for accepted frames.
class TrendsTest : public ProgramOnHostTest {
  protected:
    TrendsTest() : ProgramOnHostTest(std::chrono::milliseconds(20000)) {}
    void SetUp() override {
        ProgramOnHostTest::SetUp();
        // Set after the base SetUp, so nothing done there can replace it.
        host.onDialog = [this](const win::DialogTemplate& dialog, bool opened) {
            trends.DialogChanged(dialog, opened);
        };
    }
    // Blocks until the program ends and gives back its exit code. A test queues its steps with
    // user.When first, calls this, and checks the values the steps saved once it returns.
    int Run() {
        ProgramHooks hooks;
        hooks.acceptedFrame = TrendsWindow::AcceptedFrame;
        return EVMain(EVResources(), nullptr, "", win::SW_SHOWNORMAL, hooks);
    }

    TrendsWindow trends;
};

// Counts the points of the first line series and skips series of other types. A chart with no line
// series gives 0, the same as an empty curve.
std::size_t CurvePoints(TrendsWindow& trends) {
    // A const copy of the list, so the range loop does not make Qt detach it.
    const auto series = trends.Chart().Chart().series();
    for (QAbstractSeries* s : series) {
        if (s->type() == QAbstractSeries::SeriesTypeLine) {
            return static_cast<std::size_t>(static_cast<QLineSeries*>(s)->count());
        }
    }
    return 0;
}

// The steps rely on running in the order they are queued. "Not visible" already holds before the
// first Ctrl+T, so it means "hidden again" only once the step before it has seen the chart.
TEST_F(TrendsTest, HiddenItOnlyKeepsSamplesCtrlTShowsAndHidesItAndKeysReachTheProgram) {
    sim::SimulatorOptions options;
    options.speed = 20;
    win::MapCommPort("COM1", std::make_shared<sim::SimulatorByteSource>(options));
    // Looked up at each call, because no main window exists until Run has started the program.
    auto mainWindow = [this] { return host.MainWindowOf(MainWindow()); };
    user.When([] { return MainWindow() != nullptr; }, [&] { Menu(IDM_CONNECT); });
    std::size_t kept = 0;
    std::uint32_t accepted = 0;
    // These two start at 1 because 0 is the expected result: a step that never ran cannot pass for
    // a hidden window that drew nothing.
    std::uint64_t redrawsHidden = 1;
    std::size_t pointsHidden = 1;
    // The condition may first be seen with more than five frames in. Both counts are therefore
    // read in one step and compared with each other, not with 5.
    user.When([] { return dwLockedOn >= 5; },
              [&] {
                  kept = trends.History().Size();
                  accepted = dwLockedOn;
                  redrawsHidden = trends.LiveRedraws();
                  pointsHidden = CurvePoints(trends);
                  QTest::keyClick(mainWindow(), Qt::Key_T, Qt::ControlModifier);
              });
    bool shown = false;
    std::size_t bandsShown = 0;
    user.When([&] { return trends.Chart().isVisible(); },
              [&] {
                  shown = true;
                  bandsShown = trends.Chart().Chart().Bands().size();
                  // Zoom keys typed in the Trends window act on the main window.
                  QTest::keyClick(&trends.Chart(), Qt::Key_Equal, Qt::ControlModifier);
                  // Sent to the chart this time, so the toggle has to work from either window.
                  QTest::keyClick(&trends.Chart(), Qt::Key_T, Qt::ControlModifier);
              });
    int zoom = 0;
    bool hiddenByToggle = false;
    user.When([&] { return !trends.Chart().isVisible(); },
              [&] {
                  hiddenByToggle = true;
                  // Read one step after Ctrl+= was typed, and from the main window's view, which
                  // is where the key must take effect.
                  zoom = mainWindow()->View()->Zoom();
                  // Shows the window again so that Escape has something to hide.
                  QTest::keyClick(mainWindow(), Qt::Key_T, Qt::ControlModifier);
              });
    bool hiddenByEscape = false;
    user.When([&] { return trends.Chart().isVisible(); },
              [&] { QTest::keyClick(&trends.Chart(), Qt::Key_Escape); });
    user.When([&] { return !trends.Chart().isVisible(); }, [&] { hiddenByEscape = true; });
    Close();
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(user.Done());
    EXPECT_EQ(kept, accepted) << "every accepted frame is kept while hidden";
    EXPECT_EQ(redrawsHidden, 0u) << "nothing is drawn while hidden";
    EXPECT_EQ(pointsHidden, 0u);
    EXPECT_TRUE(shown);
    EXPECT_GE(bandsShown, 1u) << "shown, it draws what it kept at once";
    EXPECT_TRUE(hiddenByToggle);
    EXPECT_EQ(zoom, 2);
    EXPECT_TRUE(hiddenByEscape);
}

TEST_F(TrendsTest, AReviewedLogIsShownWholeAndTheLiveHistoryComesBackAfter) {
    TempDir dir;
    const std::string path = dir.File("TRENDS.EV");
    std::vector<TelemetryFrame> frames;
    // Frames 1 to 3 carry mode 1 and frames 4 to 6 mode 2. The log thus holds one change of mode,
    // which is why two bands are expected below.
    for (std::uint8_t n = 1; n <= 6; ++n) {
        frames.push_back(ModeFrame(n, n <= 3 ? 1 : 2));
    }
    WriteFileBytes(path, LogBytes(frames));
    sim::SimulatorOptions options;
    options.speed = 20;
    win::MapCommPort("COM1", std::make_shared<sim::SimulatorByteSource>(options));
    user.When([] { return MainWindow() != nullptr; },
              [&] {
                  trends.Show();
                  Menu(IDM_CONNECT);
              });
    std::size_t live = 0;
    // Live points drawn; then the line is put down to review a log.
    user.When([&] { return CurvePoints(trends) > 0; },
              [&] {
                  // A lower bound only: frames may still be accepted before the line is down, so
                  // the later check asks for at least this many.
                  live = CurvePoints(trends);
                  Menu(IDM_DISCONNECT);
              });
    OpenAndReviewLog(user, host, path, [this](win::UINT id) { return Action(id); });
    std::size_t whole = 0;
    std::size_t bands = 0;
    std::string reviewTitle;
    user.When([&] { return trends.Reviewing(); },
              [&] {
                  whole = CurvePoints(trends);
                  bands = trends.Chart().Chart().Bands().size();
                  reviewTitle = trends.Chart().Chart().title().toStdString();
                  win::HWND dlg = nullptr;
                  // Asks the host about each window and keeps the last one that has a dialog. The
                  // exit command is posted, not sent, so it is handled after this step has
                  // returned.
                  for (win::HWND w : win::AllWindows()) {
                      if (host.DialogOf(w) != nullptr) {
                          dlg = w;
                      }
                  }
                  win::PostMessage(dlg, win::WM_COMMAND, IDC_REVIEW_EXIT, 0);
              });
    std::size_t after = 0;
    std::string liveTitle;
    user.When([&] { return !trends.Reviewing(); },
              [&] {
                  after = CurvePoints(trends);
                  liveTitle = trends.Chart().Chart().title().toStdString();
              });
    Close();
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(user.Done());
    EXPECT_GT(live, 0u);
    // Exactly the six logged frames: live points mixed into the review would raise the count.
    EXPECT_EQ(whole, frames.size());
    EXPECT_EQ(bands, 2u);
    EXPECT_EQ(reviewTitle, "Whole log");
    EXPECT_GE(after, live) << "the live history comes back, not an empty chart";
    EXPECT_EQ(liveTitle, "Last 30 minutes");
}

} // namespace
} // namespace qttest
