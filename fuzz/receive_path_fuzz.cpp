// The receive path over any byte stream: it must neither fault nor let the
// way the bytes arrive change what is accepted. The first input byte seeds
// the chunk sizes of the later runs.
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "cli/receive_session.h"
#include "serial/lock_on.h"
#include "serial/receive_handler.h"

namespace {

struct Accepted {
    std::uint64_t offset;
    TelemetryFrame frame;
    bool operator==(const Accepted&) const = default;
};

std::vector<Accepted> accepted;

void Collect(win::HWND, const TelemetryFrame& frame, std::uint64_t offset) {
    accepted.push_back({offset, frame});
}

struct Result {
    std::vector<Accepted> frames;
    std::uint32_t lockedOn;
    std::uint32_t unLocked;
    bool operator==(const Result&) const = default;
};

Result Run(const std::vector<std::uint8_t>& stream, win::MemoryByteSource::ChunkSizer sizer) {
    ReceiveSession session(stream, std::move(sizer));
    session.Connect();
    accepted.clear();
    acceptedFrameTap = Collect;
    session.Run();
    return {accepted, dwLockedOn, dwUnLocked};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::vector<std::uint8_t> stream(data + 1, data + size);
    const Result whole = Run(stream, {});
    std::mt19937 rng(data[0]);
    std::uniform_int_distribution<std::size_t> chunk(0, 600);
    const Result chunked = Run(stream, [&] { return chunk(rng); });
    // A line slower than the reader: the handler often finds less than a frame.
    int poll = 0;
    const Result slow = Run(stream, [&] { return ++poll % 8 == 0 ? chunk(rng) : 0; });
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
