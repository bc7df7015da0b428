/*
 * Replays a byte vector into a CommSink, at most one chunk for each Poll, between Open, which
 * stores the sink, and Close, which forgets it. The read position outlives both, so reopening
 * carries on where delivery stopped.
 */
#include "platform/memory_byte_source.h"

#include <algorithm>
#include <limits>

namespace win {

MemoryByteSource::MemoryByteSource(std::vector<std::uint8_t> bytes, ChunkSizer sizer,
                                   bool respectRoom)
    : bytes_(std::move(bytes)), sizer_(std::move(sizer)), respectRoom_(respectRoom) {}

bool MemoryByteSource::Open(CommSink& sink) {
    sink_ = &sink;
    return true;
}

void MemoryByteSource::Close() {
    sink_ = nullptr;
}

bool MemoryByteSource::Poll() {
    if (sink_ == nullptr || Exhausted()) {
        return false;
    }
    std::size_t n = sizer_ ? sizer_() : std::numeric_limits<std::size_t>::max();
    // With 10 bytes, position 8 and no sizer, n becomes 2.
    n = std::min(n, bytes_.size() - position_);
    if (respectRoom_) {
        n = std::min(n, sink_->Room());
    }
    if (n == 0) {
        return false;
    }
    const std::size_t at = position_;
    // Moved on before Deliver, so a Poll made from within it would not repeat this chunk.
    position_ += n;
    sink_->Deliver(bytes_.data() + at, n);
    if (Exhausted() && sink_ != nullptr) {
        sink_->InputEnded();
    }
    return true;
}

} // namespace win
