#pragma once

#include <cstdint>

#include "uart_registers/uart.h"

namespace uart {

// The 8250 registers that only hold what was last written: the divisor latch,
// interrupt enable, line control and modem control. Every register access
// model keeps them alike; the data and line status registers are its own.
struct StoredRegisters {
    std::uint8_t lineControl = 0x03;
    std::uint8_t divisorLow = 0x0C;
    std::uint8_t divisorHigh = 0x00;
    std::uint8_t interruptEnable = 0;
    std::uint8_t modemControl = 0;

    bool Latched() const { return (lineControl & kDivisorLatch) != 0; }
    unsigned Divisor() const { return static_cast<unsigned>(divisorHigh) << 8 | divisorLow; }

    // Offsets from the data register. Read gives such a register's value and
    // true; false for every other register.
    bool Read(unsigned offset, std::uint8_t& value) const {
        switch (offset) {
        case 0:
            value = divisorLow;
            return Latched();
        case 1:
            value = Latched() ? divisorHigh : interruptEnable;
            return true;
        case 3:
            value = lineControl;
            return true;
        case 4:
            value = modemControl;
            return true;
        default:
            return false;
        }
    }

    // Stores the value in such a register and gives true; false for every
    // other register, which is left to the caller.
    bool Write(unsigned offset, std::uint8_t value) {
        switch (offset) {
        case 0:
            if (!Latched()) {
                return false;
            }
            divisorLow = value;
            return true;
        case 1:
            (Latched() ? divisorHigh : interruptEnable) = value;
            return true;
        case 3:
            lineControl = value;
            return true;
        case 4:
            modemControl = value;
            return true;
        default:
            return false;
        }
    }
};

} // namespace uart
