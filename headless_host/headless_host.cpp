/*
 * Plays the user and the event loop from scripts held in queues. Opening a box or chooser takes
 * the next scripted answer at once, files it under the request's address and records it in shown;
 * a later poll with the same request hands the answer over and drops it. Dialogs keep their own
 * actions, which DialogIdle presses one per call until DialogClosed removes the entry.
 * WaitForEvents serves pending script first, then byte sources, and sleeps only when neither has
 * anything.
 */
#include "headless_host/headless_host.h"

#include <sys/stat.h>

#include <chrono>

#include "platform/comm.h"
#include "platform/dialogs.h"
#include "platform/file_dialogs.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "platform/window.h"

namespace win {

void HeadlessHost::PumpEvents() {
    PollCommSources();
}

// A source that had nothing this time may have more later, as a line between
// two bytes does; only exhausted sources end the input, and not while an open
// box or dialog still has scripted answers to give.
bool HeadlessHost::WaitForEvents(int timeoutMs) {
    if (HasScriptedWork()) {
        // The scripted user acts: like a click, that is input in the queue,
        // which ends a handler that reads while the queue is empty.
        if (QueuedMessageCount() == 0) {
            // Posted only into an empty queue, so repeated waits do not pile up messages while one
            // is still unread.
            PostMessage(nullptr, WM_NULL, 0, 0);
        }
        return true;
    }
    if (PollCommSources() || CommSourcesPolledPending()) {
        return true;
    }
    if (CommSourcesExhausted()) {
        return false;
    }
    // The predicate sees a Wake that came before the wait, so it is not lost. A timeout returns
    // true as well, since the input has not ended.
    std::unique_lock lock(wakeMutex_);
    wakeSignal_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return woken_; });
    woken_ = false;
    return true;
}

void HeadlessHost::Wake() {
    {
        std::lock_guard lock(wakeMutex_);
        woken_ = true;
    }
    // Notifying after the lock is released lets the woken thread take the mutex without waiting
    // for this one.
    wakeSignal_.notify_one();
}

bool HeadlessHost::HasScriptedWork() const {
    if (!boxAnswers_.empty() || !fileChoices_.empty()) {
        return true;
    }
    for (const auto& [dlg, open] : dialogs_) {
        if (!open.actions.empty() || !open.cancelPressed) {
            return true;
        }
    }
    // An open dialog counts as work even with its actions and Cancel used up, because DialogIdle
    // still has to end it.
    return !dialogs_.empty();
}

void HeadlessHost::OpenMessageBox(const MessageBoxRequest& request) {
    int answer = SafeMessageBoxAnswer(request.type);
    if (!messageBoxAnswers.empty()) {
        answer = messageBoxAnswers.front();
        messageBoxAnswers.pop_front();
    }
    // The key is the request's address, so the request must stay in place until PollMessageBox has
    // answered it.
    boxAnswers_[&request] = answer;
    ShownModal s;
    s.kind = ShownModal::Kind::MessageBox;
    s.owner = request.owner;
    s.caption = request.caption;
    s.text = request.text;
    s.type = request.type;
    s.answer = answer;
    shown.push_back(std::move(s));
}

int HeadlessHost::PollMessageBox(const MessageBoxRequest& request) {
    auto it = boxAnswers_.find(&request);
    if (it == boxAnswers_.end()) {
        return SafeMessageBoxAnswer(request.type);
    }
    // 0 means no answer yet. With boxLooksBeforeAnswer at 2, the first two polls return 0 and the
    // third returns the answer.
    if (boxLooks_[&request]++ < boxLooksBeforeAnswer) {
        return 0;
    }
    // Dropping the count lets a later request at the same address start its looks from zero.
    boxLooks_.erase(&request);
    const int answer = it->second;
    boxAnswers_.erase(it);
    return answer;
}

void HeadlessHost::OpenFileChooser(const FileChooserRequest& request) {
    FileAnswer scripted;
    // FileAnswer defaults to chosen, so an empty script has to be turned into a cancel here.
    scripted.chosen = false;
    if (!fileAnswers.empty()) {
        scripted = fileAnswers.front();
        fileAnswers.pop_front();
    }
    ShownModal s;
    s.kind = request.save ? ShownModal::Kind::SaveFile : ShownModal::Kind::OpenFile;
    s.owner = request.owner;
    s.caption = request.title;
    s.file = request;
    s.path = scripted.path;
    s.answer = scripted.chosen ? 1 : 0;
    shown.push_back(std::move(s));

    FileChooserAnswer answer{scripted.chosen, scripted.path};
    if (scripted.chosen) {
        // The chooser's own prompts: create a missing file, overwrite one.
        struct stat st {};
        const bool exists = ::stat(scripted.path.c_str(), &st) == 0;
        const char* prompt = FileChooserPrompt(request.flags, exists);
        if (prompt != nullptr) {
            ShownModal p;
            p.kind = ShownModal::Kind::FilePrompt;
            p.owner = request.owner;
            p.text = prompt;
            p.path = scripted.path;
            p.answer = scripted.confirm ? 1 : 0;
            shown.push_back(std::move(p));
            // Declining the prompt cancels the whole choice: the chooser stays recorded with
            // answer 1, the prompt with 0, and the poll reports chosen as false.
            answer.chosen = scripted.confirm;
        }
    }
    fileChoices_[&request] = answer;
}

bool HeadlessHost::PollFileChooser(const FileChooserRequest& request, FileChooserAnswer& answer) {
    auto it = fileChoices_.find(&request);
    answer = it == fileChoices_.end() ? FileChooserAnswer{} : it->second;
    if (it != fileChoices_.end()) {
        fileChoices_.erase(it);
    }
    return true;
}

void HeadlessHost::DialogOpened(HWND dlg, const DialogTemplate& tmpl) {
    OpenDialog open;
    if (!dialogScripts.empty()) {
        open.actions.assign(dialogScripts.front().begin(), dialogScripts.front().end());
        dialogScripts.pop_front();
    }
    dialogs_[dlg] = std::move(open);
    ShownModal s;
    s.kind = ShownModal::Kind::Dialog;
    s.owner = GetParent(dlg);
    s.caption = tmpl.caption;
    s.templateId = tmpl.id;
    shown.push_back(std::move(s));
}

bool HeadlessHost::DialogIdle(HWND dlg) {
    auto it = dialogs_.find(dlg);
    if (it == dialogs_.end()) {
        return false;
    }
    OpenDialog& open = it->second;
    if (!open.actions.empty()) {
        DialogAction action = std::move(open.actions.front());
        // The action leaves the queue before the press: if the press leads to DialogClosed, the
        // entry that open refers to is gone.
        open.actions.pop_front();
        PressDlgButton(dlg, action.command);
        if (action.after) {
            action.after(dlg);
        }
    } else if (!open.cancelPressed) {
        open.cancelPressed = true;
        PressDlgButton(dlg, IDCANCEL);
    } else {
        EndDialog(dlg, IDCANCEL);
    }
    return true;
}

void HeadlessHost::DialogClosed(HWND dlg) {
    dialogs_.erase(dlg);
}

std::vector<ShownModal> HeadlessHost::MessageBoxes() const {
    std::vector<ShownModal> boxes;
    for (const ShownModal& s : shown) {
        if (s.kind == ShownModal::Kind::MessageBox) {
            boxes.push_back(s);
        }
    }
    return boxes;
}

} // namespace win
