/*
 * Lets the user choose a file name through the host and hands it back in the caller's buffers.
 * Both public choosers go through ChooseFile, which checks the settings, copies them into a
 * request, disables the owner's top-level window and runs a modal loop that polls the host for an
 * answer. The answer is copied out only after every size check has passed. FileChooserPrompt is
 * separate and picks the question that fits the flags.
 */
#include "platform/file_dialogs.h"

#include <cstring>
#include <string>

#include "platform/host.h"
#include "platform/modal_loop.h"
#include "platform/window.h"

namespace win {

namespace {

// The NUL-separated list ends at its first empty string.
std::vector<std::pair<std::string, std::string>> FilterPairs(const char* list) {
    // As an example, "Logs\0*.log\0\0" gives the one pair (Logs, *.log).
    std::vector<std::pair<std::string, std::string>> pairs;
    while (list != nullptr && *list != '\0') {
        std::string description = list;
        list += description.size() + 1;
        std::string pattern = list;
        // A description without a pattern is kept, but its empty pattern is also the end of the
        // list, so reading must not go on past it.
        if (pattern.empty()) {
            pairs.emplace_back(std::move(description), std::move(pattern));
            break;
        }
        list += pattern.size() + 1;
        pairs.emplace_back(std::move(description), std::move(pattern));
    }
    return pairs;
}

// Copies the NUL too and checks nothing: the caller must have made sure that the buffer holds
// size() + 1 bytes.
void CopyOut(const std::string& text, char* buffer) {
    std::memcpy(buffer, text.c_str(), text.size() + 1);
}

BOOL ChooseFile(OPENFILENAME* ofn, bool save) {
    if (ofn == nullptr || ofn->lStructSize != sizeof(OPENFILENAME) || ofn->lpstrFile == nullptr ||
        ofn->nMaxFile == 0) {
        return FALSE;
    }
    FileChooserRequest request;
    request.owner = IsWindow(ofn->hwndOwner) ? ofn->hwndOwner : nullptr;
    request.save = save;
    request.filters = FilterPairs(ofn->lpstrFilter);
    request.filterIndex = static_cast<int>(ofn->nFilterIndex);
    request.initialDir = ofn->lpstrInitialDir != nullptr ? ofn->lpstrInitialDir : "";
    // The buffer is input as well as output, so it must hold a NUL-terminated string, possibly
    // empty, on entry.
    request.initialName = ofn->lpstrFile;
    request.title = ofn->lpstrTitle != nullptr ? ofn->lpstrTitle : "";
    request.flags = ofn->Flags;

    HWND top = TopLevelWindow(request.owner);
    const BOOL wasDisabled = IsWindow(top) ? EnableWindow(top, FALSE) : FALSE;
    Host& host = CurrentHost();
    host.OpenFileChooser(request);
    FileChooserAnswer answer;
    bool answered = false;
    // The second callback polls the host and stores what it says in answered, which the first
    // callback reads as the end condition. The loop can also return with answered still false,
    // which counts as a cancel below.
    RunModalLoop(
        request.owner, nullptr, [&] { return answered; },
        [&] { return answered = host.PollFileChooser(request, answer); });
    if (IsWindow(top) && !wasDisabled) {
        EnableWindow(top, TRUE);
    }
    // The path needs room for its NUL: 10 characters fit when nMaxFile is 11, but not when it is
    // 10.
    if (!answered || !answer.chosen || answer.path.empty() || answer.path.size() >= ofn->nMaxFile) {
        return FALSE;
    }
    // The title is what follows the last slash: "/tmp/a.log" gives "a.log", and a path without a
    // slash is used whole.
    const std::size_t slash = answer.path.find_last_of('/');
    const std::string title =
        slash == std::string::npos ? answer.path : answer.path.substr(slash + 1);
    // Tested before either copy, so a title that is too long leaves the path buffer untouched too.
    if (ofn->lpstrFileTitle != nullptr && title.size() >= ofn->nMaxFileTitle) {
        return FALSE;
    }
    CopyOut(answer.path, ofn->lpstrFile);
    if (ofn->lpstrFileTitle != nullptr) {
        CopyOut(title, ofn->lpstrFileTitle);
    }
    return TRUE;
}

} // namespace

// A flag counts only in its own case: OFN_CREATEPROMPT is ignored for an existing file and
// OFN_OVERWRITEPROMPT for a missing one.
const char* FileChooserPrompt(DWORD flags, bool exists) {
    if (!exists && (flags & OFN_CREATEPROMPT)) {
        return "Create the file?";
    }
    if (exists && (flags & OFN_OVERWRITEPROMPT)) {
        return "Replace the existing file?";
    }
    return nullptr;
}

BOOL GetOpenFileName(OPENFILENAME* ofn) {
    return ChooseFile(ofn, false);
}

BOOL GetSaveFileName(OPENFILENAME* ofn) {
    return ChooseFile(ofn, true);
}

} // namespace win
