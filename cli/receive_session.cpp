/*
 * Builds a fresh copy of the program's global state around one headless main window and takes it
 * down again. The constructor installs the host, resets the state, maps the source to COM1 and
 * creates the window; Connect then opens the port and Run handles messages. Host and windows are
 * program-wide, so two sessions must not overlap: the second would reset the first one's state.
 */
#include "cli/receive_session.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "log/log_state.h"
#include "platform/caret.h"
#include "platform/comm.h"
#include "platform/keyboard.h"
#include "platform/messages.h"
#include "platform/resource.h"
#include "platform/window.h"
#include "resources/resources.h"
#include "shell/ev_main.h"
#include "shell/main_window.h"
#include "shell/program_start.h"
#include "window_record/ev_info.h"

ReceiveSession::ReceiveSession(std::vector<std::uint8_t> stream,
                               win::MemoryByteSource::ChunkSizer sizer)
    : ReceiveSession(std::make_shared<win::MemoryByteSource>(std::move(stream), std::move(sizer)),
                     SourceTag{}) {}

// The resets come before the mapping and the window, so that they clear only what an earlier
// session left.
ReceiveSession::ReceiveSession(std::shared_ptr<win::ByteSource> source, SourceTag) {
    win::SetHost(&host_);
    win::ResetComm();
    win::ResetWindows();
    win::ResetCaretAndCursor();
    win::ResetKeyStates();
    StartProgramRecords();
    win::MapCommPort("COM1", std::move(source));
    win::SetModuleInstance(EVResources());
    RegisterEVWndClass(EVResources());
    hwnd_ = CreateMainWindow(EVResources());
    // A window that was not created leaves hwnd_ null; the constructor does not report it.
    if (hwnd_ != nullptr) {
        win::ShowWindow(hwnd_, win::SW_SHOWMAXIMIZED);
        // Without a screen nobody looks at the first paint: what a session
        // draws is the receive path's and the commands' own.
        hwnd_->needsPaint = false;
    }
}

// The log records and the port go first, while the window still exists. The host is detached last,
// just before the member host_ is destroyed.
ReceiveSession::~ReceiveSession() {
    ResetLogRecords();
    win::ResetComm();
    // The message loop may already have destroyed the window.
    if (win::IsWindow(hwnd_)) {
        win::DestroyWindow(hwnd_);
    }
    win::ResetWindows();
    win::SetHost(nullptr);
}

bool ReceiveSession::Connect() {
    if (GetEVInfo(hwnd_) == nullptr) {
        return false;
    }
    // Sent, not posted: the command has finished when this returns, so fConnected shows its
    // result.
    win::SendMessage(hwnd_, win::WM_COMMAND, IDM_CONNECT, 0);
    return GetEVInfo(hwnd_)->fConnected != 0;
}

void ReceiveSession::Run() {
    RunMessageLoop(hwnd_, win::LoadAccelerators(EVResources(), IDR_ACCELERATORS));
}

void PrintMessageBoxes(const win::HeadlessHost& host, std::string_view who,
                       std::initializer_list<std::string_view> leftOut) {
    for (const auto& box : host.MessageBoxes()) {
        if (std::find(leftOut.begin(), leftOut.end(), box.caption) != leftOut.end()) {
            continue;
        }
        std::string text = box.text;
        std::replace(text.begin(), text.end(), '\n', ' ');
        // A string_view need not end in a zero, so its length is passed along.
        std::fprintf(stderr, "%.*s: %s: %s\n", static_cast<int>(who.size()), who.data(),
                     box.caption.c_str(), text.c_str());
    }
}
