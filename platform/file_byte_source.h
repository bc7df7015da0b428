// A byte source that streams an open file or pipe (standard input too) in
// chunks as the input queue makes room, so that memory stays flat whatever
// the input's size.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/byte_source.h"

namespace win {

class FileByteSource : public ByteSource {
  public:
    // Reads `fd`, which it closes when done with unless `owned` is false.
    FileByteSource(int fd, bool owned);
    ~FileByteSource() override;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    bool Open(CommSink& sink) override;
    void Close() override;
    // Reads the next chunk when the last one is delivered and delivers what
    // the queue has room for. Never blocks: a pipe with nothing yet is waited
    // on for a few milliseconds at most, and only while no message waits.
    bool Poll() override;
    bool DeliversOnPoll() const override { return true; }
    bool Exhausted() const override { return ended_ && begin_ == end_; }

    // The errno of a read that failed (the input then ends there), else 0.
    int ReadError() const { return error_; }

  private:
    int fd_;
    bool owned_;
    bool regular_ = false; // a file always has its next bytes ready
    std::vector<std::uint8_t> chunk_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
    bool endAnnounced_ = false;
    int error_ = 0;
    CommSink* sink_ = nullptr;
};

} // namespace win
