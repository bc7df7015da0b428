#include "cli/receive_session.h"

#include <memory>

#include "log/active_log_page.h"
#include "log/log_commands.h"
#include "log/log_file.h"
#include "log/log_state.h"
#include "pages/page_dispatch.h"
#include "platform/comm.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "platform/resource.h"
#include "platform/window.h"
#include "resources/resources.h"
#include "serial/lock_on.h"
#include "serial/receive_handler.h"
#include "telemetry/decoded_telemetry.h"
#include "window/ev_info.h"

namespace {

constexpr char kClassName[] = "EVWndClass";
constexpr char kTitle[] = "EV Charge Controller Monitor & Diags";

win::LRESULT ReceiveWndProc(win::HWND hwnd, win::UINT message, win::WPARAM wParam,
                            win::LPARAM lParam) {
    switch (message) {
    case win::WM_CREATE:
        activeLogPainter = PaintActiveLogPage;
        if (!InitLogFiles(hwnd)) {
            win::MessageBox(hwnd, "File Initialization Failed\n\nReason Unknown.",
                            "File Creation - Initialization", win::MB_OK | win::MB_ICONEXCLAMATION);
        }
        return CreateEVInfo(hwnd) == -1 ? -1 : 0;
    case win::WM_COMMNOTIFY:
        OnCommNotify(hwnd, static_cast<int>(wParam), win::LOWORD(lParam), nCurrentPage);
        return 0;
    case win::WM_PAINT:
        PaintPage(hwnd);
        return 0;
    case win::WM_COMMAND:
        switch (win::LOWORD(static_cast<win::LPARAM>(wParam))) {
        case IDM_J1850_PAGE:
        case IDM_OVERALL_PAGE:
        case IDM_BATTERY_PAGE:
        case IDM_MISC_PAGE:
        case IDM_FLAGS_PAGE:
        case IDM_RAW_DATA_PAGE:
        case IDM_LOG_STATS_PAGE:
        case IDM_PORT_STATUS_PAGE:
            SelectPage(hwnd, win::LOWORD(static_cast<win::LPARAM>(wParam)));
            return 0;
        default:
            if (IsLogCommand(win::LOWORD(static_cast<win::LPARAM>(wParam)))) {
                return LogCommand(hwnd, win::LOWORD(static_cast<win::LPARAM>(wParam)));
            }
            return 0;
        }
    case win::WM_DESTROY:
        DestroyEVInfo(hwnd);
        return 0;
    default:
        return 0;
    }
}

} // namespace

void ResetReceiveRecords() {
    dwLockedOn = 0;
    dwUnLocked = 0;
    fShowCounters = 1;
    ResetFrameAssembly();
    decodedTelemetry = DecodedTelemetry{};
    nCurrentPage = IDM_OVERALL_PAGE;
    nSampleInterval = 1;
    acceptedFrameTap = nullptr;
    ResetLogRecords();
}

ReceiveSession::ReceiveSession(std::vector<std::uint8_t> stream,
                               win::MemoryByteSource::ChunkSizer sizer) {
    win::SetHost(&host_);
    win::ResetComm();
    win::ResetWindows();
    ResetReceiveRecords();
    win::MapCommPort("COM1",
                     std::make_shared<win::MemoryByteSource>(std::move(stream), std::move(sizer)));
    win::WNDCLASS wc;
    wc.lpszClassName = kClassName;
    wc.lpfnWndProc = ReceiveWndProc;
    wc.cbWndExtra = 2;
    wc.menuId = IDR_MAIN_MENU;
    win::RegisterClass(wc);
    win::SetModuleInstance(EVResources());
    hwnd_ = win::CreateWindow(kClassName, kTitle);
}

ReceiveSession::ReceiveSession(std::shared_ptr<win::ByteSource> source, SourceTag) {
    win::SetHost(&host_);
    win::ResetComm();
    win::ResetWindows();
    ResetReceiveRecords();
    win::MapCommPort("COM1", std::move(source));
    win::WNDCLASS wc;
    wc.lpszClassName = kClassName;
    wc.lpfnWndProc = ReceiveWndProc;
    wc.cbWndExtra = 2;
    wc.menuId = IDR_MAIN_MENU;
    win::RegisterClass(wc);
    win::SetModuleInstance(EVResources());
    hwnd_ = win::CreateWindow(kClassName, kTitle);
}

ReceiveSession::~ReceiveSession() {
    ResetLogRecords();
    win::ResetComm();
    if (win::IsWindow(hwnd_)) {
        win::DestroyWindow(hwnd_);
    }
    win::ResetWindows();
    win::SetHost(nullptr);
}

bool ReceiveSession::Connect() {
    EVInfo* info = GetEVInfo(hwnd_);
    if (info == nullptr) {
        return false;
    }
    const int id = win::OpenComm("COM1", 8192, 16);
    info->idComDev = static_cast<std::int16_t>(id);
    if (id < 0) {
        return false;
    }
    ResetFrameAssembly();
    info->fConnected = 1;
    win::SetCommEventMask(id, win::EV_RXCHAR);
    win::EnableCommNotification(id, hwnd_, 769, -1);
    return true;
}

void ReceiveSession::Run() {
    win::RunHeadlessMessages();
}
