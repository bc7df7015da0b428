/*
 * Puts the simulation model behind the Uart interface; Open merely attaches it, always succeeds
 * and leaves `error` untouched.
 */
#include "tools/uart_access/simulated_uart.h"

#include <cstdio>

namespace uart {

bool SimulatedUart::Open(std::uint16_t comaddrs, std::string& /*error*/) {
    model_.Attach(comaddrs);
    return true;
}

std::string SimulatedUart::Name() const {
    char text[40];
    std::snprintf(text, sizeof text, "simulated UART at 0x%x", model_.base());
    return text;
}

} // namespace uart
