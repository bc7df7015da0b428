// The terminal of a full-screen command: its mode while the command runs (no
// echo, keys as they are typed, the alternate screen, no cursor) put back
// every way the command ends, and a thread that reads its keys and notices
// its size change.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <termios.h>
#include <thread>

struct TerminalKey {
    enum class Kind { Char, Up, Down, Left, Right, PageUp, PageDown, Home, End, Resize };
    Kind kind = Kind::Char;
    char c = 0;
};

// Takes the keys from the front of `pending` (bytes as the terminal sent
// them); an escape sequence cut short stays there for the next read, one the
// command does not know is dropped.
std::deque<TerminalKey> TakeKeys(std::string& pending);

class TerminalSession {
  public:
    // Takes over the terminal on standard input and output. `wake` runs on the
    // reader thread after each key or size change. Ctrl+C still raises SIGINT.
    explicit TerminalSession(std::function<void()> wake);
    // Stops the reader and puts the terminal back as it was.
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Whether standard input and output are both terminals.
    static bool Available();
    // Any thread. The keys and size changes since the last call.
    std::deque<TerminalKey> TakeEvents();
    // The terminal's size in cells (80 x 24 when it cannot say).
    static void Size(int& cols, int& rows);
    // Writes all of `bytes` to standard output; false when it cannot.
    static bool Write(const std::string& bytes);

  private:
    void Read();

    std::function<void()> wake_;
    termios saved_{};
    bool restore_ = false;
    int stopPipe_[2] = {-1, -1};
    std::mutex mutex_;
    std::deque<TerminalKey> events_;
    std::thread reader_;
};
