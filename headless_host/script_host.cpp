/*
 * Plays the user of a program from a list of script steps and writes what happens to a transcript.
 * The program's loops come in through WaitForEvents and the message box, file chooser and dialog
 * hooks, and each passes Advance the place it calls from. Advance runs steps until one must wait,
 * fails or acts on a modal; when the steps have run out or failed, Wind closes what is still open.
 * The stack modals_ holds the open modals, and a step meant for one acts only when that modal's
 * own loop asks. Steps that give input set settleNeeded_, which holds back the next step until
 * that input has been taken and painted.
 */
#include "headless_host/script_host.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "headless_host/json_line.h"
#include "headless_host/transcript.h"
#include "platform/comm.h"
#include "platform/dialogs.h"
#include "platform/file_dialogs.h"
#include "platform/keyboard.h"
#include "platform/menu.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "platform/window.h"

namespace win {

namespace {

using Kind = ScriptStep::Kind;

// A text as a user reads it: without the mnemonic's &, without a trailing
// "...", in any case.
std::string Plain(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c != '&') {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    // Strips any run of full stops and blanks at the end, so "&Save As... " becomes "save as".
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) {
        out.pop_back();
    }
    return out;
}

// Both sides are reduced, so a script may write open for "&Open...". Different items can reduce to
// the same text, which is why RunMenu and RunChoose look for an exact match first.
bool TextMatches(std::string_view given, std::string_view text) {
    return given == text || Plain(given) == Plain(text);
}

bool IsButton(HWND control) {
    return control->item != nullptr && (control->item->kind == ControlKind::PushButton ||
                                        control->item->kind == ControlKind::DefPushButton);
}

} // namespace

ScriptHost::ScriptHost(std::vector<ScriptStep> steps, std::ostream& transcript)
    : steps_(std::move(steps)), transcript_(transcript) {}

// ---- what the program's loops call ----

void ScriptHost::PumpEvents() {
    PollCommSources();
}

// Advances the script from an ordinary loop, with an empty Place, and then sleeps only if there is
// nothing for the program to do. Each path returns true.
bool ScriptHost::WaitForEvents(int timeoutMs) {
    Advance({});
    // Time passing is a poll for sources that deliver only when polled.
    if (PollCommSources() || CommSourcesPolledPending()) {
        return true;
    }
    if (HookActsNow({})) {
        // The scripted user acts in the modal's own hook: like a click, that
        // is input in the queue, which ends a loop that waits for input.
        if (QueuedMessageCount() == 0) {
            PostMessage(nullptr, WM_NULL, 0, 0);
        }
        return true;
    }
    if (QueuedMessageCount() > 0) {
        return true; // the step just taken gave the program input
    }
    // Sleeps until the loop's own timeout or the step's deadline, whichever is first. With
    // timeoutMs 1000 and a "wait ms 50" begun 20 ms ago, it wakes after 30 ms.
    const Clock::time_point deadline =
        std::min(Clock::now() + std::chrono::milliseconds(timeoutMs), StepDeadline());
    {
        std::unique_lock lock(wakeMutex_);
        // The flag catches a Wake that came before the wait began, and keeps a spurious wakeup
        // from ending it. The lock ends with this block, so Advance runs without holding
        // wakeMutex_.
        wakeSignal_.wait_until(lock, deadline, [this] { return woken_; });
        woken_ = false;
    }
    // A step whose time came during the sleep runs now instead of at the next call.
    Advance({});
    return true;
}

// The flag is set under the mutex before the signal, so a Wake between two waits is not lost.
// Several of them before one wait count as one.
void ScriptHost::Wake() {
    {
        std::lock_guard lock(wakeMutex_);
        woken_ = true;
    }
    wakeSignal_.notify_one();
}

void ScriptHost::WindowChanged(HWND hwnd, WindowChange change) {
    // The main window's last changes must be written now, while it can still be read. The
    // destruction of other windows is not recorded here.
    if (change == WindowChange::Destroyed && hwnd == Main()) {
        EmitChanges(); // what the window showed last
    } else if (change == WindowChange::Title) {
        transcript_.TitleChanged();
    } else if (change == WindowChange::Menu) {
        transcript_.MenuChanged();
    }
}

std::uint64_t ScriptHost::FreeMemoryBytes() {
    return freeMemoryBytes ? *freeMemoryBytes : Host::FreeMemoryBytes();
}

// Pending changes go out first, so the transcript shows what led to the box before the box itself.
// The address of request is the box's identity: PollMessageBox must pass the same object, and it
// must live until the box is answered.
void ScriptHost::OpenMessageBox(const MessageBoxRequest& request) {
    EmitChanges();
    transcript_.WriteMessageBox(request);
    modals_.push_back({Modal::Kind::Box, &request, nullptr, request.caption, request.type});
}

// 0 means not answered yet, which is free for this because button ids start at IDOK, 1.
int ScriptHost::PollMessageBox(const MessageBoxRequest& request) {
    const Outcome o = Advance({&request, nullptr});
    return o.acted ? o.button : 0;
}

void ScriptHost::OpenFileChooser(const FileChooserRequest& request) {
    EmitChanges();
    transcript_.WriteChooser(request);
    modals_.push_back({Modal::Kind::Chooser, &request, nullptr, "file chooser", 0});
}

// True means that the chooser is finished, not that a file was picked; a cancel is told in answer.
// On false, answer is left untouched.
bool ScriptHost::PollFileChooser(const FileChooserRequest& request, FileChooserAnswer& answer) {
    const Outcome o = Advance({&request, nullptr});
    if (!o.acted) {
        return false;
    }
    answer = o.file;
    return true;
}

void ScriptHost::DialogOpened(HWND dlg, const DialogTemplate& tmpl) {
    EmitChanges();
    transcript_.WriteDialog(dlg);
    modals_.push_back({Modal::Kind::Dialog, nullptr, dlg, tmpl.caption, 0});
}

bool ScriptHost::DialogIdle(HWND dlg) {
    return Advance({nullptr, dlg}).acted;
}

// A dialog leaves the stack here and not in the step that pressed a button, since a press need not
// close it. Boxes and choosers have a null dlg and so are not matched.
void ScriptHost::DialogClosed(HWND dlg) {
    transcript_.WriteDialogClosed(dlg);
    std::erase_if(modals_, [&](const Modal& m) { return m.dlg == dlg; });
}

// Steps left over count as a failure: with 5 steps and next_ at 3, the error names the fourth. A
// failed script gives status 1 whatever the program returned.
int ScriptHost::Finish(int programStatus) {
    if (!failed_ && next_ < steps_.size()) {
        Fail(steps_[next_], "the program had ended before this step");
    }
    const int status = failed_ ? 1 : programStatus;
    Emit(JsonObject().Str("event", "exit").Int("status", status).Text());
    return status;
}

// ---- running the script ----

ScriptHost::Outcome ScriptHost::Advance(Place place) {
    Outcome outcome;
    EmitChanges();
    while (!failed_ && next_ < steps_.size()) {
        // The last step's input must be worked off before the next step looks at the program. Keys
        // are released only now, so the handler of the key message still saw them down, and the
        // changes are written ahead of the next step's event.
        if (settleNeeded_) {
            if (!Settled()) {
                return outcome;
            }
            settleNeeded_ = false;
            ReleaseKeys();
            EmitChanges();
        }
        const ScriptStep& step = steps_[next_];
        // A waiting step comes through here many times but is announced once. Its clock starts at
        // this first try, so the time spent settling does not count against its timeout.
        if (!stepStarted_) {
            stepStarted_ = true;
            stepStart_ = Clock::now();
            Emit(JsonObject()
                     .Str("event", "step")
                     .Int("line", step.line)
                     .Str("text", step.source)
                     .Text());
        }
        // RunStep moves next_ only through Complete, so an unchanged next_ means that the step
        // waits or has failed. After acting on a modal the loop stops too, so that the modal's own
        // code can use the result before further steps run.
        const std::size_t at = next_;
        RunStep(step, place, outcome);
        if (next_ == at || outcome.acted) {
            return outcome; // waiting, failed, or a modal has been answered
        }
    }
    return Wind(place);
}

// Steps call this before they hand on their input. If that input opens a modal whose loop enters
// Advance again, the next step is then already the current one.
void ScriptHost::Complete() {
    ++next_;
    stepStarted_ = false;
    // Frames that the input of this step brings count for a wait that follows.
    framesAtStart_ = frames_;
}

// Tries the current step once. A return without Complete or Fail means that it is tried again at
// the next call.
void ScriptHost::RunStep(const ScriptStep& step, Place place, Outcome& outcome) {
    const Modal* modal = Innermost();
    // Reads through modal, so it may be called only where modal is not null.
    const auto mainWindowBusy = [&] {
        Fail(step, "the main window takes no input while " + ModalName(*modal) + " is open");
    };
    switch (step.kind) {
    case Kind::Timeout:
        timeoutMs_ = step.number;
        Complete();
        return;
    case Kind::Show:
        Show(step);
        return;
    case Kind::WaitMs:
        if (Clock::now() >= stepStart_ + std::chrono::milliseconds(step.number)) {
            Complete();
        }
        return;
    case Kind::WaitFrames: {
        // Counts from the end of the step before: if that ended at 10 frames, "wait frames 3" is
        // done at 13. The count is tested ahead of the deadline, so frames that came in time are
        // accepted even if this check runs late.
        const unsigned long came = frames_ - framesAtStart_;
        if (came >= static_cast<unsigned long>(step.number)) {
            Emit(JsonObject()
                     .Str("event", "frames")
                     .Int("line", step.line)
                     .Int("accepted", static_cast<long long>(frames_))
                     .Text());
            Complete();
        } else if (Clock::now() >= StepDeadline()) {
            Fail(step, std::to_string(step.number) + " frames awaited, " + std::to_string(came) +
                           " came in " + std::to_string(timeoutMs_) + " ms");
        }
        return;
    }
    case Kind::Menu:
        // Fails at once instead of waiting for the modal to go, since only a later step could
        // close it.
        if (modal != nullptr) {
            mainWindowBusy();
            return;
        }
        RunMenu(step);
        return;
    case Kind::Close:
        if (modal != nullptr) {
            mainWindowBusy();
            return;
        }
        if (!IsWindow(Main())) {
            Fail(step, "there is no main window");
            return;
        }
        Complete();
        Emit(JsonObject().Str("event", "close").Int("line", step.line).Text());
        settleNeeded_ = true;
        PostMessage(Main(), WM_CLOSE, 0, 0);
        return;
    case Kind::Key:
        RunKey(step, place, outcome);
        return;
    case Kind::Press:
    case Kind::Choose:
        if (modal != nullptr && modal->kind == Modal::Kind::Dialog) {
            // While another loop is asking, the step stays pending without a timeout check. acted
            // is set even if the step then fails, so that control goes back to the dialog's loop.
            if (place.dlg == modal->dlg) {
                outcome.acted = true;
                step.kind == Kind::Press ? RunPress(step, modal->dlg) : RunChoose(step, modal->dlg);
            }
            return;
        }
        // With no dialog on top one may still be on its way, so this waits until the step's
        // deadline.
        KeepWaiting(step, "a dialog");
        return;
    case Kind::Answer:
        if (modal != nullptr && modal->kind == Modal::Kind::Box) {
            if (place.request == modal->request) {
                RunAnswer(step, outcome);
            }
            return;
        }
        KeepWaiting(step, "a message box");
        return;
    case Kind::File:
        if (modal != nullptr && modal->kind == Modal::Kind::Chooser) {
            if (place.request == modal->request) {
                RunFile(step, outcome);
            }
            return;
        }
        KeepWaiting(step, "a file chooser");
        return;
    }
}

void ScriptHost::RunMenu(const ScriptStep& step) {
    HWND main = Main();
    if (!IsWindow(main)) {
        Fail(step, "there is no main window");
        return;
    }
    const std::vector<MenuItemFound> items = MenuItems(GetMenu(main));
    const MenuEntry* found = nullptr;
    for (const MenuItemFound& item : items) {
        // The test for id >= 0 keeps the default of -1 from being cast to a huge UINT and
        // compared.
        const bool byId = step.id >= 0 && item.entry->id == static_cast<UINT>(step.id);
        if (byId || (step.id < 0 && item.entry->text == step.text)) {
            found = item.entry;
            break;
        }
    }
    // Second pass, for texts without an exact match: "Open" finds "&Open..." only if no item is
    // spelled "Open". The first loose match is kept.
    for (const MenuItemFound& item : items) {
        if (found == nullptr && step.id < 0 && TextMatches(step.text, item.entry->text)) {
            found = item.entry;
        }
    }
    if (found == nullptr) {
        Fail(step, step.id >= 0 ? "the menu has no item " + std::to_string(step.id)
                                : "the menu has no item \"" + step.text + "\"");
        return;
    }
    // A grayed item also completes the step: the script goes on, and the transcript tells that
    // nothing happened.
    Complete();
    const int state = GetMenuState(GetMenu(main), found->id, MF_BYCOMMAND);
    if (state & (MF_GRAYED | MF_DISABLED)) {
        // A click on a grayed item does nothing.
        Emit(JsonObject()
                 .Str("event", "ignored")
                 .Int("line", step.line)
                 .Int("id", found->id)
                 .Str("text", found->text)
                 .Str("reason", (state & MF_GRAYED) ? "grayed" : "disabled")
                 .Text());
        return;
    }
    Emit(JsonObject()
             .Str("event", "command")
             .Int("line", step.line)
             .Int("id", found->id)
             .Str("text", found->text)
             .Text());
    // Posted and not sent, so the command runs from the program's own loop after Advance has
    // returned, and the next step waits for it to settle.
    settleNeeded_ = true;
    PostMessage(main, WM_COMMAND, found->id, 0);
}

void ScriptHost::RunKey(const ScriptStep& step, Place place, Outcome& outcome) {
    const Modal* modal = Innermost();
    const auto vk = static_cast<UINT>(step.number);
    const std::string name = KeyName(vk, step.modifiers);
    if (modal == nullptr) {
        HWND main = Main();
        if (!IsWindow(main)) {
            Fail(step, "there is no main window");
            return;
        }
        Complete();
        Emit(JsonObject().Str("event", "key").Int("line", step.line).Str("key", name).Text());
        // The key states first, as a keyboard sets them before the key message.
        const std::pair<unsigned, int> mods[] = {
            {kKeyShift, VK_SHIFT}, {kKeyCtrl, VK_CONTROL}, {kKeyAlt, VK_MENU}};
        // Each key set down is noted in keysDown_, from which ReleaseKeys lifts it again once the
        // message has been taken.
        for (const auto& [bit, key] : mods) {
            if (step.modifiers & bit) {
                SetKeyState(key, true);
                keysDown_.push_back(key);
            }
        }
        SetKeyState(static_cast<int>(vk), true);
        keysDown_.push_back(static_cast<int>(vk));
        settleNeeded_ = true;
        // With Alt held, Windows delivers a key press as WM_SYSKEYDOWN, so Alt+X arrives in that
        // form.
        PostMessage(main, (step.modifiers & kKeyAlt) ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 0);
        return;
    }
    if (modal->kind != Modal::Kind::Dialog) {
        Fail(step, ModalName(*modal) + " is open: answer it first");
        return;
    }
    if (place.dlg != modal->dlg) {
        return;
    }
    outcome.acted = true;
    // Copied because modal points into modals_, whose elements may move or go when a modal opens
    // or closes.
    HWND dlg = modal->dlg;
    Complete();
    Emit(JsonObject().Str("event", "key").Int("line", step.line).Str("key", name).Text());
    settleNeeded_ = true;
    // With a modifier the key is not offered to the dialog at all. An unused key still completes
    // the step and adds an "ignored" event after the "key" event.
    if (step.modifiers != 0 || !DlgKey(dlg, vk)) {
        Emit(JsonObject()
                 .Str("event", "ignored")
                 .Int("line", step.line)
                 .Str("key", name)
                 .Str("reason", "the dialog takes only Enter and Escape")
                 .Text());
    }
}

void ScriptHost::RunPress(const ScriptStep& step, HWND dlg) {
    int id = step.id;
    std::string text;
    // Without an id, the first button whose title matches loosely is taken; other kinds of control
    // are passed over even if their text fits.
    if (id < 0) {
        for (HWND control : DlgControls(dlg)) {
            if (IsButton(control) && TextMatches(step.text, control->title)) {
                id = control->controlId;
                break;
            }
        }
        if (id < 0) {
            Fail(step, "the dialog \"" + dlg->title + "\" has no button \"" + step.text + "\"");
            return;
        }
    }
    HWND control = GetDlgItem(dlg, id);
    // IDOK and IDCANCEL are let through without a control, as a dialog can receive them from Enter
    // and Escape. The event then has an empty text.
    if (control == nullptr && id != IDOK && id != IDCANCEL) {
        Fail(step, "the dialog \"" + dlg->title + "\" has no control " + std::to_string(id));
        return;
    }
    if (control != nullptr) {
        text = control->title;
    }
    Complete();
    settleNeeded_ = true;
    if (control != nullptr && !IsWindowEnabled(control)) {
        Emit(JsonObject()
                 .Str("event", "ignored")
                 .Int("line", step.line)
                 .Int("id", id)
                 .Str("text", text)
                 .Str("reason", "disabled")
                 .Text());
        return;
    }
    Emit(JsonObject()
             .Str("event", "press")
             .Int("line", step.line)
             .Int("id", id)
             .Str("text", text)
             .Text());
    // Comes last, so the "press" event stands before whatever the button causes.
    PressDlgButton(dlg, id);
}

void ScriptHost::RunChoose(const ScriptStep& step, HWND dlg) {
    HWND control = GetDlgItem(dlg, step.id);
    if (control == nullptr || control->item == nullptr ||
        control->item->kind != ControlKind::ComboBox) {
        Fail(step, "the dialog \"" + dlg->title + "\" has no combo box " + std::to_string(step.id));
        return;
    }
    const auto& items = control->listItems;
    // Exact text first, then the loose match, as in RunMenu.
    auto it = std::find(items.begin(), items.end(), step.text);
    if (it == items.end()) {
        it = std::find_if(items.begin(), items.end(),
                          [&](const std::string& item) { return TextMatches(step.text, item); });
    }
    if (it == items.end()) {
        Fail(step, "combo box " + std::to_string(step.id) + " has no item \"" + step.text + "\" (" +
                       std::to_string(items.size()) + " items)");
        return;
    }
    // The zero-based position is what gets passed on, since the script's spelling may differ from
    // the item's. The "choose" event writes the item's own text.
    const int index = static_cast<int>(it - items.begin());
    Complete();
    settleNeeded_ = true;
    if (!IsWindowEnabled(control)) {
        Emit(JsonObject()
                 .Str("event", "ignored")
                 .Int("line", step.line)
                 .Int("id", step.id)
                 .Str("item", step.text)
                 .Str("reason", "disabled")
                 .Text());
        return;
    }
    Emit(JsonObject()
             .Str("event", "choose")
             .Int("line", step.line)
             .Int("id", step.id)
             .Str("item", *it)
             .Int("index", index)
             .Text());
    ChooseDlgComboItem(dlg, step.id, index);
}

void ScriptHost::RunAnswer(const ScriptStep& step, Outcome& outcome) {
    // A copy, because the stack entry is popped below.
    const Modal modal = *Innermost();
    const std::vector<int> offered = MessageBoxButtons(modal.type);
    // Only a button that the box really shows can be pressed: "answer Yes" to a box with OK and
    // Cancel fails the script.
    if (std::find(offered.begin(), offered.end(), step.number) == offered.end()) {
        Fail(step, "the message box \"" + modal.caption + "\" offers " + ButtonList(modal.type));
        return;
    }
    Complete();
    // Popped here, as a box has no closing call like DialogClosed; PollMessageBox returns the
    // button right after.
    modals_.pop_back();
    outcome.acted = true;
    outcome.button = step.number;
    Emit(JsonObject()
             .Str("event", "answer")
             .Int("line", step.line)
             .Str("button", ButtonName(step.number))
             .Text());
}

void ScriptHost::RunFile(const ScriptStep& step, Outcome& outcome) {
    // RunStep has checked that the innermost modal is a chooser, which makes the cast valid. The
    // request belongs to the polling caller, so it can still be read after the pop.
    const auto* request = static_cast<const FileChooserRequest*>(Innermost()->request);
    Complete();
    modals_.pop_back();
    outcome.acted = true;
    JsonObject event;
    event.Str("event", "file").Int("line", step.line);
    if (!step.chosen) {
        outcome.file = {};
        Emit(event.Bool("chosen", false).Text());
        return;
    }
    // A chooser returns a full path.
    std::error_code ec;
    // The error_code form does not throw; on an error the path is used as written. Otherwise, in
    // /work, "out/../a.txt" becomes /work/a.txt, by text alone, so the file need not exist.
    std::filesystem::path path = std::filesystem::absolute(step.text, ec);
    const std::string full = ec ? step.text : path.lexically_normal().string();
    outcome.file = {true, full};
    event.Bool("chosen", true).Str("path", full);
    // The chooser's own prompts: create a missing file, overwrite one.
    struct stat st {};
    // Any failure of stat counts as a missing file.
    const bool exists = ::stat(full.c_str(), &st) == 0;
    const char* prompt = nullptr;
    if (!exists && (request->flags & OFN_CREATEPROMPT)) {
        prompt = "Create the file?";
    } else if (exists && (request->flags & OFN_OVERWRITEPROMPT)) {
        prompt = "Replace the existing file?";
    }
    if (prompt != nullptr) {
        event.Str("prompt", prompt).Bool("confirmed", step.confirm);
        // Declining the prompt turns the result into one without a chosen file. The event still
        // says chosen true, and its confirmed field tells the difference.
        outcome.file.chosen = step.confirm;
    }
    Emit(event.Text());
}

void ScriptHost::Show(const ScriptStep& step) {
    HWND main = Main();
    const std::string& what = step.text;
    if (what == "dialog") {
        // Searched from the top of the stack down, so a dialog beneath a message box can still be
        // shown. This comes before the main window check because a dialog can be shown without
        // one.
        for (auto it = modals_.rbegin(); it != modals_.rend(); ++it) {
            if (it->kind == Modal::Kind::Dialog) {
                Complete();
                transcript_.WriteDialog(it->dlg);
                return;
            }
        }
        Fail(step, "no dialog is open");
        return;
    }
    if (!IsWindow(main)) {
        Fail(step, "there is no main window");
        return;
    }
    Complete();
    if (what == "frames") {
        Emit(JsonObject()
                 .Str("event", "frames")
                 .Int("line", step.line)
                 .Int("accepted", static_cast<long long>(frames_))
                 .Text());
    } else if (what == "menu") {
        transcript_.WriteMenu(main);
    } else if (what == "title") {
        transcript_.WriteTitle(main);
    } else if (what == "screen") {
        transcript_.WriteScreen(main);
    } else {
        transcript_.WriteOps(main);
    }
}

ScriptHost::Outcome ScriptHost::Wind(Place place) {
    Outcome outcome;
    if (!modals_.empty()) {
        Modal& modal = modals_.back();
        // As with steps, a modal is closed only from its own loop. Each such call deals with the
        // innermost one, so nested modals go from the inside out.
        const bool here = modal.kind == Modal::Kind::Dialog
                              ? place.dlg == modal.dlg
                              : place.request != nullptr && place.request == modal.request;
        if (!here) {
            return outcome;
        }
        outcome.acted = true;
        JsonObject event;
        switch (modal.kind) {
        case Modal::Kind::Box:
            outcome.button = SafeMessageBoxAnswer(modal.type);
            Emit(event.Str("event", "answer")
                     .Str("button", ButtonName(outcome.button))
                     .Str("by", "end of script")
                     .Text());
            modals_.pop_back();
            break;
        case Modal::Kind::Chooser:
            outcome.file = {};
            Emit(
                event.Str("event", "file").Bool("chosen", false).Str("by", "end of script").Text());
            modals_.pop_back();
            break;
        case Modal::Kind::Dialog:
            if (!modal.cancelPressed) {
                // Set before the press, because the press may change modals_ and leave the
                // reference dangling. If the dialog is still open at its next idle call, EndDialog
                // closes it without asking its buttons.
                modal.cancelPressed = true;
                HWND dlg = modal.dlg;
                Emit(event.Str("event", "press")
                         .Int("id", IDCANCEL)
                         .Str("by", "end of script")
                         .Text());
                PressDlgButton(dlg, IDCANCEL);
            } else {
                EndDialog(modal.dlg, IDCANCEL);
            }
            break;
        }
        return outcome;
    }
    // The main window is closed once, from an ordinary loop, when all input has settled. If the
    // close brings up a question, the branches above answer it.
    if (closePosted_ || place.request != nullptr || place.dlg != nullptr || !Settled()) {
        return outcome;
    }
    closePosted_ = true;
    if (IsWindow(Main())) {
        Emit(JsonObject().Str("event", "close").Str("by", "end of script").Text());
        PostMessage(Main(), WM_CLOSE, 0, 0);
    }
    return outcome;
}

// Only the first failure is recorded. It stops the steps for good: later calls of Advance go
// straight to Wind, and Finish returns 1.
void ScriptHost::Fail(const ScriptStep& step, const std::string& message) {
    if (failed_) {
        return;
    }
    failed_ = true;
    error_ = "line " + std::to_string(step.line) + ": " + message;
    Emit(JsonObject()
             .Str("event", "error")
             .Int("line", step.line)
             .Str("step", step.source)
             .Str("message", message)
             .Text());
}

// Does nothing until the step's deadline has passed, then fails and names what is open instead.
void ScriptHost::KeepWaiting(const ScriptStep& step, const char* what) {
    if (Clock::now() < StepDeadline()) {
        return;
    }
    const Modal* modal = Innermost();
    Fail(step,
         std::string(what) + " was awaited for " + std::to_string(timeoutMs_) + " ms; " +
             (modal == nullptr ? std::string("nothing is open") : ModalName(*modal) + " is open"));
}

// The maximum stands for no deadline: the script is over, or the next step has not begun because
// input is still settling. The caller's min then leaves the loop's own timeout in force.
ScriptHost::Clock::time_point ScriptHost::StepDeadline() const {
    if (failed_ || next_ >= steps_.size() || !stepStarted_) {
        return Clock::time_point::max();
    }
    const ScriptStep& step = steps_[next_];
    // A "wait ms" step is bound by its own number, so "wait ms 30000" is not cut short by a
    // smaller timeout.
    const int ms = step.kind == Kind::WaitMs ? step.number : timeoutMs_;
    return stepStart_ + std::chrono::milliseconds(ms);
}

void ScriptHost::ReleaseKeys() {
    for (int key : keysDown_) {
        SetKeyState(key, false);
    }
    keysDown_.clear();
}

// ---- state ----

// The input of the last step has been taken and the screen is up to date.
bool ScriptHost::Settled() const {
    return QueuedMessageCount() == 0 && FindWindowToPaint() == nullptr;
}

// The pointer leads into modals_, so it must not be used after an entry is added or removed.
const ScriptHost::Modal* ScriptHost::Innermost() const {
    return modals_.empty() ? nullptr : &modals_.back();
}

// Tells WaitForEvents whether the open modal's own hook would get something done now. The pairs of
// modal and step kind repeat those in RunStep and must change with them: a missing pair would let
// the loop sleep while a step is ready. Other kinds, such as waits and shows, give false because
// Advance runs them from any place.
bool ScriptHost::HookActsNow(Place) const {
    const Modal* modal = Innermost();
    if (modal == nullptr) {
        return false;
    }
    if (failed_ || next_ >= steps_.size()) {
        return true; // it is cancelled there
    }
    if (settleNeeded_ && !Settled()) {
        return false;
    }
    const Kind kind = steps_[next_].kind;
    switch (modal->kind) {
    case Modal::Kind::Box:
        return kind == Kind::Answer;
    case Modal::Kind::Chooser:
        return kind == Kind::File;
    case Modal::Kind::Dialog:
        return kind == Kind::Press || kind == Kind::Choose || kind == Kind::Key;
    }
    return false;
}

// Asked anew at each use, since the window can appear and go while the script runs. Callers must
// expect null.
HWND ScriptHost::Main() const {
    return mainWindow ? mainWindow() : nullptr;
}

std::string ScriptHost::ModalName(const Modal& modal) const {
    switch (modal.kind) {
    case Modal::Kind::Box:
        return "the message box \"" + modal.caption + "\"";
    case Modal::Kind::Chooser:
        return "a file chooser";
    case Modal::Kind::Dialog:
        return "the dialog \"" + modal.caption + "\"";
    }
    return "";
}

// ---- the transcript ----

void ScriptHost::Emit(const std::string& line) {
    transcript_.Write(line);
}

// Called ahead of new events, so that changes already made stand before them in the transcript.
void ScriptHost::EmitChanges() {
    transcript_.WriteChanges(Main());
}

} // namespace win
