// The desktop host: the platform layer's windows, menus, dialogs, message
// boxes and file choosers shown with Qt 6 Widgets. The program's own message
// loop drives Qt (no exec(), no nested Qt loop): PeekMessage pumps Qt's
// pending events, WaitMessage blocks in Qt's event dispatcher until a native
// event, a posted message or received bytes. Modal UI is opened with open()
// and answered while the layer's modal loop runs. Everything runs on the
// program's thread (the one that made the QApplication) except Wake.
#pragma once

#include <functional>

#include <QAbstractEventDispatcher>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <map>
#include <memory>

#include "platform/host.h"
#include "qt_host/dialog_window.h"
#include "qt_host/file_chooser.h"
#include "qt_host/main_window.h"

namespace qthost {

class QtHost : public win::Host {
  public:
    // Needs the QApplication; the program then makes it its host (SetHost).
    QtHost();
    ~QtHost() override;
    QtHost(const QtHost&) = delete;
    QtHost& operator=(const QtHost&) = delete;

    void PumpEvents() override;
    bool WaitForEvents(int timeoutMs) override;
    // Any thread.
    void Wake() override;
    void WindowChanged(win::HWND hwnd, win::WindowChange change) override;

    void OpenMessageBox(const win::MessageBoxRequest& request) override;
    int PollMessageBox(const win::MessageBoxRequest& request) override;
    void OpenFileChooser(const win::FileChooserRequest& request) override;
    bool PollFileChooser(const win::FileChooserRequest& request,
                         win::FileChooserAnswer& answer) override;
    void DialogOpened(win::HWND dlg, const win::DialogTemplate& tmpl) override;
    bool DialogIdle(win::HWND dlg) override;
    void DialogClosed(win::HWND dlg) override;

    // Told when a dialog of the program opens (after its WM_INITDIALOG) and
    // when it closes, for host-level windows that follow one (Trends).
    std::function<void(const win::DialogTemplate&, bool opened)> onDialog;

    // What is on show, for tests and screenshots; nullptr when none.
    MainWindow* MainWindowOf(win::HWND hwnd) const;
    DialogWindow* DialogOf(win::HWND dlg) const;
    // The newest open message box, and the newest open file chooser.
    QMessageBox* TopMessageBox() const;
    FileChooser* TopFileChooser() const;

  private:
    void GiveFocusBack();
    // The widget modal UI of `owner` belongs to: its dialog or its main window.
    QWidget* OwnerWidget(win::HWND owner) const;
    void TopLevelChanged(win::HWND hwnd, win::WindowChange change);
    void CursorChanged();
    static void WakeModalLoop();

    std::map<win::HWND, std::unique_ptr<MainWindow>> mains_;
    std::map<win::HWND, QPointer<DialogWindow>> dialogs_;
    struct OpenBox {
        QPointer<QMessageBox> box;
        int answer = 0;
        unsigned order = 0;
    };
    std::map<const win::MessageBoxRequest*, OpenBox> boxes_;
    std::map<const win::FileChooserRequest*, std::unique_ptr<FileChooser>> choosers_;
    unsigned opened_ = 0;
    QTimer waitTimer_;
    QAbstractEventDispatcher* dispatcher_;
    std::atomic<bool> woken_{false};
    bool waitCursor_ = false;
};

} // namespace qthost
