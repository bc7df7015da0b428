/*
 * Connects the program's message loop to Qt and keeps the widgets that stand for its windows.
 * Window changes are routed by handle to a main window or a dialog. Modal UI goes through maps:
 * opening adds an entry, a signal or callback wakes the modal loop, and polling takes the answer
 * and removes the entry. Boxes and choosers are keyed by the address of their request, so a
 * request must stay in place until its answer has been polled. Each removal of modal UI ends by
 * trying to give the focus back.
 */
#include "qt_host/qt_host.h"

#include <QApplication>
#include <QGuiApplication>

#include "platform/caret.h"
#include "platform/comm.h"
#include "platform/dialogs.h"
#include "platform/gdi.h"
#include "platform/messages.h"
#include "platform/modal_loop.h"
#include "platform/window.h"
#include "qt_host/message_box.h"

namespace qthost {

namespace {

bool IsControl(win::HWND hwnd) {
    return hwnd->item != nullptr;
}

bool IsDialog(win::HWND hwnd) {
    return win::GetDialogTemplate(hwnd) != nullptr;
}

} // namespace

// The dispatcher is looked up once, here, so that Wake can use it from another thread.
QtHost::QtHost() : dispatcher_(QAbstractEventDispatcher::instance(qApp->thread())) {
    waitTimer_.setSingleShot(true);
}

// Modal UI goes before the windows that may be its parents. A box or dialog already deleted by its
// parent reads as null through its QPointer, and deleting null does nothing.
QtHost::~QtHost() {
    for (auto& [request, open] : boxes_) {
        delete open.box;
    }
    choosers_.clear();
    for (auto& [dlg, dialog] : dialogs_) {
        delete dialog;
    }
    mains_.clear();
    if (waitCursor_) {
        QGuiApplication::restoreOverrideCursor();
    }
}

void QtHost::PumpEvents() {
    win::PollCommSources();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // No event loop of Qt's runs, so objects Qt let go of are deleted here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Received bytes and a wake since the last wait return at once; only without them does the call
// block.
bool QtHost::WaitForEvents(int timeoutMs) {
    if (win::PollCommSources() || win::CommSourcesPolledPending()) {
        return true;
    }
    if (woken_.exchange(false)) {
        return true;
    }
    // The timer's event ends the block below when nothing else does, so the wait is bounded by
    // timeoutMs.
    waitTimer_.start(timeoutMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    waitTimer_.stop();
    // A wake that ended this wait is used up; left set, it would make the next wait return at
    // once.
    woken_ = false;
    return true;
}

void QtHost::Wake() {
    // The flag keeps a wake that comes while nothing is blocked; wakeUp ends a block that has
    // already begun.
    woken_ = true;
    if (dispatcher_ != nullptr) {
        dispatcher_->wakeUp();
    }
}

// Like a click, an answer is input: the modal loop waiting for it wakes.
void QtHost::WakeModalLoop() {
    win::PostMessage(nullptr, win::WM_NULL, 0, 0);
}

void QtHost::WindowChanged(win::HWND hwnd, win::WindowChange change) {
    using win::WindowChange;
    // Cursor and caret changes are dealt with before hwnd is looked at, as they do not depend on
    // it.
    if (change == WindowChange::Cursor) {
        CursorChanged();
        return;
    }
    if (change == WindowChange::Caret) {
        for (auto& [h, main] : mains_) {
            main->View()->CaretChanged();
        }
        for (auto& [h, dialog] : dialogs_) {
            if (dialog) {
                dialog->View()->CaretChanged();
            }
        }
        return;
    }
    // The code below reads through hwnd, so a handle that is no window stops here.
    if (!win::IsWindow(hwnd)) {
        return;
    }
    if (IsControl(hwnd)) {
        if (DialogWindow* dialog = DialogOf(win::GetParent(hwnd))) {
            dialog->ControlChanged(hwnd, change);
        }
        return;
    }
    if (DialogWindow* dialog = DialogOf(hwnd)) {
        if (change == WindowChange::Surface) {
            dialog->SurfaceChanged();
        } else if (change == WindowChange::Title) {
            dialog->setWindowTitle(QString::fromLatin1(hwnd->title.c_str()));
        }
        return;
    }
    // A dialog without a DialogWindow, before DialogOpened or after DialogClosed, must not be
    // given a main window; child windows get none either.
    if (!IsDialog(hwnd) && win::GetParent(hwnd) == nullptr) {
        TopLevelChanged(hwnd, change);
    }
}

void QtHost::TopLevelChanged(win::HWND hwnd, win::WindowChange change) {
    using win::WindowChange;
    auto it = mains_.find(hwnd);
    if (change == WindowChange::Destroyed) {
        if (it != mains_.end()) {
            mains_.erase(it);
        }
        return;
    }
    if (it == mains_.end()) {
        // Made when first shown; it takes the window's state as it is then.
        if (change != WindowChange::Shown || hwnd->showState == win::SW_HIDE) {
            return;
        }
        // The new window goes on to the switch below, where the same Shown change sets its show
        // state.
        it = mains_.emplace(hwnd, std::make_unique<MainWindow>(hwnd)).first;
        // A window that comes on screen is exposed: the program paints it.
        win::InvalidateRect(hwnd, nullptr, win::FALSE);
    }
    MainWindow& main = *it->second;
    switch (change) {
    case WindowChange::Shown:
        main.ShowStateChanged();
        break;
    case WindowChange::Surface:
        main.View()->SurfaceChanged();
        break;
    case WindowChange::Title:
        main.TitleChanged();
        break;
    case WindowChange::Menu:
        main.MenuChanged();
        break;
    case WindowChange::Enabled:
        main.EnabledChanged();
        break;
    default:
        break;
    }
}

// Qt stacks override cursors, so only a change of state pushes or pops one: two wait notices in a
// row push once, and the next other cursor pops once.
void QtHost::CursorChanged() {
    const bool wait = win::GetCursor() == win::IDC_WAIT;
    if (wait && !waitCursor_) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (!wait && waitCursor_) {
        QGuiApplication::restoreOverrideCursor();
    }
    waitCursor_ = wait;
}

QWidget* QtHost::OwnerWidget(win::HWND owner) const {
    if (DialogWindow* dialog = DialogOf(owner)) {
        return dialog;
    }
    return MainWindowOf(win::TopLevelWindow(owner));
}

void QtHost::OpenMessageBox(const win::MessageBoxRequest& request) {
    OpenBox& open = boxes_[&request];
    // Counts up from 1, so that TopMessageBox can tell the newest box; map order follows
    // addresses.
    open.order = ++opened_;
    open.box = MakeMessageBox(request, OwnerWidget(request.owner));
    QMessageBox* box = open.box;
    // With the box as context the connection ends when the box is deleted. The entry is looked up
    // again by key, as it may be gone by then.
    QObject::connect(box, &QMessageBox::finished, box, [this, box, key = &request] {
        auto it = boxes_.find(key);
        if (it != boxes_.end()) {
            it->second.answer = MessageBoxAnswer(box->standardButton(box->clickedButton()));
            WakeModalLoop();
        }
    });
    box->open();
}

// Returns 0 while the box is open. An answer is handed out once, since its entry goes with it; a
// request without an entry gets a fixed answer for its type, so its caller does not wait for a box
// that is not there.
int QtHost::PollMessageBox(const win::MessageBoxRequest& request) {
    auto it = boxes_.find(&request);
    if (it == boxes_.end()) {
        return win::SafeMessageBoxAnswer(request.type);
    }
    const int answer = it->second.answer;
    if (answer != 0) {
        delete it->second.box;
        boxes_.erase(it);
        GiveFocusBack();
    }
    return answer;
}

void QtHost::OpenFileChooser(const win::FileChooserRequest& request) {
    choosers_[&request] =
        std::make_unique<FileChooser>(request, OwnerWidget(request.owner), WakeModalLoop);
}

bool QtHost::PollFileChooser(const win::FileChooserRequest& request,
                             win::FileChooserAnswer& answer) {
    auto it = choosers_.find(&request);
    // A request without a chooser counts as answered, with an empty answer, which ends the
    // caller's wait.
    if (it == choosers_.end()) {
        answer = {};
        return true;
    }
    if (!it->second->Answered()) {
        return false;
    }
    answer = it->second->Answer();
    choosers_.erase(it);
    GiveFocusBack();
    return true;
}

void QtHost::DialogOpened(win::HWND dlg, const win::DialogTemplate& tmpl) {
    auto* dialog = new DialogWindow(dlg, tmpl, OwnerWidget(win::GetParent(dlg)));
    // Entered before open(), so that DialogOf already finds the dialog while it opens and when
    // onDialog is told.
    dialogs_[dlg] = dialog;
    dialog->open();
    if (onDialog) {
        onDialog(tmpl, true);
    }
}

bool QtHost::DialogIdle(win::HWND dlg) {
    DialogWindow* dialog = DialogOf(dlg);
    return dialog != nullptr && dialog->ApplyUserAction();
}

void QtHost::DialogClosed(win::HWND dlg) {
    // Told first, while the DialogWindow still exists.
    if (onDialog) {
        if (const win::DialogTemplate* tmpl = win::GetDialogTemplate(dlg)) {
            onDialog(*tmpl, false);
        }
    }
    auto it = dialogs_.find(dlg);
    if (it != dialogs_.end()) {
        delete it->second;
        dialogs_.erase(it);
    }
    GiveFocusBack();
}

// With or without a window manager, the keyboard goes back to the main window
// once the last box, chooser or dialog over it has closed.
void QtHost::GiveFocusBack() {
    if (!boxes_.empty() || !choosers_.empty() || !dialogs_.empty() || mains_.empty()) {
        return;
    }
    // With several main windows this is the one whose handle sorts first.
    MainWindow* main = mains_.begin()->second.get();
    if (main == nullptr || !main->isVisible()) {
        return;
    }
    main->activateWindow();
    main->View()->setFocus(Qt::ActiveWindowFocusReason);
}

MainWindow* QtHost::MainWindowOf(win::HWND hwnd) const {
    auto it = mains_.find(hwnd);
    return it == mains_.end() ? nullptr : it->second.get();
}

DialogWindow* QtHost::DialogOf(win::HWND dlg) const {
    auto it = dialogs_.find(dlg);
    // The pointer may be null even for a known handle, when Qt has deleted the dialog along with
    // its parent.
    return it == dialogs_.end() ? nullptr : it->second.data();
}

QMessageBox* QtHost::TopMessageBox() const {
    const OpenBox* top = nullptr;
    for (const auto& [request, open] : boxes_) {
        // An answered box stays in the map until it is polled, so it is passed over: with boxes 1
        // and 2 open the top is 2, and once 2 is answered it is 1.
        if (open.box && open.answer == 0 && (top == nullptr || open.order > top->order)) {
            top = &open;
        }
    }
    return top != nullptr ? top->box.data() : nullptr;
}

FileChooser* QtHost::TopFileChooser() const {
    for (const auto& [request, chooser] : choosers_) {
        if (!chooser->Answered()) {
            return chooser.get();
        }
    }
    return nullptr;
}

} // namespace qthost
