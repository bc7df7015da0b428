// The value painters of every page over any frames, and over any bytes of the
// decoded record itself: no fault and no undefined behaviour.
//
// Input: one mode byte, then
//   mode even: up to 16 frames of 256 bytes, decoded in turn (the record keeps
//              what earlier frames set), every page drawn after each. Every
//              text stays in its field (fuzz/field_check.h): this is every
//              record the program can hold, as only DecodeFrame writes it.
//   mode odd:  the bytes of a DecodedTelemetry, then one frame for Raw Data.
//              Such a record holds values no frame gives (a voltage of 1e300,
//              -32768 degrees), which no layout has room for; the texts must
//              only stay within the formatter's 255 characters.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cli/receive_session.h"
#include "fuzz/field_check.h"
#include "pages/draw_list.h"
#include "pages/page_dispatch.h"
#include "platform/window.h"
#include "telemetry/decode_frame.h"
#include "telemetry/decoded_telemetry.h"
#include "window_record/ev_info.h"

namespace {

constexpr std::size_t kMaxFrames = 16;

// The value updaters themselves, on a connected window of their own: they
// draw onto its surface through the platform layer.
win::HWND UpdaterWindow() {
    static ReceiveSession session({});
    GetEVInfo(session.Window())->fConnected = 1;
    return session.Window();
}

void DrawEveryPage(const DecodedTelemetry& d, const TelemetryFrame& frame, bool checkFields) {
    static DrawList labels;
    static DrawList values;
    for (const PageEntry& page : PageTable()) {
        labels.Clear();
        values.Clear();
        PaintPageLabels(labels, page.id);
        DrawPageValues(values, page.id, d, frame);
        if (checkFields) {
            fuzzcheck::CheckFields(page.id, labels, values);
        }
        for (const DrawList::Op& op : values.Ops()) {
            if (!op.isLine && values.TextOf(op).size() > 255) {
                std::abort();
            }
        }
    }
}

void RunUpdaters(const TelemetryFrame& frame) {
    const win::HWND hwnd = UpdaterWindow();
    for (const PageEntry& page : PageTable()) {
        const int ran = UpdatePageValues(hwnd, page.id, frame, static_cast<int>(frame.size()));
        if (ran != (page.updateValues != nullptr ? 1 : 0)) {
            std::abort();
        }
    }
    // The surface keeps what was drawn; forgetting it keeps each run alike.
    hwnd->surface.ClearOps();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool rawRecord = (data[0] & 1) != 0;
    ++data;
    --size;
    TelemetryFrame frame{};
    if (rawRecord) {
        DecodedTelemetry d;
        const std::size_t recordBytes = std::min(size, sizeof d);
        std::memcpy(static_cast<void*>(&d), data, recordBytes);
        std::memcpy(frame.data(), data + recordBytes, std::min(frame.size(), size - recordBytes));
        DrawEveryPage(d, frame, false);
        decodedTelemetry = d;
        RunUpdaters(frame);
        return 0;
    }
    decodedTelemetry = DecodedTelemetry{};
    for (std::size_t at = 0, n = 0; at < size && n < kMaxFrames; at += kFrameSize, ++n) {
        frame.fill(0);
        std::memcpy(frame.data(), data + at, std::min(kFrameSize, size - at));
        DecodeFrame(frame);
        DrawEveryPage(decodedTelemetry, frame, true);
    }
    RunUpdaters(frame);
    return 0;
}
