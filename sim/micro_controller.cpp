/*
 * Plays the target's side of a load, one byte at a time, and parses the text that says how it
 * should misbehave. Receive moves from the start byte through the RAM bytes to the EEPROM bytes
 * and never goes back, so a new load needs a new object. Protocol errors are recorded rather than
 * stopping the exchange.
 */
#include "sim/micro_controller.h"

#include <algorithm>
#include <charconv>

namespace sim {

namespace {

// The whole text must be a number: "12x" and an empty text fail. `value` may already be
// overwritten when the range test fails, so use it only on true.
bool ParseCount(std::string_view text, int low, int high, int& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value >= low && value <= high;
}

} // namespace

bool ParseMicroControllerSetup(std::string_view text, MicroControllerSetup& setup,
                               std::string& error) {
    // Starts from the defaults, so nothing carries over from an earlier parse; on failure the
    // items before the bad one remain set.
    setup = {};
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        // A trailing comma leaves empty text and is accepted, while an empty item before a comma
        // matches no name and fails.
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        const std::size_t colon = item.find(':');
        const std::string_view name = item.substr(0, colon);
        const std::string_view value =
            colon == std::string_view::npos ? std::string_view{} : item.substr(colon + 1);
        bool ok = false;
        if (name == "echo-mismatch") {
            ok = ParseCount(value, 1, MicroController::kRamSize, setup.echoMismatchAt);
        } else if (name == "readback-mismatch") {
            ok = ParseCount(value, 1, MicroController::kEepromSize, setup.readbackMismatchAt);
        } else if (name == "slow") {
            ok = ParseCount(value, 0, 600000, setup.slowMs);
        } else if (name == "silent" && colon == std::string_view::npos) {
            ok = setup.silent = true;
        } else if (name == "paced" && colon == std::string_view::npos) {
            ok = setup.paced = true;
        }
        if (!ok) {
            error = "unknown simulation '" + std::string(item) +
                    "' (use echo-mismatch:1..256, readback-mismatch:1..2048, silent, slow:MS, "
                    "paced)";
            return false;
        }
    }
    return true;
}

MicroController::MicroController(const MicroControllerSetup& setup) : setup_(setup) {
    eeprom_.fill(kErased);
}

void MicroController::NoteProtocolError(const std::string& what) {
    if (std::find(protocolErrors_.begin(), protocolErrors_.end(), what) == protocolErrors_.end()) {
        protocolErrors_.push_back(what);
    }
}

std::optional<std::uint8_t> MicroController::Answer(std::uint8_t value, bool wrong) {
    if (setup_.silent) {
        return std::nullopt;
    }
    // Inverting the bits guarantees a wrong answer for any value: 0x12 comes back as 0xED.
    return wrong ? static_cast<std::uint8_t>(~value) : value;
}

std::optional<std::uint8_t> MicroController::Receive(std::uint8_t byte) {
    switch (phase_) {
    case Phase::AwaitingStart:
        ++bootstrapIn_;
        if (byte != 0xFF) {
            NoteProtocolError("bootstrap did not start with 0xFF");
        }
        // A wrong start byte is noted but still counts as the start.
        phase_ = Phase::Bootstrap;
        return std::nullopt;
    case Phase::Bootstrap: {
        // The start byte was counted too, so index 256 fills the last cell, ram_[255], and
        // bootstrapIn_ ends at 257.
        const int index = bootstrapIn_++; // 1 for the first RAM byte
        ram_[index - 1] = byte;
        if (index == kRamSize) {
            phase_ = Phase::Eeprom;
        }
        auto echo = Answer(byte, index == setup_.echoMismatchAt);
        // Adds 1 only when an answer goes out; a silent target still stores the byte.
        bootstrapAnswered_ += echo.has_value();
        return echo;
    }
    case Phase::Eeprom: {
        const int index = ++eepromIn_;
        // Must come before the write below, which would otherwise run past the array. eepromIn_
        // keeps counting the surplus.
        if (index > kEepromSize) {
            NoteProtocolError("more than 2048 bytes sent to the EEPROM");
            return std::nullopt;
        }
        // The cell already holds 0xFF from the constructor. The byte still used up its index, so a
        // read-back mismatch set for this position has no effect.
        if (byte == kErased) {
            return std::nullopt;
        }
        eeprom_[index - 1] = byte;
        auto readBack = Answer(byte, index == setup_.readbackMismatchAt);
        eepromAnswered_ += readBack.has_value();
        return readBack;
    }
    }
    return std::nullopt;
}

} // namespace sim
