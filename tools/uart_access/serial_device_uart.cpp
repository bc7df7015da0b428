#include "tools/uart_access/serial_device_uart.h"

// termios2 (BOTHER) lives in the kernel's own header, which clashes with <termios.h>: this unit
// must not include it.
#include <asm/termbits.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

#include "platform/device_access.h"

namespace uart {

namespace {

// How long a repeated line status read waits for a byte: short beside any time limit, long enough
// that a polling loop sleeps.
constexpr int kStatusWaitMs = 2;

} // namespace

SerialDeviceUart::SerialDeviceUart(std::string path, ConsoleGuard guard)
    : path_(std::move(path)), guard_(std::move(guard)) {}

SerialDeviceUart::~SerialDeviceUart() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::string SerialDeviceUart::KernelDeviceFor(std::uint16_t comaddrs) {
    switch (comaddrs) {
    case kCom1:
        return "/dev/ttyS0";
    case kCom2:
        return "/dev/ttyS1";
    default:
        return {};
    }
}

bool SerialDeviceUart::Open(std::uint16_t comaddrs, std::string& error) {
    const bool chosen = !path_.empty();
    if (!chosen) {
        path_ = KernelDeviceFor(comaddrs);
    }
    base_ = static_cast<std::uint16_t>(comaddrs + kData);
    error = guard_.Refusal(path_, chosen);
    if (!error.empty()) {
        return false;
    }
    fd_ = OpenDevice(path_);
    if (fd_ < 0) {
        const int why = errno;
        error = win::DeviceAccessAdvice(path_, why);
        if (error.empty()) {
            error = "can't open serial device " + path_ + ": " + std::strerror(why);
        } else if (error.back() == '.') {
            error.pop_back(); // the caller ends the message
        }
        return false;
    }
    termios2 tio{};
    if (::ioctl(fd_, TCGETS2, &tio) != 0) {
        error = path_ + " is not a serial device: " + std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    // A UART keeps its modem control register when the program ends; the driver would drop RTS
    // and DTR on close unless told not to.
    tio.c_cflag &= ~HUPCL;
    ::ioctl(fd_, TCSETS2, &tio);
    // What the kernel queued before we came is not what a bare UART would hold.
    ::ioctl(fd_, TCFLSH, TCIOFLUSH);
    int lines = 0;
    modemLines_ = ::ioctl(fd_, TIOCMGET, &lines) == 0;
    return true;
}

int SerialDeviceUart::OpenDevice(const std::string& path) {
    return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

void SerialDeviceUart::NoteFailure(const char* what, int error) {
    // The register interface has no error channel: say it once; a lost line the caller learns of
    // from LineLost, anything else ends with its time limit.
    if (!failed_) {
        if (error != 0) {
            std::fprintf(stderr, "%s: %s: %s\n", path_.c_str(), what, std::strerror(error));
        } else {
            std::fprintf(stderr, "%s: %s\n", path_.c_str(), what);
        }
        failed_ = true;
    }
}

void SerialDeviceUart::LoseLine() {
    NoteFailure("the line was hung up", 0);
    lost_ = true;
}

void SerialDeviceUart::Receive() {
    std::uint8_t byte = 0;
    const ssize_t n = ::read(fd_, &byte, 1);
    if (n == 1) {
        receiveBuffer_ = byte;
        byteWaiting_ = true;
    } else if (n < 0 && errno == EIO) {
        LoseLine();
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        NoteFailure("reading");
    }
}

std::uint8_t SerialDeviceUart::LineStatus(int waitMs) {
    if (!byteWaiting_ && !lost_) {
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, waitMs);
        if (ready < 0 && errno != EINTR) {
            NoteFailure("polling");
            return 0;
        }
        // A hung-up line also polls readable: data ready only once a byte has really come.
        if (ready > 0 && (p.revents & POLLIN)) {
            Receive();
        }
        if (!byteWaiting_ && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            LoseLine();
        }
    }
    if (lost_) {
        return 0;
    }
    std::uint8_t status = byteWaiting_ ? kDataReady : 0;
    // Room in the kernel's buffer is not a free transmitter: a byte queued behind others would
    // start its answer's time limit long before it reaches the line.
    pollfd out{fd_, POLLOUT, 0};
    if (::poll(&out, 1, 0) > 0 && (out.revents & POLLOUT) && QueuedForTheLine() == 0) {
        status |= kTransmitHoldingEmpty | kTransmitterEmpty;
    }
    return status;
}

int SerialDeviceUart::QueuedForTheLine() {
    int queued = 0;
    return ::ioctl(fd_, TIOCOUTQ, &queued) == 0 ? queued : 0;
}

void SerialDeviceUart::ApplyLineSettings() {
    const unsigned divisor = static_cast<unsigned>(regs_.divisorHigh) << 8 | regs_.divisorLow;
    if (divisor == 0) {
        return;
    }
    termios2 tio{};
    if (::ioctl(fd_, TCGETS2, &tio) != 0) {
        NoteFailure("reading line settings");
        return;
    }
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    tio.c_iflag = 0;
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    tio.c_cflag = kSizes[regs_.lineControl & 0x03] | CREAD | CLOCAL | BOTHER;
    if (regs_.lineControl & 0x04) {
        tio.c_cflag |= CSTOPB;
    }
    if (regs_.lineControl & 0x08) {
        tio.c_cflag |= PARENB;
        if (!(regs_.lineControl & 0x10)) {
            tio.c_cflag |= PARODD;
        }
    }
    tio.c_ispeed = tio.c_ospeed = kBaseBitRate / divisor;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::ioctl(fd_, TCSETS2, &tio) != 0) {
        NoteFailure("setting the line");
    }
}

void SerialDeviceUart::ApplyModemControl() {
    if (!modemLines_) {
        return;
    }
    int lines = 0;
    if (::ioctl(fd_, TIOCMGET, &lines) != 0) {
        if (errno == EIO) {
            LoseLine();
        } else {
            NoteFailure("reading the modem lines");
        }
        return;
    }
    lines = (regs_.modemControl & kRts) ? (lines | TIOCM_RTS) : (lines & ~TIOCM_RTS);
    lines = (regs_.modemControl & kDtr) ? (lines | TIOCM_DTR) : (lines & ~TIOCM_DTR);
    if (::ioctl(fd_, TIOCMSET, &lines) != 0) {
        if (errno == EIO) {
            LoseLine();
        } else {
            NoteFailure("setting the modem lines");
        }
    }
}

std::uint8_t SerialDeviceUart::inp(std::uint16_t port) {
    const unsigned offset = static_cast<unsigned>(port - base_);
    if (offset != 5) {
        statusReadLast_ = false;
    }
    std::uint8_t stored = 0;
    if (regs_.Read(offset, stored)) {
        return stored;
    }
    switch (offset) {
    case 0:
        if (!byteWaiting_) {
            Receive();
        }
        byteWaiting_ = false;
        return receiveBuffer_;
    case 5: {
        // Asked again with nothing in between, the caller is waiting for something: let it wait
        // here, asleep, rather than in its loop.
        const bool waiting = statusReadLast_;
        std::uint8_t status = LineStatus(0);
        if (waiting && !(status & kDataReady) && !lost_) {
            status = LineStatus(kStatusWaitMs);
        }
        statusReadLast_ = true;
        return status;
    }
    default:
        return 0xFF;
    }
}

void SerialDeviceUart::outp(std::uint16_t port, std::uint8_t value) {
    const unsigned offset = static_cast<unsigned>(port - base_);
    statusReadLast_ = false;
    if (regs_.Write(offset, value)) {
        // The line follows the registers: its settings once the divisor latch closes,
        // RTS and DTR at every modem control write.
        if (offset == 3 && !regs_.Latched()) {
            ApplyLineSettings();
        } else if (offset == 4) {
            ApplyModemControl();
        }
        return;
    }
    switch (offset) {
    case 0:
        if (lost_) {
            break;
        }
        if (::write(fd_, &value, 1) != 1) {
            if (errno == EIO) {
                LoseLine();
            } else {
                NoteFailure("writing");
            }
        }
        break;
    case 2:
        // Bits 1 and 2 clear the receive and transmit FIFOs.
        if (value & 0x02) {
            byteWaiting_ = false;
        }
        if (value & 0x06) {
            ::ioctl(fd_, TCFLSH,
                    (value & 0x02) && (value & 0x04) ? TCIOFLUSH
                    : (value & 0x02)                 ? TCIFLUSH
                                                     : TCOFLUSH);
        }
        break;
    default:
        break;
    }
}

} // namespace uart
