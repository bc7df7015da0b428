/*
 * Opens a log, or borrows an open one, and fetches its records in chunks for ForEach. The frame
 * count is fixed at construction from the file's length, and the first failure is kept in error_,
 * after which ForEach refuses to run.
 */
#include "log/log_frame_reader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file of 1000 bytes holds three whole records, one of them the header, so the answer is 2.
std::uint64_t FramesOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(2 * kLogRecordSize)) {
        return 0;
    }
    return static_cast<std::uint64_t>(st.st_size) / kLogRecordSize - 1;
}

} // namespace

LogFrameReader::LogFrameReader(const std::string& path) : owned_(true), path_(path) {
    struct stat st {};
    // A FIFO or a device would make the open wait, or read forever.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error_ = "cannot open '" + path + "': " +
                 (S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
        return;
    }
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = "cannot open '" + path + "': " + std::strerror(errno);
        return;
    }
    frames_ = FramesOf(fd_);
}

// owned_ stays false, so the destructor leaves the caller's descriptor open.
LogFrameReader::LogFrameReader(int fd, const std::string& path) : fd_(fd), path_(path) {
    if (fd_ < 0) {
        error_ = "cannot read '" + path + "': it is not open";
        return;
    }
    frames_ = FramesOf(fd_);
}

LogFrameReader::~LogFrameReader() {
    if (owned_ && fd_ >= 0) {
        ::close(fd_);
    }
}

bool LogFrameReader::ReadChunk(std::uint64_t record, std::size_t frames) {
    const std::size_t bytes = frames * kLogRecordSize;
    chunk_.resize(kLogReaderChunkFrames * kLogRecordSize);
    std::size_t done = 0;
    errno = 0;
    while (done < bytes) {
        // pread leaves the descriptor's own position alone, which matters when the caller is using
        // it too. It may return fewer bytes than asked, hence the loop.
        const ssize_t n = ::pread(fd_, chunk_.data() + done, bytes - done,
                                  static_cast<off_t>(record * kLogRecordSize + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // Names the record where reading stopped: starting at record 1 with 600 bytes done,
            // that is record 3.
            error_ = "cannot read record " + std::to_string(record + done / kLogRecordSize) +
                     " of '" + path_ + "': " +
                     (n < 0 ? std::strerror(errno) : "the file is shorter than it was");
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}
