/*
 * Collects output in one buffer and writes it to the descriptor when the room runs out or Flush is
 * called.
 */
#include "cli/output.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

constexpr std::size_t kBufferSize = 1 << 20;

} // namespace

Output::Output(int fd) : fd_(fd), buffer_(kBufferSize) {}

// The pointer holds until the next Reserve, which may move the buffer.
char* Output::Reserve(std::size_t n) {
    if (buffer_.size() - used_ < n) {
        Flush();
        if (buffer_.size() < n) {
            buffer_.resize(n);
        }
    }
    return buffer_.data() + used_;
}

void Output::Append(std::string_view text) {
    char* at = Reserve(text.size());
    std::memcpy(at, text.data(), text.size());
    Commit(at + text.size());
}

bool Output::Flush() {
    std::size_t done = 0;
    while (error_ == 0 && done < used_) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 bytes counts as EIO, or the loop would never end.
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Emptied after a failure too, so Reserve still finds room; the unwritten bytes are dropped.
    used_ = 0;
    return error_ == 0;
}

std::string Output::Reason() const {
    return std::strerror(error_);
}
