// Raw serial bytes over TCP, as serial-to-network servers (ser2net, serial
// device servers) serve a line, read with plain sockets on a thread of its
// own: poll, read into a buffer of its own, deliver into the comm driver.
// A line that trickles in segments is gathered for a short while after each
// read, so that the thread wakes a few times a second rather than for every
// segment.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/byte_source.h"

namespace win {

class TcpSocketSource : public ByteSource {
  public:
    // How long Open waits for the server to accept.
    static constexpr int kConnectTimeoutMs = 5000;
    // After a read, how long the bytes that follow are left to gather in the
    // socket. Well under the comm driver's quiet line (250 ms), so a steady
    // line never looks quiet, and short enough that a frame waits barely.
    static constexpr std::chrono::milliseconds kGather{60};

    TcpSocketSource(std::string host, std::uint16_t port);
    TcpSocketSource(const TcpSocketSource&) = delete;
    TcpSocketSource& operator=(const TcpSocketSource&) = delete;
    ~TcpSocketSource() override;

    // Connects, waiting up to kConnectTimeoutMs; false when refused, timed
    // out, or the host is unknown.
    bool Open(CommSink& sink) override;
    // Refused, timed out or an unknown host, each said its own way.
    std::string OpenFailure() const override { return openFailure_; }
    // Stops the reader and lets go of the connection; the sink is called no
    // more. Safe to call twice.
    void Close() override;
    // True once the server closed or reset the connection.
    bool Exhausted() const override { return ended_; }
    // The server owns the line's settings; nothing to apply here.
    bool Configure(const DCB&) override { return true; }
    // No modem lines over a raw connection.
    bool Escape(int) override { return false; }

    const std::string& Host() const { return host_; }
    std::uint16_t Port() const { return port_; }

  private:
    // Reader thread: reads and delivers until Close or the end of the line.
    void Read(CommSink& sink);
    // Reader thread: waits up to `wait` (or for good when negative) for the
    // socket to be readable; false when Close asked the thread to stop.
    bool WaitReadable(std::chrono::milliseconds wait, bool socketToo);

    std::string host_;
    std::uint16_t port_;
    std::string openFailure_;
    int fd_ = -1;
    int stopFd_ = -1; // an eventfd Close writes to
    std::thread reader_;
    // Set once the loss has been told: until then the program must not take
    // the line for merely quiet.
    std::atomic<bool> ended_{false};
};

} // namespace win
