// The Trends window of the desktop program: Ctrl+T opens it, accepted frames
// of a simulated session append to it, a reviewed log is shown whole.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QTimer>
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

class TrendsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        win::ResetWindows();
        win::ResetComm();
        win::SetHost(&host);
        host.onDialog = [this](const win::DialogTemplate& dialog, bool opened) {
            trends.DialogChanged(dialog, opened);
        };
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] { win::PostQuitMessage(1); });
        watchdog.start(20000);
    }
    void TearDown() override {
        watchdog.stop();
        win::ResetComm();
        win::ResetWindows();
        win::SetHost(nullptr);
    }
    int Run() {
        ProgramHooks hooks;
        hooks.acceptedFrame = TrendsWindow::AcceptedFrame;
        return EVMain(EVResources(), nullptr, "", win::SW_SHOWNORMAL, hooks);
    }
    QAction* Action(win::UINT id) { return host.MainWindowOf(MainWindow())->Menus().Action(id); }
    void Menu(win::UINT id) { Action(id)->trigger(); }
    void Close() {
        user.When([] { return true; }, [] { win::PostMessage(MainWindow(), win::WM_CLOSE, 0, 0); });
    }

    qthost::QtHost host;
    TrendsWindow trends;
    User user;
    QTimer watchdog;
};

TEST_F(TrendsTest, CtrlTOpensItAndAcceptedFramesAppendSamples) {
    sim::SimulatorOptions options;
    options.speed = 20;
    win::MapCommPort("COM1", std::make_shared<sim::SimulatorByteSource>(options));
    bool hiddenAtStart = false;
    user.When([] { return MainWindow() != nullptr; },
              [&] {
                  hiddenAtStart = !trends.Chart().isVisible();
                  QTest::keyClick(host.MainWindowOf(MainWindow()), Qt::Key_T, Qt::ControlModifier);
                  Menu(IDM_CONNECT);
              });
    std::size_t samples = 0;
    std::uint32_t accepted = 0;
    user.When([] { return dwLockedOn >= 5; },
              [&] {
                  samples = trends.Chart().Chart().SampleCount();
                  accepted = dwLockedOn;
              });
    Close();
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(user.Done());
    EXPECT_TRUE(hiddenAtStart);
    EXPECT_TRUE(trends.Chart().isVisible());
    EXPECT_EQ(samples, accepted);
}

TEST_F(TrendsTest, AReviewedLogIsShownWholeAndLiveComesBackAfter) {
    TempDir dir;
    const std::string path = dir.File("TRENDS.EV");
    std::vector<TelemetryFrame> frames;
    for (std::uint8_t n = 1; n <= 6; ++n) {
        frames.push_back(ModeFrame(n, n <= 3 ? 1 : 2));
    }
    WriteFileBytes(path, LogBytes(frames));
    OpenAndReviewLog(user, host, path, [this](win::UINT id) { return Action(id); });
    std::size_t whole = 0;
    std::size_t bands = 0;
    user.When([&] { return trends.Reviewing(); },
              [&] {
                  whole = trends.Chart().Chart().SampleCount();
                  bands = trends.Chart().Chart().Bands().size();
                  win::HWND dlg = nullptr;
                  for (win::HWND w : win::AllWindows()) {
                      if (host.DialogOf(w) != nullptr) {
                          dlg = w;
                      }
                  }
                  win::PostMessage(dlg, win::WM_COMMAND, IDC_REVIEW_EXIT, 0);
              });
    std::size_t after = 1;
    user.When([&] { return !trends.Reviewing(); },
              [&] { after = trends.Chart().Chart().SampleCount(); });
    Close();
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(user.Done());
    EXPECT_EQ(whole, frames.size());
    EXPECT_EQ(bands, 2u);
    EXPECT_EQ(after, 0u);
}

} // namespace
} // namespace qttest
