// The main window on the desktop: the page at its pixel positions, the fonts,
// the menu bar following the layer, keys, zoom, caret, hourglass and close.
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QtTest/QTest>

#include "platform/menu.h"
#include "tests/qt/qt_host_fixture.h"

namespace qttest {
namespace {

// Drives the layer with win:: calls or the host with Qt input, then checks the other side: pixels
// grabbed by Screen(), action states, the title, and the commands, keys and closes recorded in
// seen. Input reaches the program through its message queue, so Settle() runs before such records
// are read. The first test needs no window: it pins the fixed font to 640 / 80 = 8 px a cell and
// 15 px a row, and the pixel rectangles in the later tests are worked out from those two numbers.
TEST(SurfaceFonts, FixedCellIs8By15AndSystemLineIs15) {
    const qthost::SurfaceFonts& fonts = qthost::Fonts();
    EXPECT_TRUE(fonts.fixedExact);
    EXPECT_EQ(QFontMetricsF(fonts.fixed).horizontalAdvance(QString(80, 'M')), 640.0);
    EXPECT_EQ(QFontMetrics(fonts.fixed).height(), 15);
    EXPECT_EQ(QFontMetrics(fonts.system).height(), 15);
    EXPECT_EQ(QFontInfo(fonts.fixed).family(), "DejaVu Sans Mono");
}

TEST_F(QtHostTest, OpensMaximizedWithTheCaptionAndThePageWhereItsDrawListPutsIt) {
    EXPECT_TRUE(main->isMaximized());
    EXPECT_EQ(main->windowTitle().toStdString(), hwnd->title);
    const QImage screen = Screen();
    // "Raw Voltage...........:" at (0, 60): 23 cells of 8 px, one 15 px row.
    EXPECT_TRUE(Inked(screen, 0, 60, 8, 75));     // "R"
    // The 23rd cell starts at 22 * 8 = 176 and ends at 184, so a font of another width would miss
    // the colon here.
    EXPECT_TRUE(Inked(screen, 176, 60, 184, 75)); // ":"
    // The value's place at x 190, up to the next column's labels at 350.
    EXPECT_FALSE(Inked(screen, 184, 60, 350, 75)) << "no value before a frame";
    EXPECT_TRUE(Inked(screen, 350, 60, 640, 75));
    // Each row keeps to its own 15 px.
    EXPECT_FALSE(Inked(screen, 0, 58, 350, 60));
}

TEST_F(QtHostTest, PaintsWhatEachDrawOpSays) {
    win::HDC dc = win::GetDC(hwnd);
    win::SelectObject(dc, win::GetStockObject(win::SYSTEM_FIXED_FONT));
    // Four cells of 8 px from x 200 end at 232, which is why the checks below split there.
    win::TextOut(dc, 200, 300, "MMMM", 4);
    win::MoveTo(dc, 0, 400);
    win::LineTo(dc, 100, 400);
    win::ReleaseDC(hwnd, dc);
    const QImage screen = Screen();
    EXPECT_TRUE(Inked(screen, 200, 300, 232, 315));
    EXPECT_FALSE(Inked(screen, 232, 300, 260, 315));
    EXPECT_TRUE(Inked(screen, 0, 400, 1, 401));
    EXPECT_TRUE(Inked(screen, 99, 400, 100, 401));
    EXPECT_FALSE(Inked(screen, 100, 400, 101, 401)) << "a line leaves out its end point";
    // Opaque text: blanks written over the text clear it.
    dc = win::GetDC(hwnd);
    // This is a new dc, so the font is selected again; with another font the four blanks might not
    // cover the same 32 by 15 px.
    win::SelectObject(dc, win::GetStockObject(win::SYSTEM_FIXED_FONT));
    win::TextOut(dc, 200, 300, "    ", 4);
    win::ReleaseDC(hwnd, dc);
    EXPECT_FALSE(Inked(Screen(), 200, 300, 232, 315));
    // An erasing invalidation clears the page until it is painted again.
    win::InvalidateRect(hwnd, nullptr, win::TRUE);
    // Grabbed before Settle(), while the paint is still due; settling first would repaint the page
    // and hide the erased state.
    EXPECT_FALSE(Inked(Screen(), 0, 0, 640, 450));
    Settle();
    EXPECT_TRUE(Inked(Screen(), 0, 60, 184, 75));
}

// Finds an entry by its full text, with the & of the mnemonic. Null comes back both for a missing
// entry and for one without a menu, so a caller that expects null must know by other means that
// the entry exists.
QMenu* BarMenu(QMenuBar* bar, const QString& text) {
    for (QAction* a : bar->actions()) {
        if (a->text() == text) {
            return a->menu();
        }
    }
    return nullptr;
}

TEST_F(QtHostTest, MenuBarIsMenu300WithTheLayersStates) {
    QMenuBar* bar = main->menuBar();
    QStringList texts;
    for (QAction* a : bar->actions()) {
        texts << a->text();
    }
    EXPECT_EQ(texts,
              (QStringList{"&File", "&View", "&Action", "&Settings...", "&Display", "&Help"}));
    // The list of texts above has shown that the entry is there, so null can here mean just that
    // it opens no menu.
    EXPECT_EQ(BarMenu(bar, "&Settings..."), nullptr) << "an item on the bar itself";
    ASSERT_NE(BarMenu(bar, "&File"), nullptr);
    EXPECT_EQ(BarMenu(bar, "&File")->actions().size(), 5); // with the separator

    win::HMENU menu = win::GetMenu(hwnd);
    struct Row {
        const char* name;
        std::function<void()> change; // what the program does (nothing: as loaded)
        win::UINT id;
        bool enabled;
        bool checked;
    };
    // The rows run in order on one menu and their changes add up, so the loaded states come first.
    // IDM_CLOSE_LOG, for one, is seen grayed in the first row and enabled in the fourth.
    const Row rows[] = {
        {"loaded grayed", [] {}, IDM_CLOSE_LOG, false, false},
        {"loaded checked", [] {}, IDM_COUNTERS, true, true},
        {"loaded plain", [] {}, IDM_CONNECT, true, false},
        {"enabled", [&] { win::EnableMenuItem(menu, IDM_CLOSE_LOG, win::MF_ENABLED); },
         IDM_CLOSE_LOG, true, false},
        {"grayed", [&] { win::EnableMenuItem(menu, IDM_CONNECT, win::MF_GRAYED); }, IDM_CONNECT,
         false, false},
        {"disabled", [&] { win::EnableMenuItem(menu, IDM_SETTINGS, win::MF_DISABLED); },
         IDM_SETTINGS, false, false},
        {"unchecked", [&] { win::CheckMenuItem(menu, IDM_COUNTERS, win::MF_UNCHECKED); },
         IDM_COUNTERS, true, false},
        {"checked", [&] { win::CheckMenuItem(menu, IDM_BATTERY_PAGE, win::MF_CHECKED); },
         IDM_BATTERY_PAGE, true, true},
    };
    for (const Row& row : rows) {
        row.change();
        QAction* action = main->Menus().Action(row.id);
        // Stops the test before the null action would be used in the next two lines.
        ASSERT_NE(action, nullptr) << row.name;
        EXPECT_EQ(action->isEnabled(), row.enabled) << row.name;
        EXPECT_EQ(action->isChecked(), row.checked) << row.name;
    }
}

TEST_F(QtHostTest, ChoosingAnItemSendsItsCommandAndTheCheckMarkIsTheProgramsToMove) {
    main->Menus().Action(IDM_BATTERY_PAGE)->trigger();
    main->Menus().Action(IDM_ABOUT)->trigger();
    // A checked item chosen stays as the program leaves it.
    main->Menus().Action(IDM_COUNTERS)->trigger();
    // Qt toggles a checkable action when it is triggered, so the host has to put the mark back.
    // This is checked before Settle(), thus before the queued command is handled.
    EXPECT_TRUE(main->Menus().Action(IDM_COUNTERS)->isChecked());
    Settle();
    EXPECT_EQ(seen.commands, (std::vector<win::UINT>{IDM_BATTERY_PAGE, IDM_ABOUT, IDM_COUNTERS}));
    EXPECT_TRUE(main->Menus().Action(IDM_BATTERY_PAGE)->isChecked());
    EXPECT_FALSE(main->Menus().Action(IDM_OVERALL_PAGE)->isChecked());
    EXPECT_EQ(main->windowTitle().toStdString(), hwnd->title);
}

TEST_F(QtHostTest, ShiftPageUpAndDownReachTheAcceleratorsAndZoomKeysStayWithTheHost) {
    QWidget* view = main->View();
    QTest::keyClick(view, Qt::Key_PageUp, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_PageDown, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_PageDown); // no accelerator without Shift
    QTest::keyClick(view, Qt::Key_Equal, Qt::ControlModifier);
    // The first Ctrl+= takes the zoom from 1 to 2; the next one and Ctrl+- then cancel out.
    EXPECT_EQ(main->View()->Zoom(), 2);
    QTest::keyClick(view, Qt::Key_Equal, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(main->View()->Zoom(), 2);
    // Waits for the posted keys to arrive and the queue to drain, since keyClick returns before
    // the program has handled them.
    RunUntil([] { return seen.keys.size() >= 1 && win::QueuedMessageCount() == 0; });
    Settle();
    // Three page keys give two commands, as the plain Page Down matches no accelerator. In the key
    // list below, the two Shifts come from the first two clicks, VK_NEXT from the plain Page Down
    // and the three Controls from the zoom clicks.
    EXPECT_EQ(seen.commands, (std::vector<win::UINT>{IDM_CONNECT, IDM_DISCONNECT}));
    // Shift and Ctrl are keys too; the accelerators took Shift+Page Up/Down
    // and the host kept its zoom keys.
    EXPECT_EQ(seen.keys,
              (std::vector<win::UINT>{win::VK_SHIFT, win::VK_SHIFT, win::VK_NEXT, win::VK_CONTROL,
                                      win::VK_CONTROL, win::VK_CONTROL}));

    // Zoomed by 2, the label covers twice the pixels, each one sharp.
    const QImage zoomed = Screen();
    // The colon from x 176 to 184 and y 60 to 75 now lies at 352 to 368 and 120 to 150. The gap
    // after it reaches to 2 * 350 = 700.
    EXPECT_TRUE(Inked(zoomed, 352, 120, 368, 150));
    EXPECT_FALSE(Inked(zoomed, 368, 120, 700, 150));
    QTest::keyClick(view, Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(main->View()->Zoom(), 1);
}

TEST_F(QtHostTest, CaretAndHourglassShow) {
    // Width and height are given as 0, yet the shown caret must ink x 400 to 402 and leave 402 to
    // 404 blank.
    win::CreateCaret(hwnd, 0, 0, 0);
    win::SetCaretPos(400, 300);
    EXPECT_FALSE(Inked(Screen(), 400, 300, 402, 315)) << "a new caret is hidden";
    win::ShowCaret(hwnd);
    EXPECT_TRUE(Inked(Screen(), 400, 300, 402, 315));
    EXPECT_FALSE(Inked(Screen(), 402, 300, 404, 315));
    win::HideCaret(hwnd);
    EXPECT_FALSE(Inked(Screen(), 400, 300, 402, 315));
    win::DestroyCaret();

    win::SetCursor(win::LoadCursor(0, win::IDC_WAIT));
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    win::SetCursor(win::LoadCursor(0, win::IDC_ARROW));
    // Qt keeps override cursors on a stack, so null shows that each one set for the hourglass was
    // also taken off.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(QtHostTest, TheCloseButtonAsksTheProgramAndADisabledWindowTakesNoInput) {
    main->close();
    Settle();
    EXPECT_EQ(seen.closes, 1);
    EXPECT_TRUE(main->isVisible()) << "the program decides";

    win::EnableWindow(hwnd, win::FALSE);
    EXPECT_FALSE(main->menuBar()->isEnabled());
    // The same key gives IDM_CONNECT on an enabled window. Here neither it nor the second close
    // may reach the program, so the commands stay empty and closes stays at 1.
    QTest::keyClick(main->View(), Qt::Key_PageUp, Qt::ShiftModifier);
    main->close();
    Settle();
    EXPECT_TRUE(seen.commands.empty());
    EXPECT_EQ(seen.closes, 1);
    win::EnableWindow(hwnd, win::TRUE);
    EXPECT_TRUE(main->menuBar()->isEnabled());

    win::DestroyWindow(hwnd);
    // The host must have dropped its window for this handle, so main is not used after this point.
    EXPECT_EQ(host.MainWindowOf(hwnd), nullptr);
}

} // namespace
} // namespace qttest
