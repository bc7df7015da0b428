#include "serial/lock_on.h"

#include <charconv>
#include <cstring>

#include "log/output_data_manager.h"
#include "pages/page_dispatch.h"
#include "platform/gdi.h"
#include "serial/receive_handler.h"
#include "window/ev_info.h"

std::uint32_t dwLockedOn = 0;
std::uint32_t dwUnLocked = 0;
std::uint16_t fShowCounters = 1;

namespace {

struct CounterPlace {
    int labelX, labelY, countX, countY;
    const char* label;
};

constexpr CounterPlace kLockedOnPlace{475, 410, 565, 410, "Locked-On: "};
constexpr CounterPlace kUnLockedPlace{475, 425, 565, 425, "UnLocked:  "};

// The count as "%u  ": unsigned decimal and two blanks.
void DrawCounter(win::HDC hdc, const CounterPlace& place, std::uint32_t count) {
    char text[16];
    char* end = std::to_chars(text, text + sizeof text - 2, count).ptr;
    *end++ = ' ';
    *end++ = ' ';
    // Each owns its place up to the next, so a shorter count leaves no digit behind.
    const win::RECT labelField{place.labelX, place.labelY, place.countX, place.labelY + 15};
    const win::RECT countField{place.countX, place.countY, 640, place.countY + 15};
    win::ExtTextOut(hdc, place.labelX, place.labelY, win::ETO_OPAQUE | win::ETO_CLIPPED,
                    &labelField, place.label, 11, nullptr);
    win::ExtTextOut(hdc, place.countX, place.countY, win::ETO_OPAQUE | win::ETO_CLIPPED,
                    &countField, text, static_cast<win::UINT>(end - text), nullptr);
}

bool CountersShown() {
    return fShowCounters != 0 && nCurrentPage != IDM_RAW_DATA_PAGE;
}

bool IsHeaderAt(const TelemetryFrame& f, std::size_t k) {
    return f[k] == kHeader0 && f[k + 1] == kHeader1 && f[k + 2] == kHeader2;
}

// Realignment: the header found k bytes into the bytes in hand marks a frame
// whose successor begins 256 bytes later, so the port is advanced by exactly
// the bytes skipped. At most 255 single-byte steps.
void StartResync(FrameAssembly& rx, const TelemetryFrame& frame) {
    rx.resyncing = true;
    rx.firstStepTaken = false;
    rx.failed = frame;
    rx.discardsLeft = 0;
}

} // namespace

void DrawLockedOnCounter(win::HDC hdc) {
    DrawCounter(hdc, kLockedOnPlace, dwLockedOn);
}
void DrawUnLockedCounter(win::HDC hdc) {
    DrawCounter(hdc, kUnLockedPlace, dwUnLocked);
}

void ResetFrameAssembly(win::HWND hwnd) {
    if (EVInfo* info = GetEVInfo(hwnd)) {
        info->rx = FrameAssembly{};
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
        if (n == 0) {
            return false;
        }
        rx.discardsLeft -= n;
        rx.consumed += static_cast<std::uint64_t>(n);
    }
    rx.resyncing = false;
    return true;
}

int CheckLockOn(win::HWND hwnd, const TelemetryFrame& frame) {
    EVInfo* info = GetEVInfo(hwnd);
    if (info == nullptr) {
        return 0;
    }
    win::HDC hdc = win::GetDC(hwnd);
    if (hdc == nullptr) {
        return 0;
    }
    if (IsHeaderAt(frame, 0)) {
        ++dwLockedOn;
        if (CountersShown()) {
            DrawLockedOnCounter(hdc);
        }
        OutPutDataManager(hwnd, frame);
        win::ReleaseDC(hwnd, hdc);
        return 1;
    }
    ++dwUnLocked;
    if (CountersShown()) {
        DrawUnLockedCounter(hdc);
    }
    StartResync(info->rx, frame);
    ContinueResync(hwnd);
    win::ReleaseDC(hwnd, hdc);
    return 0;
}
