// The host of EV --headless --script: a user who acts from a script, and a
// transcript of what the program shows, as JSON lines.
//
// Steps run in order whenever the program waits (the queue is empty) or a
// modal loop is idle. User input arrives as a real host delivers it: menu
// picks as WM_COMMAND posted while the item is enabled, keys as WM_KEYDOWN
// with the key states set, dialog presses and combo choices through the
// dialog manager, answers to boxes and choosers once they are open. Each step
// begins after the program has taken the input of the step before. When the
// script is over (or fails) open boxes, choosers and dialogs are cancelled
// and the main window is closed as a user closes it, unless the program has
// ended already.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "headless_host/script.h"
#include "headless_host/transcript.h"
#include "platform/host.h"

namespace win {

class ScriptHost : public Host {
  public:
    ScriptHost(std::vector<ScriptStep> steps, std::ostream& transcript);

    // The window that menu steps and keys go to (the program's main window).
    std::function<HWND()> mainWindow;
    // The figure the About box shows; the machine's own when unset.
    std::optional<std::uint64_t> freeMemoryBytes;

    // An accepted frame (the program's thread).
    void NoteFrameAccepted() { ++frames_; }
    // After the program has ended: steps it never reached are an error.
    // Writes the last line, with the status, and returns it: 1 when the
    // script failed, otherwise `programStatus`.
    int Finish(int programStatus);
    bool Failed() const { return failed_; }
    // The first failure, "line N: ...".
    const std::string& Error() const { return error_; }

    void PumpEvents() override;
    bool WaitForEvents(int timeoutMs) override;
    void Wake() override;
    void WindowChanged(HWND hwnd, WindowChange change) override;
    std::uint64_t FreeMemoryBytes() override;

    void OpenMessageBox(const MessageBoxRequest& request) override;
    int PollMessageBox(const MessageBoxRequest& request) override;
    void OpenFileChooser(const FileChooserRequest& request) override;
    bool PollFileChooser(const FileChooserRequest& request, FileChooserAnswer& answer) override;
    void DialogOpened(HWND dlg, const DialogTemplate& tmpl) override;
    bool DialogIdle(HWND dlg) override;
    void DialogClosed(HWND dlg) override;

  private:
    using Clock = std::chrono::steady_clock;

    // What is open, innermost last.
    struct Modal {
        enum class Kind { Box, Chooser, Dialog } kind = Kind::Box;
        const void* request = nullptr; // the box's or the chooser's request
        HWND dlg = nullptr;
        std::string caption;
        UINT type = 0;              // a box's buttons and icon
        bool cancelPressed = false; // a dialog left when the script is over
    };
    // Where the host has been called from: a modal's own hook acts on it.
    struct Place {
        const void* request = nullptr;
        HWND dlg = nullptr;
    };
    // What a hook hands back to its modal loop.
    struct Outcome {
        bool acted = false;
        int button = 0;
        FileChooserAnswer file;
    };

    Outcome Advance(Place place);
    // Runs the current step. A step that is done moves the cursor on with
    // Complete, before it hands input to the program: the program may open
    // a modal loop that calls the host again.
    void RunStep(const ScriptStep& step, Place place, Outcome& outcome);
    void Complete();
    void RunMenu(const ScriptStep& step);
    void RunKey(const ScriptStep& step, Place place, Outcome& outcome);
    void RunPress(const ScriptStep& step, HWND dlg);
    void RunChoose(const ScriptStep& step, HWND dlg);
    void RunAnswer(const ScriptStep& step, Outcome& outcome);
    void RunFile(const ScriptStep& step, Outcome& outcome);
    void Show(const ScriptStep& step);
    // The end of the script: cancel what is open, then close the window.
    Outcome Wind(Place place);
    void Fail(const ScriptStep& step, const std::string& message);
    // A step that waits for something to open fails once its time is up.
    void KeepWaiting(const ScriptStep& step, const char* what);
    Clock::time_point StepDeadline() const;
    void ReleaseKeys();

    bool Settled() const;
    const Modal* Innermost() const;
    bool HookActsNow(Place place) const;
    HWND Main() const;
    std::string ModalName(const Modal& modal) const;

    void Emit(const std::string& line);
    void EmitChanges();

    std::vector<ScriptStep> steps_;
    Transcript transcript_;
    std::size_t next_ = 0;
    bool stepStarted_ = false;
    Clock::time_point stepStart_{};
    unsigned long framesAtStart_ = 0;
    int timeoutMs_ = 10000;
    bool failed_ = false;
    std::string error_;
    bool settleNeeded_ = false;
    std::vector<int> keysDown_;
    bool closePosted_ = false;

    unsigned long frames_ = 0;
    std::vector<Modal> modals_;

    std::mutex wakeMutex_;
    std::condition_variable wakeSignal_;
    bool woken_ = false;
};

} // namespace win
