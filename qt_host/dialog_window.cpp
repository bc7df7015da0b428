/*
 * Mirrors a dialog of the window layer as Qt widgets and carries what the user does back to it.
 * The constructor turns the control records into widgets through MakeControl, filed by handle and
 * by id, and then settles label mnemonics, stacking and size, which need the whole set. Later
 * changes of a record arrive in ControlChanged. Input takes the other way: signal handlers, keys
 * and the close button queue a closure through UserDid, and ApplyUserAction runs one per call,
 * oldest first. Queued closures can outlive a control, so those that read a control's record check
 * its handle first.
 */
#include "qt_host/dialog_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstdlib>

#include "platform/dialogs.h"
#include "platform/keyboard.h"
#include "platform/messages.h"
#include "platform/window.h"

namespace qthost {

namespace {

// Computes a * b / c to the nearest integer, halves away from zero, for a positive c; the 64-bit
// product cannot overflow. For example 7 * 6 / 4 is 10.5: (42 + 2) / 4 gives 11, and -7 gives -11.
int MulDiv(int a, int b, int c) {
    const long long p = static_cast<long long>(a) * b;
    return static_cast<int>((p >= 0 ? p + c / 2 : p - c / 2) / c);
}

// The text without its mnemonic marks ("&&" stays one "&").
QString WithoutMnemonic(const std::string& text) {
    QString out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A mark is dropped and the character after it taken as it is, so "&&" yields one "&". A
        // mark at the very end has nothing to skip to and stays: "&Cut && Co&" becomes "Cut &
        // Co&".
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
        }
        out += QChar::fromLatin1(text[i]);
    }
    return out;
}

Qt::Alignment StaticAlignment(win::DWORD style) {
    switch (style & 0x3) {
    case win::SS_CENTER:
        return Qt::AlignHCenter | Qt::AlignTop;
    case win::SS_RIGHT:
        return Qt::AlignRight | Qt::AlignTop;
    default:
        return Qt::AlignLeft | Qt::AlignTop;
    }
}

void SyncCombo(QComboBox* combo, win::HWND control) {
    // Clearing and refilling would otherwise emit index changes while the list is half built.
    const QSignalBlocker block(combo);
    combo->clear();
    for (const std::string& item : control->listItems) {
        combo->addItem(QString::fromLatin1(item.c_str()));
    }
    // Set last, because Qt selects the first item by itself when an empty combo is filled; -1
    // leaves nothing selected.
    combo->setCurrentIndex(control->listSelection);
}

// Static text is laid out in the dialog font's real metrics, which are wider
// than the template's units assumed. A control the template made a line tall
// is widened (around its centre for centred text) to its longest line; a
// taller left-aligned one keeps its width, wraps, and grows to its lines.
QRect FitStatic(QRect area, const QString& text, win::DWORD style, const QFont& font) {
    if (text.isEmpty()) {
        return area;
    }
    const QFontMetrics m(font);
    // Two font lines of height is the limit for wrapping; MakeControl applies the same test to the
    // returned area, so the two must change together.
    const bool wraps = (style & 0x3) == win::SS_LEFT && area.height() >= 2 * m.height();
    if (wraps) {
        // The rectangle is practically unlimited in height, so the result tells how tall the text
        // gets at the control's width.
        const QRect needed = m.boundingRect(QRect(0, 0, area.width(), 1 << 16),
                                            Qt::TextWordWrap | Qt::AlignLeft, text);
        area.setHeight(std::max(area.height(), needed.height()));
        return area;
    }
    int widest = 0;
    const QStringList lines = text.split('\n');
    for (const QString& line : lines) {
        widest = std::max(widest, m.horizontalAdvance(line) + 2);
    }
    if (widest > area.width()) {
        const int grow = widest - area.width();
        switch (style & 0x3) {
        case win::SS_CENTER:
            // An odd pixel goes to the right: growing 100 to 105 moves the left edge out by 2 and
            // the right edge by 3.
            area.adjust(-(grow / 2), 0, grow - grow / 2, 0);
            break;
        case win::SS_RIGHT:
            area.adjust(-grow, 0, 0, 0);
            break;
        default:
            area.setWidth(widest);
            break;
        }
        if (area.left() < 0) {
            // Moves the control back inside the dialog at its full width; the constructor then
            // enlarges the dialog if the right edge sticks out.
            area.moveLeft(0);
        }
    }
    area.setHeight(std::max(area.height(), m.height() * static_cast<int>(lines.size())));
    return area;
}

} // namespace

Qt::WindowFlags FixedDialogFlags(bool closeButton) {
    // CustomizeWindowHint turns off Qt's default title bar buttons, so just the hints named here
    // apply.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::MSWindowsFixedSizeDialogHint;
    if (closeButton) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    return flags;
}

int CaptionWidth(const QString& caption) {
    // The title bar's own font, the close button and the frame around them.
    const QFontMetrics m(QApplication::font("QMdiSubWindowTitleBar"));
    return m.horizontalAdvance(caption) + 96;
}

// Each value is rounded on its own, so a right edge can differ by a pixel from the rounded sum x +
// cx. With a base of 6 by 13, a control of 50 by 14 units becomes 75 by 23 pixels.
QRect DialogUnits::ToPixels(int x, int y, int cx, int cy) const {
    return QRect(MulDiv(x, charWidth, 4), MulDiv(y, charHeight, 8), MulDiv(cx, charWidth, 4),
                 MulDiv(cy, charHeight, 8));
}

DialogUnits UnitsOf(const win::DialogTemplate& tmpl) {
    DialogUnits u;
    u.font = QFont(QString::fromLatin1(tmpl.fontName));
    u.font.setStyleHint(QFont::SansSerif);
    // Without a positive size the font keeps Qt's default one.
    if (tmpl.pointSize > 0) {
        u.font.setPointSize(tmpl.pointSize);
    }
    const QFontMetrics m(u.font);
    const int alphabet =
        m.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Averages the 52 letters with rounding: a width of 338 gives 338 / 26 = 13, and (13 + 1) / 2
    // = 7 for the exact 6.5.
    u.charWidth = (alphabet / 26 + 1) / 2;
    u.charHeight = m.height();
    return u;
}

DialogWindow::DialogWindow(win::HWND dlg, const win::DialogTemplate& tmpl, QWidget* parent)
    : QDialog(parent), dlg_(dlg), units_(UnitsOf(tmpl)),
      view_(new SurfaceView(dlg, palette().color(QPalette::Window), this)) {
    setWindowFlags(FixedDialogFlags((tmpl.style & win::WS_SYSMENU) != 0));
    setWindowTitle(QString::fromLatin1(dlg->title.c_str()));
    // The child widgets inherit this font, so their text is drawn in the font the units were
    // measured with.
    setFont(units_.font);
    const QRect frame = units_.ToPixels(tmpl.x, tmpl.y, tmpl.cx, tmpl.cy);
    if (parent != nullptr) {
        // The template's position counts from the parent's top left corner; without a parent,
        // placing the dialog is left to Qt.
        move(parent->mapToGlobal(frame.topLeft()));
    }
    // The template's size is a minimum: the caption may widen it here, and the controls below may
    // enlarge it further.
    QSize size = frame.size().expandedTo(QSize(CaptionWidth(windowTitle()), 0));

    const std::vector<win::HWND> controls = win::DlgControls(dlg);
    QLabel* pendingLabel = nullptr; // a label with a mnemonic names the next control
    for (win::HWND control : controls) {
        QWidget* widget = MakeControl(control);
        // A control the template made too small for its text still shows it whole.
        size =
            size.expandedTo(QSize(widget->geometry().right() + 1, widget->geometry().bottom() + 1));
        widgets_[control] = widget;
        // emplace keeps the first widget of an id; later controls that share the id are found by
        // handle only.
        byId_.emplace(control->controlId, widget);
        ShowControl(control, widget);
        if (pendingLabel != nullptr && widget->focusPolicy() != Qt::NoFocus) {
            pendingLabel->setBuddy(widget);
            pendingLabel = nullptr;
        }
        auto* label = qobject_cast<QLabel*>(widget);
        if (label != nullptr && control->item->kind == win::ControlKind::Static &&
            control->title.find('&') != std::string::npos) {
            // A second such label before a focusable control takes the place of the first, which
            // then stays without a buddy.
            pendingLabel = label;
        }
    }
    // A label whose mnemonic names no control shows its text plainly.
    for (win::HWND control : controls) {
        // QLabel draws "&" literally unless it has a buddy. This needs its own pass, since a
        // label's buddy is created after the label.
        auto* label = qobject_cast<QLabel*>(widgets_[control]);
        if (label != nullptr && label->buddy() == nullptr &&
            control->item->kind == win::ControlKind::Static) {
            label->setText(WithoutMnemonic(control->title));
        }
    }
    for (auto& [control, widget] : widgets_) {
        if (control->item->kind == win::ControlKind::GroupBox) {
            // The controls are siblings of the group box, which could otherwise cover those made
            // before it.
            widget->lower();
        }
    }
    // Lowered after the group boxes, so that it lies beneath them too; the other way round it
    // would cover them.
    view_->lower();
    setFixedSize(size);
    // rect() has the final size only after setFixedSize.
    view_->setGeometry(rect());
}

// Builds the widget for a control's kind; the control's item must be set. The dialog owns the
// widget as its Qt parent. A case may adjust area, which is applied once at the end. The handlers
// capture by value because they run after this call has returned.
QWidget* DialogWindow::MakeControl(win::HWND control) {
    const win::DialogItemTemplate& item = *control->item;
    const int id = control->controlId;
    const QString text = QString::fromLatin1(control->title.c_str());
    QRect area = units_.ToPixels(item.x, item.y, item.cx, item.cy);
    QWidget* widget = nullptr;
    switch (item.kind) {
    case win::ControlKind::PushButton:
    case win::ControlKind::DefPushButton: {
        auto* button = new QPushButton(text, this);
        // Buttons in a QDialog are auto-default, so focus would move the default mark away from
        // the template's button.
        button->setAutoDefault(false);
        button->setDefault(item.kind == win::ControlKind::DefPushButton);
        connect(button, &QPushButton::clicked, this,
                [this, id] { UserDid([this, id] { win::PressDlgButton(dlg_, id); }); });
        widget = button;
        break;
    }
    case win::ControlKind::Static: {
        auto* label = new QLabel(text, this);
        // QLabel would otherwise guess the format and could take text with tags for rich text.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(StaticAlignment(item.style));
        // Measured without the marks, which take no room on screen. Text with line breaks may come
        // back tall enough to turn word wrap on below, but its width then already holds the
        // longest line.
        area = FitStatic(area, WithoutMnemonic(control->title), item.style, units_.font);
        // Left-aligned text wraps where its control is more than a line tall.
        label->setWordWrap((item.style & 0x3) == win::SS_LEFT &&
                           area.height() >= 2 * QFontMetrics(units_.font).height());
        widget = label;
        break;
    }
    case win::ControlKind::GroupBox:
        widget = new QGroupBox(text, this);
        break;
    case win::ControlKind::ComboBox: {
        auto* combo = new QComboBox(this);
        SyncCombo(combo, control);
        // activated comes from the user's choice only, so refilling the combo does not queue
        // another action.
        connect(combo, &QComboBox::activated, this, [this, id, combo, control](int index) {
            UserDid([this, id, index, combo, control] {
                // The program may refuse or change the choice: show what it kept.
                win::ChooseDlgComboItem(dlg_, id, index);
                // The dialog procedure may have destroyed the control while handling the choice.
                if (win::IsWindow(control)) {
                    SyncCombo(combo, control);
                }
            });
        });
        // The template's height includes the open list; the list opens about
        // ten items tall with a scroll bar, not as a column the screen high.
        area.setHeight(combo->sizeHint().height());
        combo->setMaxVisibleItems(kComboVisibleItems);
        // Styles that open a combo as a popup menu ignore the item limit; this makes them use a
        // list.
        combo->setStyleSheet("QComboBox { combobox-popup: 0; }");
        widget = combo;
        break;
    }
    case win::ControlKind::Edit: {
        auto* edit = new QLineEdit(text, this);
        // textEdited is not emitted by setText, so text set by the program is not sent back to it.
        connect(edit, &QLineEdit::textEdited, this, [this, control](const QString& now) {
            const std::string latin = now.toLatin1().toStdString();
            UserDid([control, latin] {
                if (win::IsWindow(control)) {
                    win::SetWindowText(control, latin.c_str());
                }
            });
        });
        widget = edit;
        break;
    }
    case win::ControlKind::Icon: {
        auto* label = new QLabel(this);
        // Skips a leading "#" by adding the comparison's 0 or 1 to the pointer: "#12" and "12"
        // both give 12, and a title that is no number gives 0.
        const int iconId = std::atoi(control->title.c_str() + (control->title.rfind('#', 0) == 0));
        if (const win::BitmapResource* icon = win::FindIcon(win::GetModuleInstance(), iconId)) {
            label->setPixmap(QPixmap::fromImage(BitmapImage(*icon)));
            // The icon is shown at its own pixel size, not at the template's.
            area.setSize(QSize(icon->width, icon->height));
        }
        widget = label;
        break;
    }
    case win::ControlKind::Frame: {
        auto* frame = new QFrame(this);
        frame->setFrameShape(QFrame::HLine);
        frame->setFrameShadow(QFrame::Sunken);
        widget = frame;
        break;
    }
    case win::ControlKind::BlackRect: {
        auto* rectangle = new QWidget(this);
        QPalette p = rectangle->palette();
        p.setColor(QPalette::Window, Qt::black);
        rectangle->setPalette(p);
        // A plain child widget does not paint its palette's background without this.
        rectangle->setAutoFillBackground(true);
        widget = rectangle;
        break;
    }
    }
    widget->setGeometry(area);
    return widget;
}

void DialogWindow::ShowControl(win::HWND control, QWidget* widget) {
    widget->setEnabled(control->enabled);
    widget->setVisible(control->showState != win::SW_HIDE);
}

void DialogWindow::ControlChanged(win::HWND control, win::WindowChange change) {
    auto it = widgets_.find(control);
    if (it == widgets_.end()) {
        return;
    }
    QWidget* widget = it->second;
    if (change == win::WindowChange::Destroyed) {
        // Only the handle's entry goes: the widget stays a child of the dialog, and Control still
        // finds it by id.
        widgets_.erase(it);
        return;
    }
    if (change == win::WindowChange::Enabled || change == win::WindowChange::Shown) {
        ShowControl(control, widget);
        return;
    }
    if (change != win::WindowChange::Text && change != win::WindowChange::Title) {
        return;
    }
    const QString text = QString::fromLatin1(control->title.c_str());
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        SyncCombo(combo, control);
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        button->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // setText moves the cursor to the end, so an edit that comes back unchanged must not
        // disturb the user's typing.
        if (edit->text() != text) {
            edit->setText(text);
        }
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        // Icon controls are labels as well, but their title is a resource number and not text to
        // show.
        if (control->item->kind == win::ControlKind::Static) {
            label->setText(label->buddy() != nullptr ? text : WithoutMnemonic(control->title));
        }
    }
}

QWidget* DialogWindow::Control(int id) const {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
}

void DialogWindow::UserDid(std::function<void()> action) {
    actions_.push_back(std::move(action));
    // Like a click, that is input: the modal loop wakes and finds the dialog idle.
    win::PostMessage(nullptr, win::WM_NULL, 0, 0);
}

bool DialogWindow::ApplyUserAction() {
    if (actions_.empty()) {
        return false;
    }
    // Taken off the queue before it runs, so a nested call made from inside the action gets the
    // next one and not the same again.
    std::function<void()> action = std::move(actions_.front());
    actions_.pop_front();
    action();
    return true;
}

void DialogWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Handled before QDialog sees the key, which would click the default button itself or, for
        // Escape, call reject.
        UserDid([this] { win::DlgKey(dlg_, win::VK_RETURN); });
        event->accept();
        return;
    case Qt::Key_Escape:
        UserDid([this] { win::DlgKey(dlg_, win::VK_ESCAPE); });
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

// The dialog procedure decides; the layer closes the dialog with EndDialog.
void DialogWindow::closeEvent(QCloseEvent* event) {
    // Keeps Qt from hiding the window now; WM_CLOSE waits its turn behind earlier actions.
    event->ignore();
    UserDid([this] { win::SendMessage(dlg_, win::WM_CLOSE, 0, 0); });
}

// Replaces QDialog's version, which would hide the dialog at once; here it counts as Escape and
// the dialog stays open until the layer closes it.
void DialogWindow::reject() {
    UserDid([this] { win::DlgKey(dlg_, win::VK_ESCAPE); });
}

} // namespace qthost
