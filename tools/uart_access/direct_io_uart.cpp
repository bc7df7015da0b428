#include "tools/uart_access/direct_io_uart.h"

#include "tools/uart_access/serial_device_uart.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define EV_HAVE_PORT_IO 1
#endif

namespace uart {

namespace {

std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

int KernelIoPerm([[maybe_unused]] unsigned long from, [[maybe_unused]] unsigned long count,
                 [[maybe_unused]] int turnOn) {
#ifdef EV_HAVE_PORT_IO
    return ::ioperm(from, count, turnOn);
#else
    errno = ENOSYS;
    return -1;
#endif
}

} // namespace

DirectIoUart::DirectIoUart(ConsoleGuard guard) : ioperm_(KernelIoPerm), guard_(std::move(guard)) {}

DirectIoUart::DirectIoUart(IoPerm ioperm, ConsoleGuard guard)
    : ioperm_(std::move(ioperm)), guard_(std::move(guard)) {}

std::string DirectIoUart::Name() const {
    return "port " + Hex(base_);
}

bool DirectIoUart::Open(std::uint16_t comaddrs, std::string& error) {
    // Set before either gate because the messages below print it: 0x3F0 + 8 gives 0x3F8 for com1.
    base_ = static_cast<std::uint16_t>(comaddrs + kData);
    // The kernel's driver for this UART may be the system console; writing its registers behind
    // the driver's back would change the console's line just the same.
    const std::string kernelDevice = SerialDeviceUart::KernelDeviceFor(comaddrs);
    if (!kernelDevice.empty()) {
        // Passing true for `chosen` lets --force-console lift the refusal; false would make it
        // final.
        error = guard_.Refusal(kernelDevice, true,
                               "the UART at " + Hex(base_) + " (" + kernelDevice + ")");
        if (!error.empty()) {
            return false;
        }
    }
    // Register block: data .. line status, plus modem status and scratch.
    if (ioperm_(base_, 8, 1) != 0) {
        // Saved at once, since building the message and calling strerror may change errno.
        const int why = errno;
        if (why == EPERM) {
            error = "direct port I/O at " + Hex(base_) +
                    " needs root or CAP_SYS_RAWIO (ioperm: " + std::strerror(why) + ")";
        } else {
            error = "direct port I/O at " + Hex(base_) +
                    " is not available (ioperm: " + std::strerror(why) + ")";
        }
        return false;
    }
    return true;
}

std::uint8_t DirectIoUart::inp([[maybe_unused]] std::uint16_t port) {
#ifdef EV_HAVE_PORT_IO
    return ::inb(port);
#else
    // All bits set is what a PC reads from a port where nothing answers.
    return 0xFF;
#endif
}

void DirectIoUart::outp([[maybe_unused]] std::uint16_t port, [[maybe_unused]] std::uint8_t value) {
#ifdef EV_HAVE_PORT_IO
    ::outb(value, port);
#endif
}

} // namespace uart
