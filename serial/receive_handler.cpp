#include "serial/receive_handler.h"

#include "pages/page_dispatch.h"
#include "platform/comm.h"
#include "platform/messages.h"
#include "serial/frame_reader.h"
#include "serial/lock_on.h"
#include "telemetry/decode_frame.h"
#include "window_record/ev_info.h"

AcceptedFrameTap acceptedFrameTap = nullptr;

void OnCommNotify(win::HWND hwnd, int, win::WORD wNotify, int currentPage) {
    EVInfo* info = GetEVInfo(hwnd);
    if (info == nullptr || !info->fConnected) {
        return;
    }
    if (!(wNotify & win::CN_RECEIVE)) {
        return;
    }
    win::GetCommEventMask(info->idComDev, win::EV_RXCHAR);

    TelemetryFrame frame{}; // this run's own buffer: a nested run has another
    win::COMSTAT stat;
    win::MSG msg;
    // The offset is kept with the frame: a nested run under a message box of
    // the recording step moves the stream on before this frame is decoded.
    std::uint64_t offset = 0;
    do {
        if (TakeWholeFrame(hwnd, frame, offset) && CheckLockOn(hwnd, frame)) {
            DecodeFrame(frame);
            UpdatePageValues(hwnd, currentPage, frame, static_cast<int>(kFrameSize));
            if (acceptedFrameTap != nullptr) {
                acceptedFrameTap(hwnd, frame, offset);
            }
        }
        win::GetCommError(info->idComDev, &stat);
        // A line that is gone will bring nothing more: stop waiting for it.
    } while ((!win::PeekMessage(&msg, nullptr, 0, 0, win::PM_NOREMOVE) &&
              !win::CommLineLost(info->idComDev)) ||
             stat.cbInQue >= kFrameSize);
}
