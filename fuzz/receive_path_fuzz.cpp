// The receive path over any byte stream, on any page: it must neither fault
// nor let the way the bytes arrive change what is accepted. The first input
// byte picks the page on show (its value modulo the eight pages) and seeds
// the chunk sizes of the later runs; the rest is the stream.
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "pages/page_dispatch.h"
#include "tests/serial/replay_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const auto pages = PageTable();
    const int page = pages[data[0] % pages.size()].id;
    const std::vector<std::uint8_t> stream(data + 1, data + size);
    const RunResult whole = RunReplay(stream, {}, page);
    std::mt19937 rng(data[0]);
    std::uniform_int_distribution<std::size_t> chunk(0, 600);
    const RunResult chunked = RunReplay(
        stream, [&] { return chunk(rng); }, page);
    // A line slower than the reader: the handler often finds less than a frame.
    int poll = 0;
    const RunResult slow = RunReplay(
        stream, [&] { return ++poll % 8 == 0 ? chunk(rng) : 0; }, page);
    if (nCurrentPage != page) {
        std::abort();
    }
    for (const Accepted& a : whole.frames) {
        if (a.frame[0] != kHeader0 || a.frame[1] != kHeader1 || a.frame[2] != kHeader2 ||
            a.offset + kFrameSize > stream.size()) {
            std::abort();
        }
    }
    if (!(whole == chunked) || !(whole == slow) || whole.lockedOn != whole.frames.size()) {
        std::abort();
    }
    return 0;
}
