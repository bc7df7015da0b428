#include "serial/receive_handler.h"

#include "pages/page_dispatch.h"
#include "platform/comm.h"
#include "platform/messages.h"
#include "serial/frame_reader.h"
#include "serial/lock_on.h"
#include "telemetry/decode_frame.h"
#include "window_record/ev_info.h"

AcceptedFrameTap acceptedFrameTap = nullptr;
bool decodeAcceptedFrames = true;

namespace {

// Takes one whole frame if one is there; an accepted one is decoded, shown
// and handed on.
void ReceiveOneFrame(win::HWND hwnd, int currentPage, TelemetryFrame& frame,
                     std::uint64_t& offset) {
    if (TakeWholeFrame(hwnd, frame, offset) && CheckLockOn(hwnd, frame)) {
        if (decodeAcceptedFrames) {
            DecodeFrame(frame);
        }
        UpdatePageValues(hwnd, currentPage, frame, static_cast<int>(kFrameSize));
        if (acceptedFrameTap != nullptr) {
            acceptedFrameTap(hwnd, frame, offset);
        }
    }
}

} // namespace

void ReadOutQueuedFrames(win::HWND hwnd, int currentPage) {
    EVInfo* info = GetEVInfo(hwnd);
    if (info == nullptr || !info->fConnected) {
        return;
    }
    win::COMSTAT stat;
    win::GetCommError(info->idComDev, &stat);
    // Only what is queued now: a source that goes on delivering cannot keep
    // the stop waiting.
    const std::uint64_t end = BytesTaken(hwnd) + stat.cbInQue;
    TelemetryFrame frame{};
    std::uint64_t offset = 0;
    for (;;) {
        const std::uint64_t before = BytesTaken(hwnd);
        if (before >= end || end - before + BytesAssembled(hwnd) < kFrameSize) {
            break;
        }
        ReceiveOneFrame(hwnd, currentPage, frame, offset);
        if (GetEVInfo(hwnd) == nullptr || !GetEVInfo(hwnd)->fConnected ||
            BytesTaken(hwnd) == before) {
            break;
        }
    }
}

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
        ReceiveOneFrame(hwnd, currentPage, frame, offset);
        win::GetCommError(info->idComDev, &stat);
        // A line that is gone will bring nothing more: stop waiting for it.
    } while ((!win::PeekMessage(&msg, nullptr, 0, 0, win::PM_NOREMOVE) &&
              !win::CommLineLost(info->idComDev)) ||
             stat.cbInQue >= kFrameSize);
}
