#include "qt_host/menu_bar.h"

#include <QMenu>

#include "platform/messages.h"
#include "platform/window.h"

namespace qthost {

namespace {

// Entries of the menu and its popups: a change means the bar is rebuilt.
std::size_t Shape(win::HMENU menu) {
    if (menu == nullptr) {
        return 0;
    }
    std::size_t n = menu->entries.size();
    for (const win::MenuEntry& e : menu->entries) {
        n += Shape(e.popup);
    }
    return n;
}

} // namespace

void MenuBarBridge::Show(QMenuBar* bar, win::HWND hwnd) {
    win::HMENU menu = win::GetMenu(hwnd);
    if (menu != menu_ || Shape(menu) != shape_) {
        Build(bar, hwnd);
        return;
    }
    for (const auto& [id, action] : actions_) {
        SetState(id, action);
    }
}

QAction* MenuBarBridge::Action(win::UINT id) const {
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

void MenuBarBridge::Build(QMenuBar* bar, win::HWND hwnd) {
    bar->clear();
    actions_.clear();
    menu_ = win::GetMenu(hwnd);
    shape_ = Shape(menu_);
    AddEntries(bar, nullptr, menu_, hwnd);
}

// Entries go on `menu`, or on the bar itself when menu is nullptr.
void MenuBarBridge::AddEntries(QMenuBar* bar, QMenu* menu, win::HMENU source, win::HWND hwnd) {
    if (source == nullptr) {
        return;
    }
    for (const win::MenuEntry& e : source->entries) {
        const QString text = QString::fromLatin1(e.text.c_str());
        if (e.flags & win::MF_SEPARATOR) {
            if (menu != nullptr) {
                menu->addSeparator();
            }
            continue;
        }
        if (e.flags & win::MF_POPUP) {
            QMenu* popup = menu != nullptr ? menu->addMenu(text) : bar->addMenu(text);
            AddEntries(bar, popup, e.popup, hwnd);
            continue;
        }
        QAction* action = menu != nullptr ? menu->addAction(text) : bar->addAction(text);
        const win::UINT id = e.id;
        actions_[id] = action;
        SetState(id, action);
        QObject::connect(action, &QAction::triggered, action, [this, action, id, hwnd] {
            // The check mark is the program's to set, not the click's.
            SetState(id, action);
            win::PostMessage(hwnd, win::WM_COMMAND, id, 0);
        });
    }
}

void MenuBarBridge::SetState(win::UINT id, QAction* action) const {
    const int state = win::GetMenuState(menu_, id, win::MF_BYCOMMAND);
    if (state < 0) {
        return;
    }
    const auto flags = static_cast<win::UINT>(state);
    action->setEnabled((flags & (win::MF_GRAYED | win::MF_DISABLED)) == 0);
    // Only a checked item is checkable: one checked before looks, unchecked,
    // like one never checked (no empty check box).
    const bool checked = (flags & win::MF_CHECKED) != 0;
    action->setCheckable(checked);
    action->setChecked(checked);
}

} // namespace qthost
