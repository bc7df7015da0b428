/*
 * Decides by the first three bytes whether a whole frame is in step with the stream. A match is
 * counted and offered to OutPutDataManager; a miss is counted and handed to StartResync. The
 * result tells the receive handler whether to decode and show the frame. Counting does not depend
 * on drawing, which the flag or the raw data page can suppress.
 */
#include "serial/lock_on.h"

#include <charconv>

#include "log/output_data_manager.h"
#include "pages/page_dispatch.h"
#include "platform/gdi.h"
#include "serial/frame_reader.h"
#include "window_record/ev_info.h"

std::uint32_t dwLockedOn = 0;
std::uint32_t dwUnLocked = 0;
std::uint16_t fShowCounters = 1;

namespace {

struct CounterPlace {
    int labelX, labelY, countX, countY;
    const char* label;
};

// Both labels are padded to eleven characters, the length DrawCounter passes. The rows lie 15
// apart, the height of a field, so redrawing one leaves the other intact.
constexpr CounterPlace kLockedOnPlace{475, 410, 565, 410, "Locked-On: "};
constexpr CounterPlace kUnLockedPlace{475, 425, 565, 425, "UnLocked:  "};

// The count as "%u  ": unsigned decimal and two blanks.
void DrawCounter(win::HDC hdc, const CounterPlace& place, std::uint32_t count) {
    char text[16];
    // The largest count, 4294967295, has ten digits, so it fits with its two blanks. No terminator
    // is written; the length is passed instead.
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

} // namespace

void DrawLockedOnCounter(win::HDC hdc) {
    DrawCounter(hdc, kLockedOnPlace, dwLockedOn);
}
void DrawUnLockedCounter(win::HDC hdc) {
    DrawCounter(hdc, kUnLockedPlace, dwUnLocked);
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
    // This test passes only for a header at the very start; one further in is left for the
    // realignment to find.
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
    StartResync(hwnd, frame);
    win::ReleaseDC(hwnd, hdc);
    return 0;
}
