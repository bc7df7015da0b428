/*
 * Turns a source text into an unopened byte source: ParseSource picks the kind, and the switch
 * builds the matching class. Simulated sources come from a maker that must be registered first
 * with SetSimSourceMaker.
 */
#include "platform/qt/byte_source_factory.h"

#include "platform/qt/serial_device_source.h"
#include "platform/qt/tcp_byte_source.h"
#include "platform/replay_byte_source.h"

namespace win {

namespace {

SimSourceMaker& SimMaker() {
    // Empty until set, which is what the check in MakeByteSource detects.
    static SimSourceMaker maker;
    return maker;
}

} // namespace

void SetSimSourceMaker(SimSourceMaker maker) {
    SimMaker() = std::move(maker);
}

std::shared_ptr<ByteSource> MakeByteSource(const std::string& text, std::string& error) {
    const std::optional<SourceSpec> spec = ParseSource(text, error);
    if (!spec) {
        return nullptr;
    }
    switch (spec->kind) {
    case SourceSpec::Kind::Device:
        return std::make_shared<SerialDeviceSource>(spec->path);
    case SourceSpec::Kind::Tcp:
        return std::make_shared<TcpByteSource>(spec->host, spec->port);
    case SourceSpec::Kind::Replay:
        return std::make_shared<PacedReplaySource>(spec->path);
    case SourceSpec::Kind::ReplayFast:
        return std::make_shared<FastReplaySource>(spec->path);
    case SourceSpec::Kind::Sim:
        // Sim alone leaves the switch, as its maker can be absent or refuse.
        break;
    }
    if (!SimMaker()) {
        error = "'" + text + "': this program has no simulated controller";
        return nullptr;
    }
    std::string simError;
    std::shared_ptr<ByteSource> source = SimMaker()(spec->options, simError);
    if (!source) {
        // Prefixes the maker's reason with the text: "sim:x" refused with "bad x" reads 'sim:x':
        // bad x. The null source is still returned below.
        error = "'" + text + "': " + (simError.empty() ? "refused" : simError);
    }
    return source;
}

} // namespace win
