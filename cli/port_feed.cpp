/*
 * Carries messages over a byte stream as a fixed header, whose length covers the rest, and a body.
 * WriteFeed sends the pieces in one call where it can, and FeedReader puts them together again
 * however the stream cuts them up.
 */
#include "cli/port_feed.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool WriteFeed(int fd, FeedKind kind, const void* head, std::size_t headSize, const char* text,
               std::size_t textSize) {
    const FeedHeader header{kind, static_cast<std::uint32_t>(headSize + textSize)};
    iovec parts[3] = {{const_cast<FeedHeader*>(&header), sizeof header},
                      {const_cast<void*>(head), headSize},
                      {const_cast<char*>(text), textSize}};
    int first = 0;
    while (first < 3) {
        const ssize_t n = ::writev(fd, parts + first, 3 - first);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        std::size_t left = static_cast<std::size_t>(n);
        // If 20 bytes go out of an 8-byte header and a 40-byte head, the header is done and the
        // head goes on from byte 12 with 28 left. Empty parts are passed over here, so a null text
        // of size 0 works.
        while (first < 3 && left >= parts[first].iov_len) {
            left -= parts[first].iov_len;
            ++first;
        }
        if (first < 3) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
            parts[first].iov_len -= left;
        }
    }
    return true;
}

void FeedReader::Append(const char* bytes, std::size_t count) {
    if (at_ > 0 && at_ == pending_.size()) {
        pending_.clear();
        at_ = 0;
    }
    pending_.insert(pending_.end(), bytes, bytes + count);
}

// An incomplete message leaves at_ where it is, so the next call tries again from the same header.
std::optional<FeedReader::Message> FeedReader::Next() {
    if (pending_.size() - at_ < sizeof(FeedHeader)) {
        return std::nullopt;
    }
    FeedHeader header;
    // Copied out because a message can start at an address not aligned for FeedHeader.
    std::memcpy(&header, pending_.data() + at_, sizeof header);
    if (pending_.size() - at_ - sizeof header < header.length) {
        return std::nullopt;
    }
    const char* body = pending_.data() + at_ + sizeof header;
    Message m{header.kind, std::vector<char>(body, body + header.length)};
    at_ += sizeof header + header.length;
    // Read bytes are dropped only past 64 KiB, which saves moving the rest down after each
    // message.
    if (at_ > 65536) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at_));
        at_ = 0;
    }
    return m;
}
