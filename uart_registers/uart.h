#pragma once

#include <cstdint>
#include <string>

// Port input and output on one 8250-compatible UART, the way load, linea and lineb drive it:
// `comaddrs` selects the port (0x3F0 for com1, 0x2F0 for com2) and the registers sit at
// `comaddrs` + 8 to `comaddrs` + 13.
namespace uart {

inline constexpr std::uint16_t kCom1 = 0x3F0;
inline constexpr std::uint16_t kCom2 = 0x2F0;

// Register offsets from `comaddrs`.
inline constexpr std::uint16_t kData = 8; // receive buffer / transmit holding; divisor low
inline constexpr std::uint16_t kInterruptEnable = 9; // divisor high while the latch is open
inline constexpr std::uint16_t kFifoControl = 10;
inline constexpr std::uint16_t kLineControl = 11;
inline constexpr std::uint16_t kModemControl = 12;
inline constexpr std::uint16_t kLineStatus = 13;

// Line status bits.
inline constexpr std::uint8_t kDataReady = 0x01;
inline constexpr std::uint8_t kOverrun = 0x02;
inline constexpr std::uint8_t kTransmitHoldingEmpty = 0x20;
inline constexpr std::uint8_t kTransmitterEmpty = 0x40;

// Line control and modem control bits.
inline constexpr std::uint8_t kDivisorLatch = 0x80;
inline constexpr std::uint8_t kDtr = 0x01;
inline constexpr std::uint8_t kRts = 0x02;

// The PC's UART clock divided by 16: the bit rate for a divisor of 1.
inline constexpr unsigned kBaseBitRate = 115200;

class Uart {
  public:
    virtual ~Uart() = default;

    // Attaches to the UART whose registers are at comaddrs + 8. Returns false, with `error` set to
    // a sentence for the operator, when that UART cannot be reached; inp and outp must not be used
    // then.
    virtual bool Open(std::uint16_t comaddrs, std::string& error) = 0;

    // Whether writes to the modem control register reach real RTS and DTR lines.
    virtual bool HasModemLines() const = 0;

    // What the registers lead to, for messages ("/dev/ttyUSB0", "port 0x3f8", ...).
    virtual std::string Name() const = 0;

    // Whether the line has gone away (hung up, adapter pulled): nothing will pass on it again.
    virtual bool LineLost() const { return false; }

    virtual std::uint8_t inp(std::uint16_t port) = 0;
    virtual void outp(std::uint16_t port, std::uint8_t value) = 0;
};

} // namespace uart
