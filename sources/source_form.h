// The SOURCE text that names the byte source behind a COM port (EV --port
// COMn=SOURCE, evtool --port SOURCE). Reading it opens and makes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace win {

// What a SOURCE text names.
struct SourceForm {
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
std::optional<SourceForm> ParseSource(const std::string& text, std::string& error);

} // namespace win
