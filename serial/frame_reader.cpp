/*
 * Gathers the port's bytes into whole frames without waiting, and moves the stream on to a frame
 * boundary after a header was missed. Progress is kept in the window's EVInfo::rx, so both a frame
 * and a realignment can spread over many calls. TakeWholeFrame finishes a pending realignment
 * before it adds to the partial frame. The consumed count includes skipped bytes, which keeps the
 * stream offsets true.
 */
#include "serial/frame_reader.h"

#include <cstring>

#include "platform/comm.h"
#include "window_record/ev_info.h"

namespace {

// Looks at three bytes, so k may be at most kFrameSize - 3.
bool IsHeaderAt(const TelemetryFrame& f, std::size_t k) {
    return f[k] == kHeader0 && f[k + 1] == kHeader1 && f[k + 2] == kHeader2;
}

// Realignment: the header found k bytes into the bytes in hand marks a frame
// whose successor begins 256 bytes later, so the port is advanced by exactly
// the bytes skipped. At most 255 single-byte steps.
void BeginResync(FrameAssembly& rx, const TelemetryFrame& frame) {
    rx.resyncing = true;
    rx.firstStepTaken = false;
    // A copy, because the first step may have to wait for a later notification, when the caller's
    // frame is gone.
    rx.failed = frame;
    rx.discardsLeft = 0;
}

} // namespace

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
    // A negative result still carries data: -5 means five bytes were placed before an error, and 5
    // is returned.
    return r < 0 ? -r : 0;
}

std::uint64_t BytesTaken(win::HWND hwnd) {
    const EVInfo* info = GetEVInfo(hwnd);
    return info != nullptr ? info->rx.consumed : 0;
}

std::size_t BytesAssembled(win::HWND hwnd) {
    const EVInfo* info = GetEVInfo(hwnd);
    return info != nullptr ? info->rx.filled : 0;
}

void ResetFrameAssembly(win::HWND hwnd) {
    if (EVInfo* info = GetEVInfo(hwnd)) {
        info->rx = FrameAssembly{};
    }
}

bool TakeWholeFrame(win::HWND hwnd, TelemetryFrame& frame, std::uint64_t& offset) {
    FrameAssembly& rx = GetEVInfo(hwnd)->rx;
    if (rx.resyncing && !ContinueResync(hwnd)) {
        return false;
    }
    // Asks only for what the frame still lacks, so bytes of the next frame stay in the port's
    // queue.
    const int n =
        ReadFrame(hwnd, rx.partial.data() + rx.filled, static_cast<int>(kFrameSize - rx.filled));
    rx.filled += static_cast<std::size_t>(n);
    rx.consumed += static_cast<std::uint64_t>(n);
    if (rx.filled < kFrameSize) {
        return false;
    }
    // All bytes up to the frame's last have been counted: with 1024 consumed, a 256-byte frame
    // began at offset 768.
    rx.frameOffset = rx.consumed - kFrameSize;
    frame = rx.partial;
    offset = rx.frameOffset;
    rx.filled = 0;
    return true;
}

void StartResync(win::HWND hwnd, const TelemetryFrame& frame) {
    if (EVInfo* info = GetEVInfo(hwnd)) {
        BeginResync(info->rx, frame);
        // The result can be ignored: TakeWholeFrame carries on whatever is left.
        ContinueResync(hwnd);
    }
}

bool ContinueResync(win::HWND hwnd) {
    EVInfo* info = GetEVInfo(hwnd);
    if (info == nullptr) {
        return false;
    }
    FrameAssembly& rx = info->rx;
    if (!rx.resyncing) {
        return true;
    }
    // Drops the oldest byte and appends a new one, so the scan never finds the rejected position
    // again. If the header then sits at k = 10, ten more bytes are discarded: eleven skipped in
    // all, and the next read starts one whole frame after that header.
    if (!rx.firstStepTaken) {
        std::uint8_t b = 0;
        if (ReadFrame(hwnd, &b, 1) == 0) {
            return false;
        }
        ++rx.consumed;
        std::memmove(rx.failed.data(), rx.failed.data() + 1, kFrameSize - 1);
        rx.failed[kFrameSize - 1] = b;
        rx.firstStepTaken = true;
        // The discarded bytes are never compared, so where the scan stops is
        // known now: at the first header in hand (k = 0 to 253), or after all
        // 254 further steps.
        constexpr int kMaxComparisons = 254;
        rx.discardsLeft = kMaxComparisons;
        for (int k = 0; k < kMaxComparisons; ++k) {
            if (IsHeaderAt(rx.failed, static_cast<std::size_t>(k))) {
                rx.discardsLeft = k;
                break;
            }
        }
    }
    std::uint8_t scratch[kFrameSize];
    while (rx.discardsLeft > 0) {
        const int n = ReadFrame(hwnd, scratch, rx.discardsLeft);
        // Nothing queued: discardsLeft keeps the remainder for the next call.
        if (n == 0) {
            return false;
        }
        rx.discardsLeft -= n;
        rx.consumed += static_cast<std::uint64_t>(n);
    }
    rx.resyncing = false;
    return true;
}
