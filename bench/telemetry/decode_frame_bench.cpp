// Decoding cost per frame over a varied set of frames: every charge mode,
// mode-0 frames among them, default and given scale factors, J1850 messages
// of every decoded kind and others.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "telemetry/decode_frame.h"
#include "telemetry/decoded_fields.h"

namespace {

// Times three steps over one set of 256 frames: decoding a frame, and turning a decoded record
// into JSON or into a CSV row. The generator's seed is fixed, so each benchmark builds identical
// frames and their results can be compared. The two formatting benchmarks decode the whole set
// before their timed loops, which then cycle through the records.
std::vector<TelemetryFrame> VariedFrames() {
    constexpr std::uint8_t modes[] = {0, 1, 2, 3, 4, 8, 32, 100, 128, 254, 255, 0};
    constexpr std::array<std::uint8_t, 2> messages[] = {{0x72, 0x20}, {0x72, 0x21}, {0x72, 0x22},
                                                        {0xF2, 0x23}, {0x72, 0x25}, {0x10, 0x20}};
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<TelemetryFrame> frames(256);
    for (std::size_t n = 0; n < frames.size(); ++n) {
        TelemetryFrame& f = frames[n];
        for (auto& b : f) {
            b = static_cast<std::uint8_t>(byte(random));
        }
        // Written after the random fill, which would otherwise overwrite these fixed bytes.
        f[0] = kHeader0;
        f[1] = kHeader1;
        f[2] = kHeader2;
        // The 6 messages repeat twice within the 12 modes, so a mode's position fixes its message:
        // n = 5 and n = 17 both give mode 8 with {0x10, 0x20}.
        f[kChargeModeOffset] = modes[n % std::size(modes)];
        f[kJ1850SourceAddressOffset] = messages[n % std::size(messages)][0];
        f[kJ1850MessageIdOffset] = messages[n % std::size(messages)][1];
        if (n % 4 == 0) { // the defaults
            for (std::size_t i = kVoltageDivisorOffset; i < kBatteryTypeOffset; ++i) {
                f[i] = 0;
            }
        }
        // 5 shares no factor with 12, so short names fall on every mode in turn.
        if (n % 5 == 0) {
            f[kProgramNameOffset + 3] = 0; // a short name
        }
    }
    return frames;
}

void BM_DecodeFrame(benchmark::State& state) {
    const auto frames = VariedFrames();
    // Reused across iterations, so constructing the record is not timed.
    DecodedTelemetry decoded;
    std::size_t n = 0;
    for (auto _ : state) {
        DecodeFrame(frames[n++ % frames.size()], decoded);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetItemsProcessed(state.iterations());
    // Rate plus invert gives elapsed seconds per iteration: 1,000,000 frames in 0.5 s yield 5e-7,
    // or 500 ns.
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DecodeFrame);

// The cost evtool pays per accepted frame to print it.
void BM_DecodedTelemetryJson(benchmark::State& state) {
    const auto frames = VariedFrames();
    std::vector<DecodedTelemetry> records(frames.size());
    // Decoded ahead of the timed loop, so only the formatting is measured.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        DecodeFrame(frames[i], records[i]);
    }
    std::size_t n = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string json = DecodedTelemetryJson(records[n++ % records.size()]);
        // Summed from the actual texts, as their lengths may differ between records.
        bytes += json.size();
        benchmark::DoNotOptimize(json.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_DecodedTelemetryJson);

void BM_DecodedTelemetryCsvRow(benchmark::State& state) {
    const auto frames = VariedFrames();
    std::vector<DecodedTelemetry> records(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        DecodeFrame(frames[i], records[i]);
    }
    std::size_t n = 0;
    std::string line;
    for (auto _ : state) {
        // Clearing normally keeps the capacity, so later rows can reuse the buffer.
        line.clear();
        DecodedTelemetryCsvRow(records[n++ % records.size()], line);
        benchmark::DoNotOptimize(line.data());
    }
}
BENCHMARK(BM_DecodedTelemetryCsvRow);

} // namespace
