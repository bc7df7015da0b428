/*
 * Reads a SOURCE text into a SourceForm by its prefix. ParseSource handles the device, replay and
 * simulator forms itself and passes "tcp:" and "log:" texts to a parser of their own. Only the
 * fields that belong to the kind are filled; the rest keep their defaults. Each failure returns
 * nothing and leaves a message for the user in error.
 */
#include "sources/source_form.h"

#include <charconv>
#include <cstdlib>
#include <utility>

#include "platform/log_playback_source.h"

namespace win {

namespace {

constexpr const char* kKinds =
    "expected a device path (/dev/ttyUSB0), tcp:HOST:PORT, replay:FILE, replay-fast:FILE, "
    "log:FILE.EV[,speed=X] or sim[:OPTIONS]";

// A text shorter than the prefix compares unequal, so callers need no length check before this.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::optional<SourceForm> ParseTcp(const std::string& text, std::string& error) {
    const std::string rest = text.substr(4);
    std::string host;
    std::string port;
    if (StartsWith(rest, "[")) {
        const std::size_t close = rest.find(']');
        // When ']' is the last character, close + 1 equals the length, which compare accepts as an
        // empty piece; the missing port is then refused here rather than throwing.
        if (close == std::string::npos || rest.compare(close + 1, 1, ":") != 0) {
            error = "'" + text + "': an IPv6 host is written [ADDRESS]:PORT";
            return std::nullopt;
        }
        // For "[::1]:2000" the bracket closes at 4, so the host is "::1" and the port text starts
        // at 6.
        host = rest.substr(1, close - 1);
        port = rest.substr(close + 2);
    } else {
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string::npos) {
            error = "'" + text + "': expected tcp:HOST:PORT, such as tcp:127.0.0.1:2000";
            return std::nullopt;
        }
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        // Splitting at the last colon would turn "::1:2000" into host "::1" and port 2000, but an
        // address without a port would lose its last group the same way. Brackets are therefore
        // required.
        if (host.find(':') != std::string::npos) {
            error = "'" + text + "': put an IPv6 host in brackets, tcp:[ADDRESS]:PORT";
            return std::nullopt;
        }
    }
    if (host.empty()) {
        error = "'" + text + "': the host is missing";
        return std::nullopt;
    }
    unsigned value = 0;
    // from_chars takes no sign or leading space and reports overflow through ec. Comparing end
    // with the end of the text refuses trailing characters, as in "80x".
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value == 0 ||
        value > 65535) {
        error = "'" + text + "': the port must be a number from 1 to 65535";
        return std::nullopt;
    }
    SourceForm form;
    form.kind = SourceForm::Kind::Tcp;
    form.host = host;
    form.port = static_cast<std::uint16_t>(value);
    return form;
}

// "log:FILE.EV" or "log:FILE.EV,speed=X"; a name with a comma of its own is
// read whole unless it ends in ",speed=".
std::optional<SourceForm> ParseLogPlayback(const std::string& text, std::string& error) {
    SourceForm form;
    form.kind = SourceForm::Kind::Log;
    form.path = text.substr(4);
    const std::size_t option = form.path.rfind(",speed=");
    if (option != std::string::npos) {
        const std::string value = form.path.substr(option + 7);
        form.path.resize(option);
        char* end = nullptr;
        const double speed = std::strtod(value.c_str(), &end);
        // Written as a negated >= so that "nan", which strtod reads as a number, is refused too.
        if (value.empty() || *end != '\0' || !(speed >= LogPlaybackSource::kMinSpeed) ||
            speed > LogPlaybackSource::kMaxSpeed) {
            error = "'" + text + "': speed=X takes a number from 1/64 (0.015625) to 1024";
            return std::nullopt;
        }
        form.speed = speed;
    }
    // Checked after the option is cut off, so "log:,speed=2" is also caught.
    if (form.path.empty()) {
        error = "'" + text + "': the log file's name is missing";
        return std::nullopt;
    }
    return form;
}

} // namespace

std::optional<SourceForm> ParseSource(const std::string& text, std::string& error) {
    SourceForm form;
    if (text.empty()) {
        error = "no source given: " + std::string(kKinds);
        return std::nullopt;
    }
    if (StartsWith(text, "/")) {
        form.kind = SourceForm::Kind::Device;
        form.path = text;
        return form;
    }
    if (StartsWith(text, "tcp:")) {
        return ParseTcp(text, error);
    }
    // The order of the two does not matter: "replay:" and "replay-fast:" differ at the seventh
    // character, so neither is a prefix of the other.
    for (const auto& [prefix, kind] : {std::pair{"replay:", SourceForm::Kind::Replay},
                                       std::pair{"replay-fast:", SourceForm::Kind::ReplayFast}}) {
        if (StartsWith(text, prefix)) {
            form.kind = kind;
            form.path = text.substr(std::char_traits<char>::length(prefix));
            if (form.path.empty()) {
                error = "'" + text + "': the capture file's name is missing";
                return std::nullopt;
            }
            return form;
        }
    }
    if (StartsWith(text, "log:")) {
        return ParseLogPlayback(text, error);
    }
    if (text == "sim" || StartsWith(text, "sim:")) {
        form.kind = SourceForm::Kind::Sim;
        // The length test keeps substr(4) away from the bare "sim", which has three characters and
        // would make it throw.
        form.options = text.size() > 4 ? text.substr(4) : "";
        return form;
    }
    error = "unknown source '" + text + "': " + kKinds;
    return std::nullopt;
}

} // namespace win
