// The environment the platform layer runs in. A host supplies what the layer
// cannot do by itself: waiting for native events and presenting surfaces.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/win_types.h"

namespace win {

struct DialogTemplate;

// A message box as the program asks for it (MessageBox's text, caption, and
// type: buttons and icon).
struct MessageBoxRequest {
    HWND owner = nullptr;
    std::string text;
    std::string caption;
    UINT type = 0;
};

// A file chooser for a name to open (save false) or to save to.
struct FileChooserRequest {
    HWND owner = nullptr;
    bool save = false;
    std::vector<std::pair<std::string, std::string>> filters; // description, pattern
    int filterIndex = 1;
    std::string initialDir;
    std::string initialName;
    std::string title;
    DWORD flags = 0; // OFN_ flags
};

struct FileChooserAnswer {
    bool chosen = false;
    std::string path; // full path when chosen
};

// What changed about a window that a host shows.
enum class WindowChange {
    Created,   // a window (main, dialog or control) now exists
    Destroyed, // about to be freed: forget the handle
    Shown,     // shown, or its show state changed (ShowWindow)
    Surface,   // drawn on, or erased
    Title,
    Menu,    // an item's state changed, or the bar was redrawn (DrawMenuBar)
    Enabled, // EnableWindow
    Text,    // a control's text or list changed
    Caret,   // created, shown, hidden, moved or destroyed
    Cursor,  // SetCursor
};

class Host {
  public:
    virtual ~Host() = default;

    // Handles pending native events without blocking; they may post program messages.
    virtual void PumpEvents() {}
    // Blocks until a native event, a posted message or received bytes, or until
    // timeoutMs has passed. Returns false when nothing will ever arrive (a
    // scripted host that has run out of input).
    virtual bool WaitForEvents(int timeoutMs) = 0;
    // Called from any thread after a message was posted or bytes were
    // received, to end WaitForEvents early.
    virtual void Wake() {}
    // Whether GetDC can give the window a device context now.
    virtual bool DeviceContextAvailable(HWND) { return true; }
    // Every change the host must show comes through here, on the program's thread.
    virtual void WindowChanged(HWND, WindowChange) {}

    // System facts for the About box.
    virtual std::uint64_t FreeMemoryBytes();
    virtual UINT FreeSystemResourcesPercent() { return 100; }

    // Modal UI. The layer opens it without waiting and runs its own modal loop,
    // which keeps dispatching program messages and asks for the answer each time
    // the queue is idle, until there is one. Requests stay alive and in place
    // until answered; nested ones are answered innermost first.
    virtual void OpenMessageBox(const MessageBoxRequest&) {}
    // The button chosen (IDOK, IDYES, ...), or 0 while the box is open. Without a
    // user the safe button is taken: Cancel when offered, else No, else the first.
    virtual int PollMessageBox(const MessageBoxRequest& request);
    virtual void OpenFileChooser(const FileChooserRequest&) {}
    // True once answered; without a user the chooser is cancelled.
    virtual bool PollFileChooser(const FileChooserRequest&, FileChooserAnswer& answer) {
        answer = {};
        return true;
    }
    // A dialog has been created and initialised from its template.
    virtual void DialogOpened(HWND, const DialogTemplate&) {}
    // The dialog's modal loop is idle: a host passes on what the user did
    // (presses, as WM_COMMAND to the dialog) and answers true when it did so.
    virtual bool DialogIdle(HWND) { return false; }
    virtual void DialogClosed(HWND) {}
};

// The button a message box of `type` takes when nobody answers it.
int SafeMessageBoxAnswer(UINT type);

// The host in use. Until SetHost is called a host without input or screen is used.
Host& CurrentHost();
void SetHost(Host* host);

} // namespace win
