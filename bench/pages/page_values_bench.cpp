// One value update per page: building the page's draw list from a decoded
// frame (header values included, all values formatted), and the whole value
// updater drawing onto the window's surface.
#include <benchmark/benchmark.h>

#include "cli/receive_session.h"
#include "pages/draw_list.h"
#include "pages/page_dispatch.h"
#include "platform/window.h"
#include "window_record/ev_info.h"
#include "telemetry/decode_frame.h"

namespace {

// A frame in which every page has something to show: charging in mode 1,
// amp-hour tracking on, a vehicle J1850 message, flags and ports set.
TelemetryFrame BusyFrame() {
    TelemetryFrame f{};
    for (std::size_t i = 0; i < f.size(); ++i) {
        f[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    f[0] = kHeader0;
    f[1] = kHeader1;
    f[2] = kHeader2;
    f[88] = 1;     // charge mode
    f[77] = 0x21;  // mode rows 1, 2
    f[78] = 0x43;  // mode rows 3, 4
    f[85] = 3;     // mode 3 levels remaining
    f[123] = 0x72; // J1850 source: the vehicle
    f[124] = 0x21; // charging status message
    f[191] = 0x01; // amp-hour tracking, modes 1 and 2
    f[193] = 0x81; // amp-hour tracking, modes 1 to 3
    return f;
}

void BM_DrawPageValues(benchmark::State& state) {
    const int page = static_cast<int>(state.range(0));
    const TelemetryFrame frame = BusyFrame();
    DecodedTelemetry d;
    DecodeFrame(frame, d);
    DrawList list;
    for (auto _ : state) {
        list.Clear();
        DrawPageValues(list, page, d, frame);
        benchmark::DoNotOptimize(list.Ops().data());
    }
    state.counters["ops"] = static_cast<double>(list.Ops().size());
}

void BM_UpdatePageValues(benchmark::State& state) {
    const int page = static_cast<int>(state.range(0));
    ReceiveSession session({});
    win::HWND hwnd = session.Window();
    GetEVInfo(hwnd)->fConnected = 1;
    const TelemetryFrame frame = BusyFrame();
    DecodeFrame(frame);
    for (auto _ : state) {
        benchmark::DoNotOptimize(UpdatePageValues(hwnd, page, frame, 256));
        hwnd->surface.ClearOps();
    }
}

void Pages(benchmark::internal::Benchmark* b) {
    for (int page : {IDM_OVERALL_PAGE, IDM_BATTERY_PAGE, IDM_MISC_PAGE, IDM_J1850_PAGE,
                     IDM_FLAGS_PAGE, IDM_PORT_STATUS_PAGE, IDM_RAW_DATA_PAGE}) {
        b->Arg(page);
    }
}

} // namespace

BENCHMARK(BM_DrawPageValues)->Apply(Pages);
BENCHMARK(BM_UpdatePageValues)->Apply(Pages);
