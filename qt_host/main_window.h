// The program's main window on the desktop: its surface as the client area,
// the menu bar from its menu, its title and show state. Keys go to the
// program as WM_KEYDOWN / WM_KEYUP (Shift, Ctrl and Alt too), except the host
// keys Ctrl+= / Ctrl+- / Ctrl+0, which zoom the view. The close button posts
// WM_CLOSE. Program's thread only.
#pragma once

#include <QMainWindow>
#include <QScrollArea>

#include "platform/win_types.h"
#include "qt_host/menu_bar.h"
#include "qt_host/surface_view.h"

namespace qthost {

class MainWindow : public QMainWindow {
  public:
    explicit MainWindow(win::HWND hwnd);

    // Each follows the window's record in the layer.
    void ShowStateChanged();
    void TitleChanged();
    void MenuChanged();
    void EnabledChanged();

    win::HWND Handle() const { return hwnd_; }
    SurfaceView* View() const { return view_; }
    QScrollArea* Scroll() const { return scroll_; }
    // Zooms the page (1 to SurfaceView::kMaxZoom); a window that is neither
    // maximized nor minimized grows to show the zoomed page where the screen allows.
    void SetZoom(int zoom);
    const MenuBarBridge& Menus() const { return menus_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    // Posts the key to the program; false for a key it has no code for.
    bool PostKey(QKeyEvent* event, bool down);
    bool ZoomKey(QKeyEvent* event);

    win::HWND hwnd_;
    QScrollArea* scroll_;
    SurfaceView* view_;
    MenuBarBridge menus_;
    // The shift states the posted key messages left the program with.
    bool shiftPosted_ = false;
    bool controlPosted_ = false;
    bool altPosted_ = false;
};

// The virtual key of a Qt key, or 0.
win::UINT VirtualKey(int qtKey);

} // namespace qthost
