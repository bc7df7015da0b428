// A full download (256-byte loader, 2048-byte user file without 0xFF) against the simulated
// micro-controller. Paced at 7680 bit/s, each byte waits for its answer, so the download should
// take the wire time of every byte sent plus every byte read back, 10 bits each. Over a pty, the
// line has no pace and the figure is the per-byte cost of the serial-device path.
#include "sim/micro_controller_peer.h"
#include "tests/tools/tool_test_support.h"
#include "tools/load/load1.h"
#include "tools/uart_access/serial_device_uart.h"
#include "tools/uart_access/simulated_uart.h"

#include <benchmark/benchmark.h>
#include <chrono>

namespace {

constexpr double kBitsPerByte = 10;
constexpr double kBitRate = 7680;

struct Download {
    Download() {
        dir.Write("romload.bin", tooltest::Counting(256, 0x00));
        dir.Write("user.bin", tooltest::Counting(2048, 0x30));
    }
    ~Download() { std::fclose(console); }

    int Run(uart::Uart& port) {
        load::LoadEnv env;
        env.uart = &port;
        env.out = console;
        env.err = console;
        env.dir = dir.path();
        return load::RunLoad(args, env);
    }

    tooltest::TempDir dir;
    std::FILE* console = std::fopen("/dev/null", "w");
    std::string text[3] = {"load", "-fuser.bin", "-ccom1"};
    char* args[3] = {text[0].data(), text[1].data(), text[2].data()};
};

void BM_PacedDownloadVsWireTime(benchmark::State& state) {
    Download download;
    double downloadSeconds = 0;
    double wireSeconds = 0;
    for (auto _ : state) {
        uart::SimulatedUart port({.paced = true});
        const auto start = std::chrono::steady_clock::now();
        const int status = download.Run(port);
        downloadSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const int bytes = port.model().bytesSent() + port.model().answersRead();
        wireSeconds += bytes * kBitsPerByte / kBitRate;
        if (status != 0 || port.model().bytesSent() != 2305 || port.model().answersRead() != 2304 ||
            !port.model().protocolErrors().empty()) {
            state.SkipWithError("download did not complete as expected");
            return;
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["download_s"] = downloadSeconds / n;
    state.counters["wire_s"] = wireSeconds / n;
    state.counters["download_per_wire"] = downloadSeconds / wireSeconds;
}
BENCHMARK(BM_PacedDownloadVsWireTime)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

void BM_PtyDownload(benchmark::State& state) {
    Download download;
    tooltest::PtyPair line;
    std::int64_t answered = 0;
    for (auto _ : state) {
        sim::MicroControllerPeer peer(line.master, -1);
        uart::SerialDeviceUart port(line.slaveName);
        const int status = download.Run(port);
        peer.Stop();
        if (status != 0) {
            state.SkipWithError("download over the pty failed");
            return;
        }
        answered += 256 + 2048;
    }
    state.counters["answered_bytes_per_s"] =
        benchmark::Counter(static_cast<double>(answered), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PtyDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
