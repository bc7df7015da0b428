// The scripted host: no screen, no native events. Byte sources are polled
// whenever the program looks at its queue, and surfaces stay in memory.
// Message boxes, file choosers and dialogs are answered from a script, in the
// order they are opened, and everything shown is recorded.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host.h"

namespace win {

// One modal thing the program showed, with the answer it got.
struct ShownModal {
    enum class Kind { MessageBox, OpenFile, SaveFile, FilePrompt, Dialog };
    Kind kind = Kind::MessageBox;
    HWND owner = nullptr;
    std::string caption;
    std::string text;
    UINT type = 0;  // message box buttons and icon
    int answer = 0; // message box button; 1 or 0 for a chooser or prompt
    int templateId = 0;
    FileChooserRequest file; // for the file choosers
    std::string path;        // the name chosen
};

// A scripted answer to a file chooser: a name, or a cancel. `confirm` answers
// the chooser's own prompt, if it asks one (create a missing file, overwrite).
struct FileAnswer {
    std::string path;
    bool chosen = true;
    bool confirm = true;
};

// A scripted press in a dialog, and a look at the dialog once it was handled.
struct DialogAction {
    int command = 0;
    std::function<void(HWND)> after;
};

class HeadlessHost : public Host {
  public:
    // Polls the comm sources that deliver from the program's thread.
    void PumpEvents() override;
    // Says the input is over once every open port's source is exhausted and no
    // open box or dialog has scripted answers left; the layer then posts the
    // quit message.
    bool WaitForEvents(int timeoutMs) override;
    void Wake() override;
    bool DeviceContextAvailable(HWND) override { return deviceContextAvailable; }

    void OpenMessageBox(const MessageBoxRequest& request) override;
    int PollMessageBox(const MessageBoxRequest& request) override;
    void OpenFileChooser(const FileChooserRequest& request) override;
    bool PollFileChooser(const FileChooserRequest& request, FileChooserAnswer& answer) override;
    void DialogOpened(HWND dlg, const DialogTemplate& tmpl) override;
    // Presses the dialog's next scripted button; with the script used up,
    // Cancel, and if the dialog still stays, ends it with IDCANCEL.
    bool DialogIdle(HWND dlg) override;
    void DialogClosed(HWND dlg) override;

    // The script. Unscripted message boxes take the safe button, unscripted
    // choosers are cancelled, unscripted dialogs are cancelled.
    std::deque<int> messageBoxAnswers;
    std::deque<FileAnswer> fileAnswers;
    std::deque<std::vector<DialogAction>> dialogScripts;

    // What was shown, in the order it was opened.
    std::vector<ShownModal> shown;
    std::vector<ShownModal> MessageBoxes() const;

    bool deviceContextAvailable = true;
    // How many looks a message box gets before its answer: a user who reads
    // it while frames go on arriving under it. 0 answers at the first look.
    unsigned boxLooksBeforeAnswer = 0;

  private:
    bool HasScriptedWork() const;

    std::mutex wakeMutex_;
    std::condition_variable wakeSignal_;
    bool woken_ = false;
    std::map<const MessageBoxRequest*, int> boxAnswers_;
    std::map<const MessageBoxRequest*, unsigned> boxLooks_;
    std::map<const FileChooserRequest*, FileChooserAnswer> fileChoices_;
    struct OpenDialog {
        std::deque<DialogAction> actions;
        bool cancelPressed = false;
    };
    std::map<HWND, OpenDialog> dialogs_;
};

} // namespace win
