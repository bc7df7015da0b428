// What the simulated controller costs its driver thread: one frame made and
// encoded, and the line bytes with every fault on.
#include <benchmark/benchmark.h>

#include "sim/charge_controller.h"
#include "sim/simulated_line.h"

namespace {

void BM_ControllerFrame(benchmark::State& state) {
    sim::SimulatedChargeController controller(7, 4, true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(controller.NextFrame());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ControllerFrame);

void BM_LineFrameWithFaults(benchmark::State& state) {
    sim::SimulatorOptions options;
    options.faults = sim::kAllFaults;
    sim::SimulatedLine line(options);
    std::vector<std::uint8_t> bytes;
    for (auto _ : state) {
        bytes.clear();
        line.NextFrameBytes(bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LineFrameWithFaults);

} // namespace
