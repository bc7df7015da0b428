// What a command prints, through one reusable buffer straight to a file
// descriptor: records are formatted in place and written a megabyte at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class Output {
  public:
    // Writes to `fd`, which stays open.
    explicit Output(int fd);
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Room for `n` bytes at the returned pointer (writing out what is held
    // first when there is not); Commit says where the new bytes end.
    char* Reserve(std::size_t n);
    void Commit(char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }
    void Append(std::string_view text);

    // Writes out what is held. After a failed write nothing more is written
    // and Failed() stays true; Reason() gives the system's reason.
    bool Flush();
    bool Failed() const { return error_ != 0; }
    std::string Reason() const;

  private:
    int fd_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    int error_ = 0;
};
