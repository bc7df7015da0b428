#pragma once

#include "sim/micro_controller.h"
#include "uart_registers/uart_registers.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace sim {

// An 8250 without FIFOs whose line leads to a MicroController. Keeps the register semantics load
// relies on (divisor latch, one-byte receive buffer with overrun, transmitter busy while a byte
// is on the wire when paced) and checks the PC's side of the protocol: 7680 bit/s 8N1 and RTS
// (modem control 0x02) whenever data is sent, no byte written while the transmitter is busy, no
// answer overwritten before it was read, no access outside the register block.
class MicroControllerUart {
  public:
    struct RegisterWrite {
        std::uint16_t port;
        std::uint8_t value;
    };

    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // `now` tells the time on the line; a test may drive it by hand.
    explicit MicroControllerUart(const MicroControllerSetup& setup = {}, Now now = Clock::now);

    // Places the registers at comaddrs + 8 .. + 13.
    void Attach(std::uint16_t comaddrs);
    bool attached() const { return attached_; }
    std::uint16_t base() const { return base_; }

    std::uint8_t inp(std::uint16_t port);
    void outp(std::uint16_t port, std::uint8_t value);

    // Every write except the data bytes sent, in order.
    const std::vector<RegisterWrite>& registerWrites() const { return registerWrites_; }
    std::uint8_t modemControl() const { return regs_.modemControl; }
    int bytesSent() const { return bytesSent_; }
    int answersRead() const { return answersRead_; }
    const MicroController& target() const { return target_; }
    const std::vector<std::string>& protocolErrors() const { return target_.protocolErrors(); }

    // Writes the register writes, what the target took in and answered, and every protocol error,
    // one "simulate: " line each. Nothing when the UART was never attached.
    void Report(std::FILE* to) const;

  private:
    void Deliver(Clock::time_point now);
    Clock::duration CharacterTime() const;

    MicroController target_;
    Now now_;
    bool attached_ = false;
    std::uint16_t base_ = 0;
    uart::StoredRegisters regs_;
    std::uint8_t receiveBuffer_ = 0;
    bool dataReady_ = false;
    bool overrun_ = false;
    Clock::time_point transmitterFreeAt_{};
    Clock::time_point targetFreeAt_{};
    struct InFlight {
        Clock::time_point arrives;
        std::uint8_t byte;
    };
    std::deque<InFlight> answers_;
    std::vector<RegisterWrite> registerWrites_;
    int bytesSent_ = 0;
    int answersRead_ = 0;
};

} // namespace sim
