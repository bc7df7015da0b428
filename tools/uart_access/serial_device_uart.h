#pragma once

#include "tools/uart_access/console_guard.h"
#include "uart_registers/uart.h"
#include "uart_registers/uart_registers.h"

#include <cerrno>
#include <cstdint>
#include <string>

namespace uart {

// The UART behind a kernel serial device. Register writes become line settings (bit rate from the
// divisor latch, word format from the line control register, applied when the latch closes), the
// modem control register becomes RTS/DTR, the line status bits report "a byte is waiting" and "the
// transmitter is free", and the data register becomes one-byte reads and writes. A line status
// read that follows another and would answer "no byte yet" first sleeps until a byte comes, for a
// few milliseconds at most, so that the tools' polling loops cost no processor time.
class SerialDeviceUart : public Uart {
  public:
    // An empty path means the kernel's own device for the port Open is given (KernelDeviceFor).
    // Open refuses a device that `guard` finds to be the system console.
    explicit SerialDeviceUart(std::string path, ConsoleGuard guard = {});
    ~SerialDeviceUart() override;
    SerialDeviceUart(const SerialDeviceUart&) = delete;
    SerialDeviceUart& operator=(const SerialDeviceUart&) = delete;

    // ttyS0 for com1 (0x3F0), ttyS1 for com2 (0x2F0); empty for any other port.
    static std::string KernelDeviceFor(std::uint16_t comaddrs);

    bool Open(std::uint16_t comaddrs, std::string& error) override;
    bool HasModemLines() const override { return modemLines_; }
    std::string Name() const override { return path_; }
    bool LineLost() const override { return lost_; }
    std::uint8_t inp(std::uint16_t port) override;
    void outp(std::uint16_t port, std::uint8_t value) override;

  protected:
    // Opens the device Open has settled on: a descriptor, or -1 with errno set.
    virtual int OpenDevice(const std::string& path);

    // Bytes written but not yet passed on to the line by the kernel (TIOCOUTQ); 0 when the device
    // cannot tell.
    virtual int QueuedForTheLine();

  private:
    std::uint8_t LineStatus(int waitMs);
    void Receive();
    void LoseLine();
    void ApplyLineSettings();
    void ApplyModemControl();
    void NoteFailure(const char* what, int error = errno);

    std::string path_;
    ConsoleGuard guard_;
    int fd_ = -1;
    std::uint16_t base_ = 0;
    bool modemLines_ = false;
    bool failed_ = false;
    bool lost_ = false;
    bool statusReadLast_ = false; // the last register access was a line status read
    StoredRegisters regs_;
    std::uint8_t receiveBuffer_ = 0;
    bool byteWaiting_ = false; // receiveBuffer_ holds a byte not yet read from the data register
};

} // namespace uart
