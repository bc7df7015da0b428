// A dialog of the program as a Qt dialog, laid out from its template: dialog
// units become pixels by the template font's metrics (x * average character
// width / 4, y * height / 8). What the user does is queued and passed on to
// the dialog procedure when the layer's modal loop is idle. Program's thread
// only.
#pragma once

#include <QDialog>
#include <QFont>
#include <QRect>
#include <deque>
#include <functional>
#include <map>

#include "platform/host.h"
#include "platform/resource.h"
#include "qt_host/surface_view.h"

namespace qthost {

// The template font and its dialog base units.
struct DialogUnits {
    QFont font;
    int charWidth = 0; // average width of the alphabet, as the dialog manager takes it
    int charHeight = 0;
    QRect ToPixels(int x, int y, int cx, int cy) const;
};
DialogUnits UnitsOf(const win::DialogTemplate& tmpl);

// Dialogs and message boxes are fixed in size: a title and, when asked, a
// close button; never a minimize or maximize button.
Qt::WindowFlags FixedDialogFlags(bool closeButton);
// The width a window needs for its caption to show whole in its title bar.
int CaptionWidth(const QString& caption);
// How many items a drop-down list shows open before it scrolls.
constexpr int kComboVisibleItems = 10;

class DialogWindow : public QDialog {
  public:
    DialogWindow(win::HWND dlg, const win::DialogTemplate& tmpl, QWidget* parent);

    // A control's text, list, enable or show state changed in the layer.
    void ControlChanged(win::HWND control, win::WindowChange change);
    void SurfaceChanged() { view_->SurfaceChanged(); }
    // Passes on the oldest thing the user did; false when nothing waits.
    bool ApplyUserAction();

    // The widget of control `id`, or nullptr.
    QWidget* Control(int id) const;
    SurfaceView* View() const { return view_; }
    const DialogUnits& Units() const { return units_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    QWidget* MakeControl(win::HWND control);
    void ShowControl(win::HWND control, QWidget* widget);
    // Queues an action and wakes the layer's modal loop.
    void UserDid(std::function<void()> action);

    win::HWND dlg_;
    DialogUnits units_;
    SurfaceView* view_;
    std::map<win::HWND, QWidget*> widgets_;
    std::map<int, QWidget*> byId_;
    std::deque<std::function<void()>> actions_;
};

} // namespace qthost
