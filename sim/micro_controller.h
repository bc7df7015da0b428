#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A stand-in for the charge controller's micro-controller as load sees it over the cable: its
// serial bootstrap mode, then the RAM loader that writes the user file into EEPROM.
namespace sim {

// How the stand-in misbehaves, and whether its line takes real time.
struct MicroControllerSetup {
    int echoMismatchAt = 0;     // bootstrap byte 1..256 whose echo is wrong; 0 for none
    int readbackMismatchAt = 0; // user byte 1..2048 whose read-back is wrong; 0 for none
    bool silent = false;        // answers nothing at all
    int slowMs = 0;             // every answer leaves this many milliseconds late
    bool paced = false;         // every byte takes its time on the wire at the programmed rate
};

// Reads a comma-separated list of echo-mismatch:N, readback-mismatch:N, silent, slow:MS and
// paced; empty text is a well-behaved target. False, with `error` set, on anything else.
bool ParseMicroControllerSetup(std::string_view text, MicroControllerSetup& setup,
                               std::string& error);

class MicroController {
  public:
    static constexpr int kRamSize = 256;
    static constexpr int kEepromSize = 2048;
    static constexpr std::uint8_t kErased = 0xFF;

    enum class Phase { AwaitingStart, Bootstrap, Eeprom };

    explicit MicroController(const MicroControllerSetup& setup = {});

    // One byte arrives from the PC; returns what the micro-controller sends back, if anything.
    // Bootstrap: a 0xFF start byte (no answer), then 256 bytes into RAM, each echoed. Then the RAM
    // loader: each byte goes into the next EEPROM cell and is answered with the cell's value,
    // except 0xFF (an erased cell), which is skipped without an answer.
    std::optional<std::uint8_t> Receive(std::uint8_t byte);

    // For the transport: something it saw that the protocol does not allow. Each text is kept once.
    void NoteProtocolError(const std::string& what);

    Phase phase() const { return phase_; }
    int bootstrapIn() const { return bootstrapIn_; }
    int bootstrapAnswered() const { return bootstrapAnswered_; }
    int eepromIn() const { return eepromIn_; }
    int eepromAnswered() const { return eepromAnswered_; }
    const std::array<std::uint8_t, kRamSize>& ram() const { return ram_; }
    const std::array<std::uint8_t, kEepromSize>& eeprom() const { return eeprom_; }
    const std::vector<std::string>& protocolErrors() const { return protocolErrors_; }
    const MicroControllerSetup& setup() const { return setup_; }

  private:
    std::optional<std::uint8_t> Answer(std::uint8_t value, bool wrong);

    MicroControllerSetup setup_;
    Phase phase_ = Phase::AwaitingStart;
    int bootstrapIn_ = 0;
    int bootstrapAnswered_ = 0;
    int eepromIn_ = 0;
    int eepromAnswered_ = 0;
    std::array<std::uint8_t, kRamSize> ram_{};
    std::array<std::uint8_t, kEepromSize> eeprom_{};
    std::vector<std::string> protocolErrors_;
};

} // namespace sim
