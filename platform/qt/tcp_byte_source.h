// Raw serial bytes over TCP, as serial-to-network servers (ser2net, serial
// device servers) serve a line, read with Qt Network on a driver thread of
// its own that delivers into the comm driver as bytes arrive.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/byte_source.h"
#include "platform/qt/driver_thread.h"

class QTcpSocket;

namespace win {

class TcpByteSource : public ByteSource {
  public:
    // How long Open waits for the server to accept.
    static constexpr int kConnectTimeoutMs = 5000;

    TcpByteSource(std::string host, std::uint16_t port);
    ~TcpByteSource() override;

    // Connects, waiting up to kConnectTimeoutMs; false when refused, timed out,
    // the host is unknown, or the process has no QCoreApplication.
    bool Open(CommSink& sink) override;
    void Close() override;
    // True once the server closed or reset the connection; set on the driver thread.
    bool Exhausted() const override { return ended_; }
    // The server owns the line's settings; nothing to apply here.
    bool Configure(const DCB&) override { return true; }
    // No modem lines over a raw connection.
    bool Escape(int) override { return false; }

    // Refused, timed out or an unknown host, each said its own way.
    std::string OpenError() const override { return openError_; }

    const std::string& Host() const { return host_; }
    std::uint16_t Port() const { return port_; }

  private:
    // Driver thread.
    void TakeBytes();
    void EndLine();

    std::string host_;
    std::uint16_t port_;
    DriverThread thread_;
    QTcpSocket* socket_ = nullptr; // lives on the driver thread
    CommSink* sink_ = nullptr;
    std::atomic<bool> lost_{false};
    // Set once the loss has been told: until then the program must not take
    // the line for merely quiet.
    std::atomic<bool> ended_{false};
    std::string openError_;
};

} // namespace win
