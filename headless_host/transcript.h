// The transcript of EV --headless --script: what the program shows, one JSON
// line an event, written as it happens. The title and the menu are written
// again only when they changed since they were last written.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/menu.h"
#include "platform/win_types.h"

namespace win {

class Transcript {
  public:
    explicit Transcript(std::ostream& out) : out_(out) {}

    // One line, flushed.
    void Write(const std::string& line);

    void TitleChanged() { titleDirty_ = true; }
    void MenuChanged() { menuDirty_ = true; }
    // The title and the menu of `main` where they changed; nothing when
    // `main` is no window.
    void WriteChanges(HWND main);
    // The title or the menu of `main` as it stands, asked for by the script.
    void WriteTitle(HWND main);
    void WriteMenu(HWND main);

    void WriteMessageBox(const MessageBoxRequest& request);
    void WriteChooser(const FileChooserRequest& request);
    // The dialog's controls as they stand.
    void WriteDialog(HWND dlg);
    void WriteDialogClosed(HWND dlg);
    // The window as an 80 x 30 text grid with its lines, or as its draw
    // operations.
    void WriteScreen(HWND main);
    void WriteOps(HWND main);

  private:
    std::ostream& out_;
    bool titleDirty_ = true;
    bool menuDirty_ = true;
    std::string lastTitle_;
    std::string lastMenu_;
};

// The menu's command items, popups included, in menu order.
struct MenuItemFound {
    const MenuEntry* entry = nullptr;
    std::string popup; // the text of the popup that holds it; empty on the bar
};
std::vector<MenuItemFound> MenuItems(HMENU menu);

// The buttons a message box of this type offers, and their names as JSON.
std::vector<int> MessageBoxButtons(UINT type);
std::string ButtonList(UINT type);

} // namespace win
