// A fresh program on the desktop host: the EV resources, a main window of a
// small test class (pages painted and chosen as the program does, other
// commands and keys kept), the program's message loop, and a scripted user
// who acts on the Qt widgets while the program runs.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "pages/page_dispatch.h"
#include "platform/caret.h"
#include "platform/comm.h"
#include "platform/gdi.h"
#include "platform/keyboard.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "qt_host/qt_host.h"
#include "resources/resources.h"
#include "shell/ev_main.h"

namespace qttest {

// What the test window's procedure saw.
struct Seen {
    std::vector<win::UINT> commands;
    std::vector<win::UINT> keys;
    int closes = 0;
};
inline Seen seen;

inline win::LRESULT TestWndProc(win::HWND hwnd, win::UINT message, win::WPARAM wParam,
                                win::LPARAM) {
    switch (message) {
    case win::WM_PAINT:
        PaintPage(hwnd);
        return 0;
    case win::WM_COMMAND: {
        const int id = win::LOWORD(static_cast<win::LPARAM>(wParam));
        if (FindPage(id) != nullptr) {
            SelectPage(hwnd, id);
        }
        seen.commands.push_back(static_cast<win::UINT>(id));
        return 0;
    }
    case win::WM_KEYDOWN:
        seen.keys.push_back(static_cast<win::UINT>(wParam));
        return 0;
    case win::WM_CLOSE:
        ++seen.closes;
        return 0;
    default:
        return 0;
    }
}

// Steps of a user: each waits until its condition holds, then acts, while
// the program runs its loops.
class User {
  public:
    User() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    }
    void When(std::function<bool()> ready, std::function<void()> act) {
        steps_.push_back({std::move(ready), std::move(act)});
        timer_.start();
    }
    bool Done() const { return next_ == steps_.size(); }

  private:
    void Tick() {
        if (next_ < steps_.size() && steps_[next_].ready()) {
            steps_[next_++].act();
        }
        if (Done()) {
            timer_.stop();
        }
    }
    struct Step {
        std::function<bool()> ready;
        std::function<void()> act;
    };
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    QTimer timer_;
};

// Picks `path` in a chooser as a user does: its folder, the name typed into
// the file-name field, then Enter. (QFileDialog::selectFile leaves that field
// alone while it has the keyboard focus, which it has once the dialog's window
// is active: a pick by selectFile raced the window's activation, and lost on
// a loaded machine.)
inline void PickInChooser(QFileDialog* d, const std::string& path) {
    const QFileInfo info(QString::fromStdString(path));
    d->setDirectory(info.absolutePath());
    auto* name = d->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(info.fileName());
    static_cast<QDialog*>(d)->accept();
}

// The user's steps to review a log: Open Existing Log once it is enabled (a
// Disconnect just chosen may not have been handled yet), the log picked in the
// chooser, then Review Log once opening the log has enabled it (a disabled
// action triggered does nothing).
inline void OpenAndReviewLog(User& user, qthost::QtHost& host, const std::string& path,
                             std::function<QAction*(win::UINT)> action) {
    user.When([action] { return MainWindow() != nullptr && action(IDM_OPEN_LOG)->isEnabled(); },
              [action] { action(IDM_OPEN_LOG)->trigger(); });
    user.When([&host] { return host.TopFileChooser() != nullptr; },
              [&host, path] { PickInChooser(host.TopFileChooser()->Dialog(), path); });
    user.When(
        [&host, action] {
            return host.TopFileChooser() == nullptr && action(IDM_REVIEW_LOG)->isEnabled();
        },
        [action] { action(IDM_REVIEW_LOG)->trigger(); });
}

// EV itself on the host, with a watchdog that ends a run whose user got
// stuck (the quit message ends the program's loop).
class ProgramOnHostTest : public ::testing::Test {
  protected:
    explicit ProgramOnHostTest(std::chrono::milliseconds watchdog) : watchdogTime_(watchdog) {}
    void SetUp() override {
        win::ResetWindows();
        win::ResetComm();
        win::SetHost(&host);
        watchdog_.setSingleShot(true);
        QObject::connect(&watchdog_, &QTimer::timeout, [] { win::PostQuitMessage(1); });
        watchdog_.start(watchdogTime_);
    }
    void TearDown() override {
        watchdog_.stop();
        win::ResetComm();
        win::ResetWindows();
        win::SetHost(nullptr);
    }
    QAction* Action(win::UINT id) { return host.MainWindowOf(MainWindow())->Menus().Action(id); }
    void Menu(win::UINT id) { Action(id)->trigger(); }
    // The user's last step: closes the program.
    void Close() {
        user.When([] { return true; }, [] { win::PostMessage(MainWindow(), win::WM_CLOSE, 0, 0); });
    }

    qthost::QtHost host;
    User user;

  private:
    std::chrono::milliseconds watchdogTime_;
    QTimer watchdog_;
};

class QtHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        win::SetHost(&host);
        win::ResetComm();
        win::ResetWindows();
        win::ResetKeyStates();
        win::ResetCaretAndCursor();
        nCurrentPage = IDM_OVERALL_PAGE;
        seen = {};
        win::SetModuleInstance(EVResources());
        win::WNDCLASS wc;
        wc.lpszClassName = "QtTestWnd";
        wc.lpfnWndProc = TestWndProc;
        wc.menuId = IDR_MAIN_MENU;
        wc.hbrBackground = win::COLOR_WINDOW + 1;
        win::RegisterClass(wc);
        hwnd = win::CreateWindow("QtTestWnd", kEVCaption);
        ASSERT_NE(hwnd, nullptr);
        win::ShowWindow(hwnd, win::SW_SHOWMAXIMIZED);
        win::UpdateWindow(hwnd);
        main = host.MainWindowOf(hwnd);
        ASSERT_NE(main, nullptr);
        Settle();
        // A modal loop that never gets its answer ends with the quit message.
        watchdog_.setSingleShot(true);
        QObject::connect(&watchdog_, &QTimer::timeout, [] { win::PostQuitMessage(1); });
        watchdog_.start(10000);
    }
    void TearDown() override {
        watchdog_.stop();
        if (win::IsWindow(hwnd)) {
            win::DestroyWindow(hwnd);
        }
        win::ResetWindows();
        win::ResetCaretAndCursor();
        win::SetHost(nullptr);
    }

    // Runs the program's loop, accelerators applied, until `done` holds or
    // the quit message comes.
    bool RunUntil(const std::function<bool()>& done) {
        win::HACCEL accelerators = win::LoadAccelerators(EVResources(), IDR_ACCELERATORS);
        win::MSG msg;
        while (!done()) {
            if (!win::PeekMessage(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
                continue;
            }
            if (msg.message == win::WM_QUIT) {
                return done();
            }
            if (!win::TranslateAccelerator(hwnd, accelerators, &msg)) {
                win::TranslateMessage(&msg);
                win::DispatchMessage(&msg);
            }
        }
        return true;
    }
    // Runs until everything waiting (Qt's events, the queue, paints) is handled.
    void Settle() {
        host.PumpEvents();
        win::MSG msg;
        while (win::QueuedMessageCount() > 0 || win::FindWindowToPaint() != nullptr) {
            if (win::PeekMessage(&msg, nullptr, 0, 0, win::PM_REMOVE) &&
                msg.message != win::WM_QUIT) {
                win::DispatchMessage(&msg);
            }
        }
        host.PumpEvents();
    }
    QImage Screen() const { return main->View()->grab().toImage(); }

    qthost::QtHost host;
    win::HWND hwnd = nullptr;
    qthost::MainWindow* main = nullptr;
    User user;

  private:
    QTimer watchdog_;
};

// Whether any pixel of the rectangle is drawn (darker than the window colour).
inline bool Inked(const QImage& image, int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (qGray(image.pixel(x, y)) < 160) {
                return true;
            }
        }
    }
    return false;
}

} // namespace qttest
