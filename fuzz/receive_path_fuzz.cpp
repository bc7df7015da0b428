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

namespace {

// RunReplay with the page chosen before the first byte arrives, so that the
// page's value updater draws every accepted frame.
RunResult RunOnPage(const std::vector<std::uint8_t>& stream, int page,
                    win::MemoryByteSource::ChunkSizer sizer = {}) {
    ReceiveSession session(stream, std::move(sizer));
    SelectPage(session.Window(), page);
    RunResult result;
    result.connected = session.Connect();
    accepted.clear();
    acceptedFrameTap = CollectAccepted;
    session.Run();
    result.frames = accepted;
    result.lockedOn = dwLockedOn;
    result.unLocked = dwUnLocked;
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const auto pages = PageTable();
    const int page = pages[data[0] % pages.size()].id;
    const std::vector<std::uint8_t> stream(data + 1, data + size);
    const RunResult whole = RunOnPage(stream, page);
    std::mt19937 rng(data[0]);
    std::uniform_int_distribution<std::size_t> chunk(0, 600);
    const RunResult chunked = RunOnPage(stream, page, [&] { return chunk(rng); });
    // A line slower than the reader: the handler often finds less than a frame.
    int poll = 0;
    const RunResult slow =
        RunOnPage(stream, page, [&] { return ++poll % 8 == 0 ? chunk(rng) : 0; });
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
