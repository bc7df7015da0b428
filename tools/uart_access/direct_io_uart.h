#pragma once

#include "tools/uart_access/console_guard.h"
#include "uart_registers/uart.h"

#include <cstdint>
#include <functional>
#include <string>

namespace uart {

// Legacy port I/O (x86 Linux, ioperm and inb/outb) for a PC whose UART no kernel driver holds.
// Needs root or CAP_SYS_RAWIO.
class DirectIoUart : public Uart {
  public:
    // Grants or refuses access to `count` ports from `from`, as ioperm(2) does: 0 or -1 with errno.
    using IoPerm = std::function<int(unsigned long from, unsigned long count, int turnOn)>;

    // COM1 and COM2 are refused when their kernel device is the system console, as `guard` says.
    explicit DirectIoUart(ConsoleGuard guard = {});
    // For trying the refusals without asking the kernel.
    DirectIoUart(IoPerm ioperm, ConsoleGuard guard);

    bool Open(std::uint16_t comaddrs, std::string& error) override;
    bool HasModemLines() const override { return true; }
    std::string Name() const override;
    std::uint8_t inp(std::uint16_t port) override;
    void outp(std::uint16_t port, std::uint8_t value) override;

  private:
    IoPerm ioperm_;
    ConsoleGuard guard_;
    std::uint16_t base_ = 0;
};

} // namespace uart
