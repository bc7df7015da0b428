// The simulated charge controller behind a COM port: a byte source whose
// driver thread sends the controller's line at its pace, sleeping between
// deliveries.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/byte_source.h"
#include "sim/line_pacer.h"
#include "sim/simulated_line.h"
#include "sim/simulator_options.h"

namespace sim {

class SimulatorByteSource : public win::ByteSource {
  public:
    explicit SimulatorByteSource(const SimulatorOptions& options,
                                 std::shared_ptr<PaceClock> clock = nullptr);
    ~SimulatorByteSource() override;
    SimulatorByteSource(const SimulatorByteSource&) = delete;
    SimulatorByteSource& operator=(const SimulatorByteSource&) = delete;

    // Program thread. Open starts the driver thread, which delivers to `sink`
    // the bytes due since the open, as many as the queue has room for: the
    // rest wait for the next delivery, so that none is lost but by the
    // dropped fault, at any speed. The session carries on across
    // a Close and the next Open. Close returns once the thread has stopped;
    // nothing is delivered after it.
    bool Open(win::CommSink& sink) override;
    void Close() override;
    // Any thread. True once the options' frame count has been delivered.
    bool Exhausted() const override { return exhausted_; }

  private:
    void Drive(win::CommSink& sink);

    SimulatorOptions options_;
    std::shared_ptr<PaceClock> clock_;
    LinePacer pacer_;
    SimulatedLine line_;
    std::vector<std::uint8_t> pending_; // line bytes made but not yet due
    std::size_t pendingAt_ = 0;
    std::thread driver_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> exhausted_{false};
};

// The source that `sim[:OPTIONS]` names in a port map: options as
// ParseSimulatorOptions reads them; nullptr with `error` set when they are bad.
std::shared_ptr<win::ByteSource> MakeSimulatorSource(const std::string& options,
                                                     std::string& error);

} // namespace sim
