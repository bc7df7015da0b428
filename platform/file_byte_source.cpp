#include "platform/file_byte_source.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/messages.h"
#include "platform/window.h"

namespace win {

namespace {

constexpr std::size_t kChunkSize = 1 << 16;
constexpr int kIdleWaitMs = 5;

} // namespace

FileByteSource::FileByteSource(int fd, bool owned) : fd_(fd), owned_(owned), chunk_(kChunkSize) {
    struct stat st {};
    regular_ = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

FileByteSource::~FileByteSource() {
    if (owned_ && fd_ >= 0) {
        ::close(fd_);
    }
}

bool FileByteSource::Open(CommSink& sink) {
    sink_ = &sink;
    return fd_ >= 0;
}

void FileByteSource::Close() {
    sink_ = nullptr;
}

bool FileByteSource::Poll() {
    if (sink_ == nullptr || Exhausted()) {
        return false;
    }
    if (begin_ == end_) {
        // Polls come from every look at the queue, so a pipe with nothing yet
        // is waited on briefly and only while no program message waits: the
        // program neither stalls nor spins.
        const bool busy = !regular_ && (QueuedMessageCount() > 0 || FindWindowToPaint() != nullptr);
        pollfd ready{fd_, POLLIN, 0};
        if (!regular_ && ::poll(&ready, 1, busy ? 0 : kIdleWaitMs) == 0) {
            return false;
        }
        begin_ = end_ = 0;
        ssize_t n = 0;
        do {
            n = ::read(fd_, chunk_.data(), chunk_.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            error_ = errno;
        }
        if (n <= 0) {
            ended_ = true;
        } else {
            end_ = static_cast<std::size_t>(n);
        }
    }
    const std::size_t n = std::min(end_ - begin_, sink_->Room());
    if (n > 0) {
        const std::size_t at = begin_;
        begin_ += n;
        sink_->Deliver(chunk_.data() + at, n);
    }
    // The end may post the last notification: that counts as news.
    if (Exhausted() && !endAnnounced_) {
        endAnnounced_ = true;
        sink_->InputEnded();
        return true;
    }
    return n > 0;
}

} // namespace win
