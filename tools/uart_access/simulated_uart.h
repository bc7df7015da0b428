#pragma once

#include "sim/micro_controller_uart.h"
#include "uart_registers/uart.h"

namespace uart {

// The simulated UART and micro-controller of sim/, behind the same register access as the real
// backends.
class SimulatedUart : public Uart {
  public:
    explicit SimulatedUart(const sim::MicroControllerSetup& setup = {}) : model_(setup) {}

    bool Open(std::uint16_t comaddrs, std::string& error) override;
    bool HasModemLines() const override { return true; }
    std::string Name() const override;
    std::uint8_t inp(std::uint16_t port) override { return model_.inp(port); }
    void outp(std::uint16_t port, std::uint8_t value) override { model_.outp(port, value); }

    const sim::MicroControllerUart& model() const { return model_; }

  private:
    sim::MicroControllerUart model_;
};

} // namespace uart
