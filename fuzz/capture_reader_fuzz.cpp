// The capture reader behind replay: and replay-fast:. The first byte picks
// how much room the input queue offers at each poll and how much the reader
// is asked for; the rest is the capture, written to a scratch file.
//
// Holds: the fast replay delivers exactly the file's bytes, in order, never
// more than the room it is offered, holds back while the queue holds 256
// bytes or more, and ends once, after the last byte; the reader read in
// chunks of any size gives the file's bytes and then nothing.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/replay_byte_source.h"

const char* const fuzzsupport::kTarget = "capture reader";

namespace {

using fuzzsupport::Check;
using fuzzsupport::Fail;

// A queue of 8192 bytes that the program drains by `take` bytes a poll.
class QueueSink : public win::CommSink {
  public:
    void Deliver(const std::uint8_t* bytes, std::size_t n) override {
        Check(!ended, "bytes after the end");
        Check(n <= Room(), "more bytes than the queue has room for");
        got.insert(got.end(), bytes, bytes + n);
        queued += n;
    }
    std::size_t Room() const override { return kSize - queued; }
    void InputEnded() override {
        Check(!ended, "the end told twice");
        ended = true;
    }
    static constexpr std::size_t kSize = 8192;
    std::vector<std::uint8_t> got;
    std::size_t queued = 0;
    bool ended = false;
};

const std::string& ScratchFile() {
    static const std::string path = std::filesystem::temp_directory_path().string() +
                                    "/capture_reader_fuzz_" + std::to_string(::getpid()) + ".bin";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const unsigned shape = data[0];
    const std::vector<std::uint8_t> capture(data + 1, data + size);
    {
        std::ofstream out(ScratchFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(capture.data()),
                  static_cast<std::streamsize>(capture.size()));
    }

    // The program takes 1 to 16 frames' worth of bytes at each poll.
    const std::size_t take = (1 + (shape & 0x0F)) * 256 - (shape >> 4);
    win::FastReplaySource fast(ScratchFile());
    QueueSink sink;
    Check(fast.Open(sink), "a regular file that does not open");
    for (std::size_t polls = 0; !sink.ended; ++polls) {
        Check(polls < 4 * capture.size() + 16, "a replay that never ends");
        const std::size_t before = sink.queued;
        const bool delivered = fast.Poll();
        Check(delivered == (sink.queued > before), "a poll that misreports what it delivered");
        if (before >= 256) {
            Check(sink.queued == before, "a delivery into a queue that holds 256 bytes");
        }
        sink.queued -= std::min(sink.queued, take);
    }
    Check(fast.Exhausted(), "an end before the replay was exhausted");
    Check(sink.got == capture, "the replay delivered other bytes than the file's");
    Check(!fast.Poll(), "a delivery after the end");
    fast.Close();

    win::CaptureReader reader;
    std::string error;
    Check(reader.Open(ScratchFile(), error) && error.empty(), "the reader refused a regular file");
    std::vector<std::uint8_t> read;
    const std::size_t chunk = 1 + shape * 7;
    std::vector<std::uint8_t> buffer(chunk);
    while (!reader.AtEnd()) {
        const std::size_t n = reader.Read(buffer.data(), chunk);
        Check(n <= chunk, "a read beyond its chunk");
        Check(n == chunk || reader.AtEnd(), "a short read before the end");
        read.insert(read.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        Check(read.size() <= capture.size(), "a reader that reads past the file");
    }
    Check(read == capture && reader.Failed() == 0, "the reader gave other bytes than the file's");
    Check(reader.Read(buffer.data(), chunk) == 0, "bytes after the end");
    return 0;
}
