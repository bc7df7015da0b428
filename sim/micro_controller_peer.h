#pragma once

#include "sim/micro_controller.h"

#include <mutex>
#include <string>
#include <thread>

namespace sim {

// The micro-controller at the far end of a real byte stream, such as the master side of a
// pseudo-terminal whose slave load opens as its serial device. A thread reads what arrives and
// writes the answers back, `slowMs` late; pacing is left to the line.
class MicroControllerPeer {
  public:
    // `fd` is the far end (not owned). When `lineFd` is a terminal (the near end), the line
    // settings on it are checked with every byte: 7680 bit/s, 8N1, raw in both directions.
    MicroControllerPeer(int fd, int lineFd, const MicroControllerSetup& setup = {});
    ~MicroControllerPeer();
    MicroControllerPeer(const MicroControllerPeer&) = delete;
    MicroControllerPeer& operator=(const MicroControllerPeer&) = delete;

    // Ends the thread; what it saw stays readable.
    void Stop();

    // A copy of the target as it is now.
    MicroController Target() const;

  private:
    void Run();

    int fd_;
    int lineFd_;
    int wake_[2] = {-1, -1};
    mutable std::mutex mutex_;
    MicroController target_;
    std::thread thread_;
};

// Empty when the terminal `fd` is set as load sets its line (7680 bit/s, 8 data bits, no parity,
// one stop bit, no input or output processing, modem lines kept on close); otherwise what
// differs.
std::string CheckLoadLineSettings(int fd);

} // namespace sim
