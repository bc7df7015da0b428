// Throughput of the receive path (comm driver, receive handler, lock-on,
// decoding) over a clean stream and over one with 1 % damaged frames, beside a
// plain memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "cli/receive_session.h"
#include "pages/page_dispatch.h"
#include "serial/lock_on.h"
#include "tests/serial/stream_fixtures.h"

namespace {

constexpr unsigned kFrames = 16384; // 4 MiB

Bytes MakeStream(double damageRate) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> p(0.0, 1.0);
    Bytes s;
    s.reserve(kFrames * 256);
    for (unsigned n = 0; n < kFrames; ++n) {
        Append(s, p(rng) < damageRate ? DamagedFrame(n) : NumberedFrame(n));
    }
    return s;
}

void ReceivePath(benchmark::State& state, double damageRate, bool showCounters = true) {
    const Bytes stream = MakeStream(damageRate);
    for (auto _ : state) {
        ReceiveSession session(stream);
        session.Connect();
        fShowCounters = showCounters ? 1 : 0;
        // The page that draws no values, so that page formatting is not measured here.
        nCurrentPage = IDM_LOG_STATS_PAGE;
        session.Run();
        benchmark::DoNotOptimize(dwLockedOn);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(stream.size()));
}

void BM_LockOnClean(benchmark::State& state) {
    ReceivePath(state, 0.0);
}
void BM_LockOnDamaged1Pct(benchmark::State& state) {
    ReceivePath(state, 0.01);
}
// The same without drawing the counters: the cost of reading, checking and decoding alone.
void BM_LockOnCleanCountersOff(benchmark::State& state) {
    ReceivePath(state, 0.0, false);
}

void BM_MemcpySameStream(benchmark::State& state) {
    const Bytes stream = MakeStream(0.0);
    Bytes copy(stream.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), stream.data(), stream.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(stream.size()));
}

} // namespace

BENCHMARK(BM_LockOnClean)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LockOnDamaged1Pct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LockOnCleanCountersOff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpySameStream)->Unit(benchmark::kMillisecond);
