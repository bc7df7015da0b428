#include "qt_host/main_window.h"

#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>

#include "platform/keyboard.h"
#include "platform/messages.h"
#include "platform/resource.h"
#include "platform/window.h"

namespace qthost {

namespace {

struct KeyRow {
    int qt;
    win::UINT vk;
};

constexpr KeyRow kKeys[] = {
    {Qt::Key_Backspace, win::VK_BACK}, {Qt::Key_Tab, win::VK_TAB},
    {Qt::Key_Return, win::VK_RETURN},  {Qt::Key_Enter, win::VK_RETURN},
    {Qt::Key_Shift, win::VK_SHIFT},    {Qt::Key_Control, win::VK_CONTROL},
    {Qt::Key_Alt, win::VK_MENU},       {Qt::Key_Escape, win::VK_ESCAPE},
    {Qt::Key_Space, win::VK_SPACE},    {Qt::Key_PageUp, win::VK_PRIOR},
    {Qt::Key_PageDown, win::VK_NEXT},  {Qt::Key_End, win::VK_END},
    {Qt::Key_Home, win::VK_HOME},      {Qt::Key_Left, win::VK_LEFT},
    {Qt::Key_Up, win::VK_UP},          {Qt::Key_Right, win::VK_RIGHT},
    {Qt::Key_Down, win::VK_DOWN},
};

// Keys are the program's: the page scrolls by its bars and the wheel only.
class PageScroll : public QScrollArea {
  public:
    using QScrollArea::QScrollArea;

  protected:
    void keyPressEvent(QKeyEvent* event) override { event->ignore(); }
};

} // namespace

win::UINT VirtualKey(int qtKey) {
    for (const KeyRow& row : kKeys) {
        if (row.qt == qtKey) {
            return row.vk;
        }
    }
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)) {
        return static_cast<win::UINT>(qtKey); // the same codes
    }
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) {
        return win::VK_F1 + static_cast<win::UINT>(qtKey - Qt::Key_F1);
    }
    return 0;
}

MainWindow::MainWindow(win::HWND hwnd)
    : hwnd_(hwnd), scroll_(new PageScroll(this)),
      view_(new SurfaceView(hwnd, WindowColour(), scroll_)) {
    // The page scrolls where the window cannot show it whole (zoomed on a
    // small screen); otherwise the view fills the window.
    scroll_->setWidget(view_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    setCentralWidget(scroll_);
    view_->setMinimumSize(view_->sizeHint());
    view_->setFocusPolicy(Qt::StrongFocus);
    view_->setFocus();
    if (const win::BitmapResource* icon = win::FindIcon(win::GetModuleInstance(), hwnd->icon)) {
        QIcon windowIcon;
        for (int size : kIconSizes) {
            windowIcon.addPixmap(QPixmap::fromImage(IconImage(*icon, size)));
        }
        setWindowIcon(windowIcon);
    }
    TitleChanged();
    MenuChanged();
    EnabledChanged();
}

void MainWindow::ShowStateChanged() {
    switch (hwnd_->showState) {
    case win::SW_HIDE:
        hide();
        break;
    case win::SW_SHOWMINIMIZED:
    case win::SW_MINIMIZE:
        showMinimized();
        break;
    case win::SW_SHOWMAXIMIZED:
        showMaximized();
        break;
    default:
        showNormal();
        break;
    }
}

void MainWindow::TitleChanged() {
    setWindowTitle(QString::fromLatin1(hwnd_->title.c_str()));
}

void MainWindow::MenuChanged() {
    menus_.Show(menuBar(), hwnd_);
}

// A disabled window takes no input, but its surface goes on showing.
void MainWindow::EnabledChanged() {
    menuBar()->setEnabled(hwnd_->enabled);
}

bool MainWindow::ZoomKey(QKeyEvent* event) {
    if ((event->modifiers() & Qt::ControlModifier) == 0) {
        return false;
    }
    switch (event->key()) {
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        SetZoom(view_->Zoom() + 1);
        return true;
    case Qt::Key_Minus:
        SetZoom(view_->Zoom() - 1);
        return true;
    case Qt::Key_0:
        SetZoom(1);
        return true;
    default:
        return false;
    }
}

void MainWindow::SetZoom(int zoom) {
    view_->SetZoom(zoom);
    view_->setMinimumSize(view_->sizeHint()); // a smaller window scrolls the page
    if (isMaximized() || isFullScreen() || isMinimized()) {
        return; // the page scrolls in the window as it is
    }
    // The window grows to the zoomed page, as far as the screen allows.
    const QSize page = view_->sizeHint();
    const QSize chrome = size() - scroll_->viewport()->size();
    QSize wanted = (page + chrome).expandedTo(size());
    if (const QScreen* s = screen()) {
        const QRect room = s->availableGeometry();
        const QSize frame = frameGeometry().size() - size();
        wanted = wanted.boundedTo(room.size() - frame);
    }
    resize(wanted);
}

bool MainWindow::PostKey(QKeyEvent* event, bool down) {
    const win::UINT vk = VirtualKey(event->key());
    if (vk == 0) {
        return false;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    // The program learns the shift states from their own key messages; one
    // that was missed (let go in another window) is told before the key.
    struct Modifier {
        win::UINT vk;
        Qt::KeyboardModifier qt;
        bool& posted;
    };
    const Modifier modifiers[] = {{win::VK_SHIFT, Qt::ShiftModifier, shiftPosted_},
                                  {win::VK_CONTROL, Qt::ControlModifier, controlPosted_},
                                  {win::VK_MENU, Qt::AltModifier, altPosted_}};
    for (const Modifier& m : modifiers) {
        if (vk == m.vk) {
            m.posted = down;
        } else if (m.posted != ((mods & m.qt) != 0)) {
            m.posted = !m.posted;
            win::PostMessage(hwnd_, m.posted ? win::WM_KEYDOWN : win::WM_KEYUP, m.vk, 1);
        }
    }
    const bool alt = altPosted_;
    const win::UINT message = down ? (alt ? win::WM_SYSKEYDOWN : win::WM_KEYDOWN)
                                   : (alt ? win::WM_SYSKEYUP : win::WM_KEYUP);
    win::LPARAM lParam = 1; // repeat count
    if (event->isAutoRepeat()) {
        lParam |= win::LPARAM{1} << 30; // the key was down before
    }
    win::PostMessage(hwnd_, message, vk, lParam);
    return true;
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (ZoomKey(event) || (hwnd_->enabled && PostKey(event, true))) {
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::keyReleaseEvent(QKeyEvent* event) {
    if (hwnd_->enabled && PostKey(event, false)) {
        event->accept();
        return;
    }
    QMainWindow::keyReleaseEvent(event);
}

// The program decides whether to close, when its procedure sees WM_CLOSE.
void MainWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (hwnd_->enabled) {
        win::PostMessage(hwnd_, win::WM_CLOSE, 0, 0);
    }
}

} // namespace qthost
