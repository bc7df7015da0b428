// The menu bar of a main window, built from the window's menu: popups with
// their items, items on the bar itself, mnemonics, check marks and grayed
// items. Choosing an item posts WM_COMMAND with its id to the window. Program's
// thread only.
#pragma once

#include <QAction>
#include <QMenuBar>
#include <cstddef>
#include <map>

#include "platform/menu.h"

namespace qthost {

class MenuBarBridge {
  public:
    // Rebuilds the bar when the window has another menu or its entries
    // changed; otherwise sets every item's enabled and checked state.
    void Show(QMenuBar* bar, win::HWND hwnd);
    // The action of item `id`, or nullptr.
    QAction* Action(win::UINT id) const;

  private:
    void Build(QMenuBar* bar, win::HWND hwnd);
    void AddEntries(QMenuBar* bar, QMenu* menu, win::HMENU source, win::HWND hwnd);
    void SetState(win::UINT id, QAction* action) const;

    win::HMENU menu_ = nullptr;
    std::size_t shape_ = 0;
    std::map<win::UINT, QAction*> actions_;
};

} // namespace qthost
