// Raw serial bytes over TCP, as serial-to-network servers (ser2net, serial
// device servers) serve a line, read with Qt Network on a driver thread of
// its own that delivers into the comm driver as bytes arrive.
#pragma once

#include <cstdint>
#include <string>

#include "qt_sources/driver_source.h"

namespace win {

class TcpByteSource : public DriverSource {
  public:
    // How long Open waits for the server to accept.
    static constexpr int kConnectTimeoutMs = 5000;

    TcpByteSource(std::string host, std::uint16_t port);
    ~TcpByteSource() override;

    // Connects, waiting up to kConnectTimeoutMs; false when refused, timed out,
    // the host is unknown, or the process has no QCoreApplication.
    bool Open(CommSink& sink) override;
    // Refused, timed out or an unknown host, each said its own way.
    std::string OpenFailure() const override { return openFailure_; }
    // The server owns the line's settings; nothing to apply here.
    bool Configure(const DCB&) override { return true; }
    // No modem lines over a raw connection.
    bool Escape(int) override { return false; }

    const std::string& Host() const { return host_; }
    std::uint16_t Port() const { return port_; }

  private:
    // A server that closed or reset the connection is gone: no goodbye owed.
    void DropLine(QIODevice& device) override;

    std::string host_;
    std::uint16_t port_;
    std::string openFailure_;
};

} // namespace win
