// The one place that turns a SOURCE text (EV --port COMn=SOURCE) into the byte
// source behind a COM port. Making a source opens nothing; OpenComm does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/byte_source.h"

namespace win {

// What a SOURCE text names.
struct SourceSpec {
    enum class Kind { Device, Tcp, Replay, ReplayFast, Sim, Log };
    Kind kind = Kind::Device;
    std::string path;       // Device, Replay, ReplayFast, Log
    std::string host;       // Tcp
    std::uint16_t port = 0; // Tcp
    std::string options;    // Sim, the text after "sim:"
    double speed = 1;       // Log: the line rate times this
};

// Reads "/dev/..." (any absolute device path), "tcp:HOST:PORT" (an IPv6 host
// in brackets), "replay:FILE", "replay-fast:FILE", "log:FILE.EV[,speed=X]",
// "sim" or "sim:OPTIONS".
// Returns nothing, with error saying what is wrong, for any other text.
std::optional<SourceSpec> ParseSource(const std::string& text, std::string& error);

// Makes the simulated controller for "sim" and "sim:OPTIONS"; returns null,
// with error set, for options it refuses.
using SimSourceMaker =
    std::function<std::shared_ptr<ByteSource>(const std::string& options, std::string& error)>;
// Set by the program's entry; without one "sim" is refused. Program thread.
void SetSimSourceMaker(SimSourceMaker maker);

// The source text names, or null with error set.
std::shared_ptr<ByteSource> MakeByteSource(const std::string& text, std::string& error);

} // namespace win
