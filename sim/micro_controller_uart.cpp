/*
 * Answers port reads and writes as a UART would and passes the data bytes sent to a simulated
 * micro-controller. Attach sets the base port from which inp and outp work out register offsets.
 * There is no thread or timer: outp computes when each byte and its answer will have crossed the
 * line and queues the answer, and inp first moves the answers due by now into the receive buffer.
 * Breaches of the protocol are noted on the target, and Report prints them after the register
 * writes and byte counts.
 */
#include "sim/micro_controller_uart.h"

#include <algorithm>
#include <utility>

namespace sim {

namespace {

constexpr unsigned kBaseBitRate = 115200;
constexpr unsigned kLoadDivisor = 15; // 7680 bit/s
constexpr std::uint8_t kEightNoneOne = 0x03;
constexpr std::uint8_t kRtsOnly = 0x02;
constexpr std::uint8_t kDivisorLatch = 0x80;

std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

} // namespace

MicroControllerUart::MicroControllerUart(const MicroControllerSetup& setup, Now now)
    : target_(setup), now_(std::move(now)) {}

void MicroControllerUart::Attach(std::uint16_t comaddrs) {
    attached_ = true;
    base_ = static_cast<std::uint16_t>(comaddrs + 8);
}

MicroControllerUart::Clock::duration MicroControllerUart::CharacterTime() const {
    if (!target_.setup().paced || regs_.Divisor() == 0) {
        return Clock::duration::zero();
    }
    // Start bit, 5 to 8 data bits, parity, 1 or 2 stop bits.
    const unsigned dataBits = 5 + (regs_.lineControl & 0x03);
    const unsigned bits =
        1 + dataBits + ((regs_.lineControl & 0x08) ? 1 : 0) + ((regs_.lineControl & 0x04) ? 2 : 1);
    const double seconds = static_cast<double>(bits) * regs_.Divisor() / kBaseBitRate;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void MicroControllerUart::Deliver(Clock::time_point now) {
    // Looking at the front is enough: outp never moves targetFreeAt_ back, so answers are queued
    // in order of arrival. Several may fall due between two reads, and then each one overwrites
    // the last.
    while (!answers_.empty() && answers_.front().arrives <= now) {
        if (dataReady_) {
            overrun_ = true;
            target_.NoteProtocolError("an answer was overwritten before the PC read it");
        }
        receiveBuffer_ = answers_.front().byte;
        dataReady_ = true;
        answers_.pop_front();
    }
}

std::uint8_t MicroControllerUart::inp(std::uint16_t port) {
    const Clock::time_point now = now_();
    Deliver(now);
    // A port below the base wraps to a huge offset, which matches none of the cases below.
    const unsigned offset = static_cast<unsigned>(port - base_);
    std::uint8_t stored = 0;
    if (regs_.Read(offset, stored)) {
        return stored;
    }
    switch (offset) {
    case 0:
        // Reading again without a new arrival returns the same byte but does not count it as
        // another answer.
        if (dataReady_) {
            dataReady_ = false;
            ++answersRead_;
        }
        return receiveBuffer_;
    case 5: {
        std::uint8_t status = dataReady_ ? 0x01 : 0x00;
        // The overrun flag is reported once: reading the status clears it, while data ready stays
        // until the data register is read.
        if (overrun_) {
            status |= 0x02;
            overrun_ = false;
        }
        if (now >= transmitterFreeAt_) {
            status |= 0x60;
        }
        return status;
    }
    case 2:
    case 6:
    case 7:
        return 0xFF;
    default:
        target_.NoteProtocolError("read from port " + Hex(port) + ", outside the UART");
        return 0xFF;
    }
}

void MicroControllerUart::outp(std::uint16_t port, std::uint8_t value) {
    const unsigned offset = static_cast<unsigned>(port - base_);
    // Offset 0 is the data register unless the divisor latch is open, so divisor bytes are logged
    // here and data bytes are not.
    if (offset != 0 || regs_.Latched()) {
        registerWrites_.push_back({port, value});
    }
    if (regs_.Write(offset, value)) {
        return;
    }
    switch (offset) {
    case 0:
        break;
    case 2:
    case 7:
        return;
    default:
        target_.NoteProtocolError("write to port " + Hex(port) + ", outside the UART");
        return;
    }

    // A data byte goes on the wire.
    ++bytesSent_;
    const Clock::time_point now = now_();
    // The byte is still accepted; its character time is then counted from the end of the one
    // before it.
    if (now < transmitterFreeAt_) {
        target_.NoteProtocolError("a byte was written while the transmitter was busy");
    }
    // The mask leaves out the break and divisor latch bits, which are not part of the character
    // format. The early return leaves the timing and the target untouched, though the byte is
    // already counted as sent.
    if (regs_.Divisor() != kLoadDivisor || (regs_.lineControl & 0x3F) != kEightNoneOne) {
        // At another rate or format the micro-controller sees garbage, and says nothing.
        target_.NoteProtocolError("data sent at divisor " + std::to_string(regs_.Divisor()) +
                                  ", line control " + Hex(regs_.lineControl) +
                                  " instead of 7680 bit/s 8N1");
        return;
    }
    if (regs_.modemControl != kRtsOnly) {
        target_.NoteProtocolError("data sent with modem control " + Hex(regs_.modemControl) +
                                  " instead of 0x02");
    }
    const Clock::duration character = CharacterTime();
    // With 1.302 ms characters and `slowMs` 5, a byte written at 0 is received at 1.302, and its
    // answer leaves at 6.302 and arrives at 7.604. A second byte written at 1.302 is received at
    // 2.604; its answer can leave at 7.604, just as the first one ends, and arrives at 8.906.
    const Clock::time_point received = std::max(now, transmitterFreeAt_) + character;
    transmitterFreeAt_ = received;
    if (auto answer = target_.Receive(value)) {
        const Clock::time_point leaves =
            std::max(received + std::chrono::milliseconds(target_.setup().slowMs), targetFreeAt_);
        targetFreeAt_ = leaves + character;
        answers_.push_back({targetFreeAt_, *answer});
    }
}

void MicroControllerUart::Report(std::FILE* to) const {
    if (!attached_) {
        return;
    }
    for (const RegisterWrite& write : registerWrites_) {
        std::fprintf(to, "simulate: outp 0x%03x 0x%02x\n", write.port, write.value);
    }
    // The counts are left out when only registers were set up and no data byte was written.
    if (bytesSent_ > 0) {
        std::fprintf(to, "simulate: bootstrap %d bytes in, %d answered\n", target_.bootstrapIn(),
                     target_.bootstrapAnswered());
        std::fprintf(to, "simulate: eeprom %d bytes in, %d answered\n", target_.eepromIn(),
                     target_.eepromAnswered());
    }
    for (const std::string& error : target_.protocolErrors()) {
        std::fprintf(to, "simulate: protocol error: %s\n", error.c_str());
    }
}

} // namespace sim
