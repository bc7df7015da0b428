// Modal UI on the desktop, answered by a user while the layer's modal loop
// runs: message boxes, dialogs through their buttons and combo boxes, the
// About box's pictures, file choosers with their prompts.
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/dialogs.h"
#include "platform/file_dialogs.h"
#include "platform/message_box.h"
#include "tests/qt/qt_host_fixture.h"

namespace qttest {
namespace {

// Answers modal calls from inside: a test queues pairs of condition and action with user.When,
// then makes the call that blocks, and the pairs run in turn while the layer's loop waits. A
// condition often stores the widget it found in an outer variable for the action to use. What must
// outlive the dialog is copied out and checked after the call, where user.Done() shows that no
// step was left over. Two small dialog procedures stand in for the program, and the shared
// settings object carries values into and out of one of them, so it is reset before each use.
void Click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton);
}

TEST_F(QtHostTest, AMessageBoxShowsItsTextCaptionIconAndButtonsAndIsAnswered) {
    QMessageBox* shown = nullptr;
    QString caption;
    QString text;
    // The condition also stores the box in shown, which the action then uses without looking it up
    // again.
    user.When([&] { return (shown = host.TopMessageBox()) != nullptr; },
              [&] {
                  // Caption and text are copied because the box is gone once MessageBox has
                  // returned.
                  caption = shown->windowTitle();
                  text = shown->text();
                  EXPECT_EQ(shown->icon(), QMessageBox::Question);
                  EXPECT_EQ(shown->standardButtons(),
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
                  EXPECT_FALSE(main->menuBar()->isEnabled()) << "the owner is disabled";
                  Click(shown->button(QMessageBox::No));
              });
    const int answer = win::MessageBox(hwnd, "Save the log?", "EV Log",
                                       win::MB_YESNOCANCEL | win::MB_ICONQUESTION);
    EXPECT_TRUE(user.Done());
    EXPECT_EQ(answer, win::IDNO);
    EXPECT_EQ(caption, "EV Log");
    EXPECT_EQ(text, "Save the log?");
    EXPECT_TRUE(main->menuBar()->isEnabled());
    // No box may stay behind as the top one, or a later wait for a box would be met at once by the
    // old one.
    EXPECT_EQ(host.TopMessageBox(), nullptr);
}

TEST_F(QtHostTest, MessageBoxTypesGiveTheirButtonsAndIcons) {
    // pressed is the Qt button the user clicks and answer the layer's code that must come back for
    // it, so a row checks the mapping both ways.
    struct Row {
        win::UINT type;
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton pressed;
        int answer;
    };
    // The rows press different places in their button sets, such as Cancel in the second and
    // Ignore in the last, so returning the first button each time would fail. The last two types
    // carry no icon flag and expect NoIcon.
    const Row rows[] = {
        {win::MB_OK | win::MB_ICONEXCLAMATION, QMessageBox::Ok, QMessageBox::Warning,
         QMessageBox::Ok, win::IDOK},
        {win::MB_OKCANCEL | win::MB_ICONHAND, QMessageBox::Ok | QMessageBox::Cancel,
         QMessageBox::Critical, QMessageBox::Cancel, win::IDCANCEL},
        {win::MB_YESNO | win::MB_ICONASTERISK, QMessageBox::Yes | QMessageBox::No,
         QMessageBox::Information, QMessageBox::Yes, win::IDYES},
        {win::MB_RETRYCANCEL, QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::NoIcon,
         QMessageBox::Retry, win::IDRETRY},
        {win::MB_ABORTRETRYIGNORE, QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore,
         QMessageBox::NoIcon, QMessageBox::Ignore, win::IDIGNORE},
    };
    for (const Row& row : rows) {
        // A new User for each row keeps its single step tied to that row's box.
        User each;
        QMessageBox* box = nullptr;
        each.When([&] { return (box = host.TopMessageBox()) != nullptr; },
                  [&] {
                      EXPECT_EQ(box->standardButtons(), row.buttons) << row.type;
                      EXPECT_EQ(box->icon(), row.icon) << row.type;
                      Click(box->button(row.pressed));
                  });
        EXPECT_EQ(win::MessageBox(hwnd, "text", "caption", row.type), row.answer) << row.type;
    }
}

// A Settings-like procedure for dialog 101: the port and the rate lists.
struct SettingsSeen {
    // The list index read at each CBN_SELCHANGE, in order; a selection set by message adds
    // nothing.
    std::vector<int> rateChanges;
    // Stays -1 unless the dialog is closed with OK, which is how a cancelled dialog is told from a
    // choice of item 0.
    int port = -1;
    int rate = -1;
    // The one field read by the procedure rather than written: set it before the dialog opens, as
    // WM_INITDIALOG looks at it.
    bool portLocked = false;
} settings;

// Fills the two lists when the dialog starts, notes the rate selections a user makes, and copies
// both selections out on OK. It returns TRUE for what it handled and FALSE for the rest, which
// leaves those messages to the dialog's default handling.
win::BOOL TestSettingsProc(win::HWND dlg, win::UINT message, win::WPARAM wParam, win::LPARAM) {
    switch (message) {
    case win::WM_INITDIALOG:
        for (const char* port : {"COM1", "COM2", "COM3", "COM4"}) {
            win::SendDlgItemMessage(dlg, IDC_SETTINGS_PORT, win::CB_ADDSTRING, 0,
                                    reinterpret_cast<win::LPARAM>(port));
        }
        for (const char* rate : {"100 %", "50 %", "25 %", "10 %"}) {
            win::SendDlgItemMessage(dlg, IDC_SETTINGS_RATE, win::CB_ADDSTRING, 0,
                                    reinterpret_cast<win::LPARAM>(rate));
        }
        win::SendDlgItemMessage(dlg, IDC_SETTINGS_PORT, win::CB_SETCURSEL, 1, 0);
        win::SendDlgItemMessage(dlg, IDC_SETTINGS_RATE, win::CB_SETCURSEL, 0, 0);
        win::EnableWindow(win::GetDlgItem(dlg, IDC_SETTINGS_PORT), !settings.portLocked);
        return win::TRUE;
    case win::WM_COMMAND:
        // For WM_COMMAND the low word of wParam is the control's id and the high word its
        // notification code.
        switch (win::LOWORD(static_cast<win::LPARAM>(wParam))) {
        case IDC_SETTINGS_RATE:
            // A combo box sends other notifications under the same id, such as the list opening;
            // those are taken here without being recorded.
            if (win::HIWORD(static_cast<win::LPARAM>(wParam)) == win::CBN_SELCHANGE) {
                settings.rateChanges.push_back(static_cast<int>(
                    win::SendDlgItemMessage(dlg, IDC_SETTINGS_RATE, win::CB_GETCURSEL, 0, 0)));
            }
            return win::TRUE;
        case IDC_SETTINGS_DEFAULT:
            // Setting the selection by message sends no CBN_SELCHANGE, so Default moves the rate
            // back to 100 % without adding to rateChanges.
            win::SendDlgItemMessage(dlg, IDC_SETTINGS_RATE, win::CB_SETCURSEL, 0, 0);
            return win::TRUE;
        case win::IDOK:
            // Both selections are copied while the combo boxes still exist; after the dialog
            // closes there is nothing left to ask.
            settings.port = static_cast<int>(
                win::SendDlgItemMessage(dlg, IDC_SETTINGS_PORT, win::CB_GETCURSEL, 0, 0));
            settings.rate = static_cast<int>(
                win::SendDlgItemMessage(dlg, IDC_SETTINGS_RATE, win::CB_GETCURSEL, 0, 0));
            win::EndDialog(dlg, win::IDOK);
            return win::TRUE;
        case win::IDCANCEL:
            win::EndDialog(dlg, win::IDCANCEL);
            return win::TRUE;
        default:
            return win::FALSE;
        }
    default:
        return win::FALSE;
    }
}

TEST_F(QtHostTest, ADialogLaidOutFromItsTemplateIsOperatedThroughItsComboBoxes) {
    settings = {};
    qthost::DialogWindow* dialog = nullptr;
    QComboBox* rate = nullptr;
    // Looks through the layer's windows for one that has a host dialog; DialogOf gives null for
    // the others. On success it leaves dialog and rate set, and the later steps depend on both.
    auto open = [&] {
        for (win::HWND w : win::AllWindows()) {
            if ((dialog = host.DialogOf(w)) != nullptr) {
                rate = qobject_cast<QComboBox*>(dialog->Control(IDC_SETTINGS_RATE));
                return true;
            }
        }
        return false;
    };
    user.When(open, [&] {
        EXPECT_EQ(dialog->windowTitle(), "EV Settings...");
        // A failed ASSERT leaves just this lambda; the test itself goes on.
        ASSERT_NE(rate, nullptr);
        EXPECT_EQ(rate->count(), 4);
        EXPECT_EQ(rate->currentText(), "100 %");
        auto* port = qobject_cast<QComboBox*>(dialog->Control(IDC_SETTINGS_PORT));
        EXPECT_EQ(port->currentText(), "COM2");
        // Every control inside the dialog; the buttons in one row, in order.
        for (int id : {IDC_SETTINGS_PORT, IDC_SETTINGS_RATE, win::IDOK, IDC_SETTINGS_DEFAULT,
                       win::IDCANCEL}) {
            EXPECT_TRUE(dialog->rect().contains(dialog->Control(id)->geometry())) << id;
        }
        const QRect ok = dialog->Control(win::IDOK)->geometry();
        const QRect def = dialog->Control(IDC_SETTINGS_DEFAULT)->geometry();
        const QRect cancel = dialog->Control(win::IDCANCEL)->geometry();
        // One row is shown by the equal tops, and the order by each right edge lying left of the
        // next button's left edge.
        EXPECT_EQ(ok.top(), cancel.top());
        EXPECT_LT(ok.right(), def.left());
        EXPECT_LT(def.right(), cancel.left());
        EXPECT_TRUE(qobject_cast<QPushButton*>(dialog->Control(win::IDOK))->isDefault());
        // The same place in dialog units, converted with this dialog's own Units(), must come out
        // as exactly the rectangle the OK button has.
        EXPECT_EQ(dialog->Units().ToPixels(13, 86, 40, 17), ok);
        // Moves the rate from index 0 to 1 and so causes the first recorded change, which the next
        // step waits for.
        QTest::keyClick(rate, Qt::Key_Down);
    });
    user.When([&] { return settings.rateChanges.size() == 1; },
              [&] { Click(dialog->Control(IDC_SETTINGS_DEFAULT)); });
    // Index 0 shows that Default has been handled. Waiting on rateChanges would not do, since
    // Default adds no entry.
    user.When([&] { return rate->currentIndex() == 0; },
              [&] {
                  QTest::keyClick(rate, Qt::Key_Down);
                  QTest::keyClick(rate, Qt::Key_Down);
              });
    // Two more Down keys have been recorded by now, so OK is clicked with the rate at index 2.
    user.When([&] { return settings.rateChanges.size() == 3; },
              [&] { Click(dialog->Control(win::IDOK)); });
    const int result = win::DialogBoxParam(EVResources(), IDD_SETTINGS, hwnd, TestSettingsProc, 0);
    EXPECT_TRUE(user.Done());
    EXPECT_EQ(result, win::IDOK);
    // The first Down gives 1, Default resets to 0 unrecorded, and the two Downs after it give 1
    // and 2. The final rate is therefore 2, which is 25 %, while the port keeps its initial index
    // 1.
    EXPECT_EQ(settings.rateChanges, (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(settings.rate, 2);
    EXPECT_EQ(settings.port, 1);
    EXPECT_EQ(host.DialogOf(nullptr), nullptr);
}

TEST_F(QtHostTest, ADisabledComboTakesNoChoiceAndEscapeCancels) {
    settings = {};
    // Set after the reset, which would clear it, and before DialogBoxParam, which sends
    // WM_INITDIALOG.
    settings.portLocked = true;
    QComboBox* port = nullptr;
    user.When(
        [&] {
            for (win::HWND w : win::AllWindows()) {
                if (qthost::DialogWindow* d = host.DialogOf(w)) {
                    port = qobject_cast<QComboBox*>(d->Control(IDC_SETTINGS_PORT));
                    return true;
                }
            }
            return false;
        },
        [&] {
            EXPECT_FALSE(port->isEnabled());
            // The key goes to the dialog window, because the combo box itself is disabled.
            QTest::keyClick(port->window(), Qt::Key_Escape);
        });
    EXPECT_EQ(win::DialogBoxParam(EVResources(), IDD_SETTINGS, hwnd, TestSettingsProc, 0),
              win::IDCANCEL);
    // Cancel ends the dialog without copying the selections, so the reset value remains.
    EXPECT_EQ(settings.port, -1);
}

// An About-like procedure: pictures copied onto the dialog when it paints.
win::BOOL TestAboutProc(win::HWND dlg, win::UINT message, win::WPARAM wParam, win::LPARAM) {
    if (message == win::WM_PAINT) {
        win::PAINTSTRUCT ps;
        win::HDC dc = win::BeginPaint(dlg, &ps);
        const win::HBITMAP picture = win::LoadBitmap(EVResources(), IDB_ABOUT_PICTURE);
        // The picture is copied through a second dc: selected into it, blitted, and then the dc is
        // deleted before the bitmap, since a bitmap should not be deleted while a dc still has it
        // selected.
        win::HDC memory = win::CreateCompatibleDC(dc);
        win::SelectObject(memory, picture);
        const win::BitmapResource* b = win::FindBitmap(EVResources(), IDB_ABOUT_PICTURE);
        // The test reads the pixels back from the same offset, 12 across and 30 down, so the two
        // places must change together.
        win::BitBlt(dc, 12, 30, b->width, b->height, memory, 0, 0, win::SRCCOPY);
        win::DeleteDC(memory);
        win::DeleteObject(picture);
        win::EndPaint(dlg, &ps);
        return win::TRUE;
    }
    // Comparing the whole wParam also asks for a high word of 0, which is the code of a plain
    // button click.
    if (message == win::WM_COMMAND && wParam == win::IDOK) {
        win::EndDialog(dlg, win::IDOK);
        return win::TRUE;
    }
    // TRUE for WM_INITDIALOG lets the dialog set its default focus; other messages are reported as
    // not handled.
    return message == win::WM_INITDIALOG;
}

TEST_F(QtHostTest, TheAboutBoxShowsItsPicturesPixelForPixel) {
    const win::BitmapResource* picture = win::FindBitmap(EVResources(), IDB_ABOUT_PICTURE);
    ASSERT_NE(picture, nullptr);
    qthost::DialogWindow* dialog = nullptr;
    // Wrong pixels are counted and checked once at the end, so a shifted picture gives one failure
    // rather than thousands.
    int wrong = 0;
    user.When(
        [&] {
            for (win::HWND w : win::AllWindows()) {
                // The window exists before it has painted, so the step also waits until its
                // surface holds drawing operations.
                if ((dialog = host.DialogOf(w)) != nullptr && !w->surface.Ops().empty()) {
                    return true;
                }
            }
            return false;
        },
        [&] {
            const QImage shown = dialog->View()->grab().toImage();
            for (int y = 0; y < picture->height; ++y) {
                for (int x = 0; x < picture->width; ++x) {
                    const win::DWORD rgb = win::kPalette16[win::BitmapPixel(*picture, x, y)];
                    // The mask drops the alpha byte of the Qt pixel, so 0xFFC0C0C0 is compared as
                    // 0xC0C0C0. The comparison yields 0 or 1, which is added to the count.
                    wrong += (shown.pixel(12 + x, 30 + y) & 0xFFFFFF) != rgb;
                }
            }
            EXPECT_EQ(dialog->windowTitle(), "About EV Monitor & Diagnostics");
            EXPECT_NE(dialog->Control(IDC_ABOUT_ICON), nullptr);
            Click(dialog->Control(win::IDOK));
        });
    EXPECT_EQ(win::DialogBoxParam(EVResources(), IDD_ABOUT, hwnd, TestAboutProc, 0), win::IDOK);
    EXPECT_TRUE(user.Done());
    EXPECT_EQ(wrong, 0);
}

// A chooser as the log commands ask for one.
win::BOOL Choose(bool save, win::DWORD flags, std::string& path) {
    static char file[512];
    static char title[128];
    // The buffer is static and still holds the last call's path, which would otherwise be passed
    // in as the proposed name.
    file[0] = '\0';
    win::OPENFILENAME ofn;
    ofn.lStructSize = sizeof ofn;
    // Pairs of label and pattern, each ended by a null character. The literal's own terminator
    // adds the second null that closes the list.
    ofn.lpstrFilter = "EV Logs (*.EV*)\0*.ev*\0All Files (*.*)\0*.*\0";
    // Filter indexes count from 1, so this is the EV log filter.
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = sizeof title;
    ofn.Flags = flags;
    const win::BOOL chosen = save ? win::GetSaveFileName(&ofn) : win::GetOpenFileName(&ofn);
    // Copied whether or not a file was chosen; callers go by the return value.
    path = file;
    return chosen;
}

// The process id keeps test runs side by side from sharing a file: stem "qt_chooser_new_" in
// process 1234 gives qt_chooser_new_1234.ev.
std::string TempName(const char* stem) {
    return testing::TempDir() + stem + std::to_string(::getpid()) + ".ev";
}

TEST_F(QtHostTest, TheOpenChooserOffersTheLogFiltersAndAsksBeforeCreatingAFile) {
    const std::string missing = TempName("qt_chooser_new_");
    // A file left from an earlier run would keep the create prompt from appearing, and the second
    // step waits for that prompt.
    std::remove(missing.c_str());
    QStringList filters;
    user.When([&] { return host.TopFileChooser() != nullptr; },
              [&] {
                  QFileDialog* d = host.TopFileChooser()->Dialog();
                  filters = d->nameFilters();
                  PickInChooser(d, missing);
              });
    QString question;
    user.When([&] { return host.TopFileChooser()->Prompt() != nullptr; },
              [&] {
                  QMessageBox* prompt = host.TopFileChooser()->Prompt();
                  question = prompt->text();
                  Click(prompt->button(QMessageBox::Yes));
              });
    std::string path;
    EXPECT_TRUE(Choose(false, win::OFN_CREATEPROMPT, path));
    EXPECT_TRUE(user.Done());
    // The chooser lists the labels of the pairs, without the patterns that follow them.
    EXPECT_EQ(filters, (QStringList{"EV Logs (*.EV*)", "All Files (*.*)"}));
    EXPECT_EQ(question, win::FileChooserPrompt(win::OFN_CREATEPROMPT, false));
    EXPECT_EQ(path, missing);
}

TEST_F(QtHostTest, TheSaveChooserAsksBeforeReplacingAndNoGoesBackToTheChooser) {
    const std::string existing = TempName("qt_chooser_old_");
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // chooser looks for it.
    std::ofstream(existing) << "log";
    int chooserShown = 0;
    auto pick = [&] {
        ++chooserShown;
        PickInChooser(host.TopFileChooser()->Dialog(), existing);
    };
    auto prompted = [&] { return host.TopFileChooser()->Prompt() != nullptr; };
    user.When([&] { return host.TopFileChooser() != nullptr; }, pick);
    user.When(prompted, [&] { Click(host.TopFileChooser()->Prompt()->button(QMessageBox::No)); });
    // After No the prompt is gone and the same chooser is visible again. Both are asked for,
    // because the chooser still exists while the prompt is up.
    user.When([&] { return !prompted() && host.TopFileChooser()->Dialog()->isVisible(); },
              [&] {
                  ++chooserShown;
                  host.TopFileChooser()->Dialog()->reject();
              });
    std::string path;
    EXPECT_FALSE(Choose(true, win::OFN_OVERWRITEPROMPT, path));
    EXPECT_TRUE(user.Done());
    // One count from pick and one from the step after No; the chooser was not opened by a second
    // call.
    EXPECT_EQ(chooserShown, 2);
    // Without the prompt flag the name is taken as it is.
    User again;
    // Just one step is queued and nobody would answer a prompt, so Choose can return here only if
    // none is shown.
    again.When([&] { return host.TopFileChooser() != nullptr; }, pick);
    EXPECT_TRUE(Choose(true, 0, path));
    EXPECT_EQ(path, existing);
    std::remove(existing.c_str());
}

} // namespace
} // namespace qttest
