// EV on the desktop host through a simulated charge session: Connect from
// the menu, every page chosen in turn while frames arrive, each page grabbed
// to a PNG in the build tree (SCREENSHOT_DIR).
#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>

#include "log/log_commands.h"
#include "pages/page_dispatch.h"
#include "platform/comm.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "qt_host/qt_host.h"
#include "resources/resources.h"
#include "serial/lock_on.h"
#include "shell/ev_main.h"
#include "sim/simulator_byte_source.h"
#include "tests/qt/qt_host_fixture.h"

namespace qttest {
namespace {

TEST(SessionScreenshots, EachPageShowsLiveValuesDuringASimulatedSession) {
    win::ResetWindows();
    win::ResetComm();
    sim::SimulatorOptions options;
    options.speed = 20;
    win::MapCommPort("COM1", std::make_shared<sim::SimulatorByteSource>(options));
    qthost::QtHost host;
    win::SetHost(&host);
    QDir().mkpath(SCREENSHOT_DIR);

    // A log recorded through the session, so that Active Log Stats is shown too.
    const std::string log =
        testing::TempDir() + "screenshots_" + std::to_string(::getpid()) + ".ev";
    std::remove(log.c_str());
    std::vector<int> pages;
    for (const PageEntry& page : PageTable()) {
        pages.push_back(page.id);
    }
    std::vector<std::pair<int, QImage>> shots;
    User user;
    std::uint32_t framesAtChoice = 0;
    user.When([] { return MainWindow() != nullptr; },
              [&] { host.MainWindowOf(MainWindow())->Menus().Action(IDM_NEW_LOG)->trigger(); });
    user.When([&] { return host.TopFileChooser() != nullptr; },
              [&] { PickInChooser(host.TopFileChooser()->Dialog(), log); });
    user.When([&] { return host.TopFileChooser()->Prompt() != nullptr; },
              [&] { host.TopFileChooser()->Prompt()->button(QMessageBox::Yes)->click(); });
    user.When([&] { return host.TopFileChooser() == nullptr; },
              [&] { host.MainWindowOf(MainWindow())->Menus().Action(IDM_CONNECT)->trigger(); });
    for (int page : pages) {
        user.When([&] { return dwLockedOn >= framesAtChoice + 2; },
                  [&, page] {
                      win::PostMessage(MainWindow(), win::WM_COMMAND, page, 0);
                      framesAtChoice = dwLockedOn;
                  });
        // Two frames after the choice: the labels and fresh values are on show.
        user.When([&] { return dwLockedOn >= framesAtChoice + 2; },
                  [&, page] {
                      shots.emplace_back(page,
                                         host.MainWindowOf(MainWindow())->View()->grab().toImage());
                  });
    }
    user.When([] { return true; }, [] { win::PostMessage(MainWindow(), win::WM_CLOSE, 0, 0); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { win::PostQuitMessage(1); });
    watchdog.start(60000);

    EXPECT_EQ(EVMain(EVResources(), nullptr, "", win::SW_SHOWNORMAL), 0);
    EXPECT_TRUE(user.Done());
    win::ResetComm();
    win::ResetWindows();
    win::SetHost(nullptr);
    std::remove(log.c_str());

    ASSERT_EQ(shots.size(), pages.size());
    for (const auto& [page, image] : shots) {
        // The page's own area: the window's surface beyond it is blank.
        EXPECT_TRUE(image.copy(0, 0, 680, 440)
                        .save(QString("%1/page_%2.png").arg(SCREENSHOT_DIR).arg(page)));
        EXPECT_TRUE(Inked(image, 0, 0, 640, 450)) << page;
    }
    // Overall Charging shows a raw voltage at x 190, y 60, once frames come.
    for (const auto& [page, image] : shots) {
        if (page == IDM_OVERALL_PAGE) {
            EXPECT_TRUE(Inked(image, 190, 60, 240, 75));
        }
    }
}

} // namespace
} // namespace qttest
