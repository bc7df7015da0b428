// The program on the desktop: EV runs as it does for a user; its window icon,
// and Settings and Review operated through their Qt widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>
#include <string>
#include <vector>

#include "platform/comm.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "qt_host/qt_host.h"
#include "resources/resources.h"
#include "shell/ev_main.h"
#include "tests/log/log_test_support.h"
#include "tests/qt/qt_host_fixture.h"
#include "window_record/ev_info.h"

namespace qttest {
namespace {

// EV with its dialogs, as a user meets them.
class ProgramTest : public ProgramOnHostTest {
  protected:
    ProgramTest() : ProgramOnHostTest(std::chrono::milliseconds(20000)) {}
    int Run() { return EVMain(EVResources(), nullptr, "", win::SW_SHOWNORMAL); }
    // The first layer window with a host dialog, or null while none is open. Steps wait on both
    // answers: non-null before they use a control, null to see that a dialog has closed.
    qthost::DialogWindow* Dialog() const {
        for (win::HWND w : win::AllWindows()) {
            if (qthost::DialogWindow* d = host.DialogOf(w)) {
                return d;
            }
        }
        return nullptr;
    }
};

// On null this records a failure and returns, so the calling step carries on after it.
void Click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton);
}

// Reads a label or an edit field. Another kind of widget, or null, gives an empty string, since
// qobject_cast passes null through.
QString TextOf(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return label->text();
    }
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        return edit->text();
    }
    return {};
}

TEST_F(ProgramTest, TheWindowCarriesTheInstalledThemeIconAtEverySize) {
    QIcon icon;
    // The icon is copied while the program runs; its window no longer exists after Run() returns.
    user.When([] { return MainWindow() != nullptr; },
              [&] { icon = host.MainWindowOf(MainWindow())->windowIcon(); });
    Close();
    EXPECT_EQ(Run(), 0);
    ASSERT_TRUE(user.Done());
    for (int size : qthost::kIconSizes) {
        // A size of 32 gives ICON_DIR/32x32/apps/ev-kit.png.
        const QString file = QString(ICON_DIR "/%1x%1/apps/ev-kit.png").arg(size);
        const QImage installed(file);
        ASSERT_FALSE(installed.isNull()) << file.toStdString();
        const QImage shown = icon.pixmap(size, size).toImage();
        EXPECT_EQ(shown.size(), QSize(size, size));
        // Both images are brought to one format first, because QImage compares the pixels of
        // differing formats as unequal.
        EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32),
                  installed.convertToFormat(QImage::Format_RGB32))
            << size << " px";
    }
}

TEST_F(ProgramTest, SettingsTakesTheRateAndThePortChosenInItsComboBoxes) {
    EVInfo before{};
    user.When([] { return MainWindow() != nullptr; },
              [&] {
                  // A copy and not the pointer, as OK in the dialog changes the record it points
                  // to.
                  before = *GetEVInfo(MainWindow());
                  Menu(IDM_SETTINGS);
              });
    user.When([&] { return Dialog() != nullptr; },
              [&] {
                  qthost::DialogWindow* d = Dialog();
                  auto* rate = qobject_cast<QComboBox*>(d->Control(IDC_SETTINGS_RATE));
                  auto* port = qobject_cast<QComboBox*>(d->Control(IDC_SETTINGS_PORT));
                  ASSERT_NE(rate, nullptr);
                  ASSERT_NE(port, nullptr);
                  EXPECT_EQ(rate->currentText(), "100%");
                  EXPECT_EQ(port->currentText(), "COM1");
                  // As a user's keys choose: 50 steps up the rates, one down the ports.
                  for (int i = 0; i < 50; ++i) {
                      QTest::keyClick(rate, Qt::Key_Up);
                  }
                  QTest::keyClick(port, Qt::Key_Down);
                  // Fifty keys take the rate from 100% to 50%, so neighbouring items are one
                  // percent apart and the lower rates stand higher in the list.
                  EXPECT_EQ(rate->currentText(), "50%");
                  EXPECT_EQ(port->currentText(), "COM2");
                  Click(d->Control(win::IDOK));
              });
    EVInfo after{};
    // OK has been handled once the dialog is gone, and the record is read only then.
    user.When([&] { return Dialog() == nullptr; }, [&] { after = *GetEVInfo(MainWindow()); });
    Close();
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(user.Done());
    EXPECT_EQ(before.wSampleRate, 100);
    EXPECT_EQ(after.wSampleRate, 50);
    // The interval is 100 / 50 = 2 at half the full rate.
    EXPECT_EQ(nSampleInterval, 2);
    // The port is kept as the number in its name, so COM2 is 2.
    EXPECT_EQ(after.bPort, 2);
}

// What a dialog on the desktop must look like: fixed in size with no minimize
// or maximize button, as wide as its caption, every static text whole in its
// control, lists that open about ten items tall.
void ExpectFinished(qthost::DialogWindow* d, const char* name) {
    // Adds the dialog's name to each failure below, since the same checks run for more than one
    // dialog.
    SCOPED_TRACE(name);
    const Qt::WindowFlags flags = d->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // Equal minimum and maximum sizes leave no room to resize the window.
    EXPECT_EQ(d->minimumSize(), d->maximumSize()) << "fixed in size";
    EXPECT_GE(d->width(), qthost::CaptionWidth(d->windowTitle()));
    for (QLabel* label : d->findChildren<QLabel*>()) {
        // Empty and hidden labels show nothing that could be cut off. isVisibleTo asks about the
        // label within the dialog, whatever the state of the dialog's own window.
        if (label->text().isEmpty() || !label->isVisibleTo(d)) {
            continue;
        }
        const QFontMetrics m(label->font());
        QString text = label->text();
        // With a buddy set, QLabel takes & as the mark of the shortcut letter, so "&Port" is
        // measured as "Port". Without a buddy the & is drawn and stays in the measured text.
        if (label->buddy() != nullptr) {
            text.remove(text.indexOf('&'), 1); // the mnemonic mark is not drawn
        }
        if (label->wordWrap()) {
            // The box is as wide as the label and 65536 px tall, so the text wraps as it does on
            // screen and its full height comes back to be compared.
            const QRect needed =
                m.boundingRect(QRect(0, 0, label->width(), 1 << 16), Qt::TextWordWrap, text);
            EXPECT_LE(needed.height(), label->height()) << text.toStdString();
        } else {
            // Without word wrap only line breaks split the text: the widest line must fit the
            // width, and the line height times the number of lines the height.
            const QStringList lines = text.split('\n');
            for (const QString& line : lines) {
                EXPECT_LE(m.horizontalAdvance(line), label->width()) << line.toStdString();
            }
            EXPECT_LE(m.height() * lines.size(), label->height()) << text.toStdString();
        }
        EXPECT_TRUE(d->rect().contains(label->geometry())) << label->text().toStdString();
    }
    for (QComboBox* combo : d->findChildren<QComboBox*>()) {
        EXPECT_EQ(combo->maxVisibleItems(), qthost::kComboVisibleItems);
    }
}

TEST_F(ProgramTest, AboutAndSettingsAreFinishedDialogsAndGiveTheKeyboardBack) {
    struct Step {
        win::UINT command;
        const char* name;
    } steps[] = {{IDM_ABOUT, "About"}, {IDM_SETTINGS, "Settings"}};
    std::vector<bool> mainActiveAfter;
    for (const Step& step : steps) {
        // The loop queues all steps before the program starts, so the second command has to wait
        // until the first dialog is gone. step is captured by value because the loop has ended by
        // the time the action runs.
        user.When([this] { return MainWindow() != nullptr && Dialog() == nullptr; },
                  [&, step] { Menu(step.command); });
        user.When([&] { return Dialog() != nullptr && Dialog()->isVisible(); },
                  [&, step] {
                      ExpectFinished(Dialog(), step.name);
                      Click(Dialog()->Control(win::IDOK));
                  });
        // Activation reaches Qt through the window system: wait for it, as a user would.
        user.When(
            [&] {
                return Dialog() == nullptr &&
                       QApplication::activeWindow() == host.MainWindowOf(MainWindow());
            },
            [&] { mainActiveAfter.push_back(true); });
    }
    Close();
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(user.Done());
    // One entry for each dialog; a missing one means the main window did not become active again.
    EXPECT_EQ(mainActiveAfter, (std::vector<bool>{true, true}));
}

// The State of Charge value the Overall Charging page last drew, unpadded.
std::string StateOfChargeShown() {
    // Empty if the value was never drawn. The loop does not stop at a match, so a later drawing at
    // the same place replaces an earlier one.
    std::string shown;
    for (const win::DrawOp& op : MainWindow()->surface.Ops()) {
        if (op.kind == win::DrawOp::Kind::Text && op.x == 190 && op.y == 255) {
            shown = op.text;
        }
    }
    // Takes out all blanks, so a padded "  10%" is returned as "10%".
    std::erase(shown, ' ');
    return shown;
}

TEST_F(ProgramTest, TheReviewDialogStepsTheRecordsOfAnOpenedLog) {
    TempDir dir;
    const std::string path = dir.File("REVIEW.EV");
    std::vector<TelemetryFrame> frames;
    for (std::uint8_t n = 1; n <= 4; ++n) {
        TelemetryFrame frame = ModeFrame(n, 1);
        // Record n holds 10 * n, so the records read 10, 20, 30 and 40 and the value on the page
        // tells which one is shown.
        frame[kStateOfChargeOffset] = static_cast<std::uint8_t>(10 * n);
        frames.push_back(frame);
    }
    WriteFileBytes(path, LogBytes(frames));

    OpenAndReviewLog(user, host, path, [this](win::UINT id) { return Action(id); });
    // Each step: the button clicked, then the record and the value it shows.
    struct Step {
        int button;
        const char* position;
        const char* stateOfCharge;
    };
    // Each row starts from the record the row before it left, so their order matters. The first
    // Next leads to record 1, not 2, as no record is shown when the dialog opens; Previous then
    // goes from 4 to 3.
    const Step steps[] = {
        {IDC_REVIEW_NEXT, "1", "10%"},  {IDC_REVIEW_NEXT, "2", "20%"},
        {IDC_REVIEW_LAST, "4", "40%"},  {IDC_REVIEW_PREVIOUS, "3", "30%"},
        {IDC_REVIEW_FIRST, "1", "10%"},
    };
    std::vector<std::string> positions;
    std::vector<std::string> values;
    bool reviewing = false;
    // The flag is read while the dialog is open and again after Exit, as it must be set in between
    // and cleared at the end.
    user.When([&] { return Dialog() != nullptr; },
              [&] { reviewing = GetEVInfo(MainWindow())->fReviewing != 0; });
    for (const Step& step : steps) {
        // Clicking and reading are separate steps: the second waits for an empty queue, so the
        // page has been drawn for the new record before its value is taken.
        user.When([] { return true; }, [&, step] { Click(Dialog()->Control(step.button)); });
        user.When([] { return win::QueuedMessageCount() == 0; },
                  [&] {
                      positions.push_back(
                          TextOf(Dialog()->Control(IDC_REVIEW_POSITION)).toStdString());
                      values.push_back(StateOfChargeShown());
                  });
    }
    user.When([] { return true; }, [&] { Click(Dialog()->Control(IDC_REVIEW_EXIT)); });
    bool reviewEnded = false;
    user.When([&] { return Dialog() == nullptr; },
              [&] { reviewEnded = GetEVInfo(MainWindow())->fReviewing == 0; });
    Close();
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(user.Done());
    EXPECT_TRUE(reviewing);
    EXPECT_TRUE(reviewEnded);
    // Must hold before the loop, which indexes positions and values by the row number; both lists
    // grow together in one step.
    ASSERT_EQ(positions.size(), std::size(steps));
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(positions[i], steps[i].position) << i;
        EXPECT_EQ(values[i], steps[i].stateOfCharge) << i;
    }
}

} // namespace
} // namespace qttest
