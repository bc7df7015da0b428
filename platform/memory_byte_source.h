// A byte source that replays bytes held in memory, one chunk per poll, for
// captured streams and tests.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/byte_source.h"

namespace win {

class MemoryByteSource : public ByteSource {
  public:
    // Gives the size of the next chunk to deliver (0 delivers nothing this poll).
    using ChunkSizer = std::function<std::size_t()>;

    // By default everything that fits into the input queue arrives at each poll,
    // as a flow-controlled line would deliver it. With respectRoom false the
    // source ignores the queue's room and the driver drops what does not fit.
    explicit MemoryByteSource(std::vector<std::uint8_t> bytes, ChunkSizer sizer = {},
                              bool respectRoom = true);

    bool Open(CommSink& sink) override;
    void Close() override;
    bool Poll() override;
    bool DeliversOnPoll() const override { return true; }
    bool Exhausted() const override { return position_ >= bytes_.size(); }

  private:
    std::vector<std::uint8_t> bytes_;
    ChunkSizer sizer_;
    bool respectRoom_;
    std::size_t position_ = 0;
    CommSink* sink_ = nullptr;
};

} // namespace win
