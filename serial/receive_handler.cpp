#include "serial/receive_handler.h"

#include <cstring>

#include "pages/page_dispatch.h"
#include "platform/comm.h"
#include "platform/messages.h"
#include "serial/lock_on.h"
#include "telemetry/decode_frame.h"
#include "window/ev_info.h"

AcceptedFrameTap acceptedFrameTap = nullptr;

int ReadFrame(win::HWND hwnd, std::uint8_t* buffer, int count) {
    EVInfo* info = GetEVInfo(hwnd);
    if (info == nullptr) {
        return 0;
    }
    const int r = win::ReadComm(info->idComDev, buffer, count);
    if (r > 0) {
        return r;
    }
    while (win::GetCommError(info->idComDev, nullptr) != 0) {
    }
    return r < 0 ? -r : 0;
}

namespace {

// Fills `frame` and the stream offset of its first byte once a whole frame
// has arrived. Bytes that arrive short of a frame wait in the port's frame
// assembly for the next read.
bool TakeWholeFrame(win::HWND hwnd, TelemetryFrame& frame, std::uint64_t& offset) {
    FrameAssembly& rx = GetEVInfo(hwnd)->rx;
    if (rx.resyncing && !ContinueResync(hwnd)) {
        return false;
    }
    const int n =
        ReadFrame(hwnd, rx.partial.data() + rx.filled, static_cast<int>(kFrameSize - rx.filled));
    rx.filled += static_cast<std::size_t>(n);
    rx.consumed += static_cast<std::uint64_t>(n);
    if (rx.filled < kFrameSize) {
        return false;
    }
    rx.frameOffset = rx.consumed - kFrameSize;
    frame = rx.partial;
    offset = rx.frameOffset;
    rx.filled = 0;
    return true;
}

// Takes one whole frame if one is there; an accepted one is decoded, shown
// and handed on.
void ReceiveOneFrame(win::HWND hwnd, int currentPage, TelemetryFrame& frame,
                     std::uint64_t& offset) {
    if (TakeWholeFrame(hwnd, frame, offset) && CheckLockOn(hwnd, frame)) {
        DecodeFrame(frame);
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
    const std::uint64_t end = GetEVInfo(hwnd)->rx.consumed + stat.cbInQue;
    TelemetryFrame frame{};
    std::uint64_t offset = 0;
    for (;;) {
        const FrameAssembly& rx = GetEVInfo(hwnd)->rx;
        const std::uint64_t before = rx.consumed;
        if (before >= end || end - before + rx.filled < kFrameSize) {
            break;
        }
        ReceiveOneFrame(hwnd, currentPage, frame, offset);
        if (GetEVInfo(hwnd) == nullptr || !GetEVInfo(hwnd)->fConnected ||
            GetEVInfo(hwnd)->rx.consumed == before) {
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
