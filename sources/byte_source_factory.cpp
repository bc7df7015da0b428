/*
 * Turns source texts into ByteSource objects and puts them behind the COM ports. MakeByteSource
 * leaves the reading to ParseSource and picks a class by the form's kind; ApplyPortMap calls it
 * for each mapped port and hands the results to MapCommPort. Errors travel up as text, and
 * ApplyPortMap puts the port's name in front.
 */
#include "sources/byte_source_factory.h"

#include <array>

#include "platform/comm.h"
#include "platform/log_playback_source.h"
#include "platform/replay_byte_source.h"
#include "qt_sources/serial_device_source.h"
#include "qt_sources/tcp_byte_source.h"
#include "sources/tcp_socket_source.h"
#include "sim/simulator_byte_source.h"

namespace win {

namespace {

std::string ComName(int index) {
    return "COM" + std::to_string(index + 1);
}

} // namespace

std::shared_ptr<ByteSource> MakeByteSource(const std::string& text, std::string& error) {
    const std::optional<SourceForm> form = ParseSource(text, error);
    if (!form) {
        return nullptr;
    }
    switch (form->kind) {
    case SourceForm::Kind::Device:
        return std::make_shared<SerialDeviceSource>(form->path);
    case SourceForm::Kind::Tcp:
#ifdef __linux__
        // Plain sockets: Qt's event dispatch and buffering add only cost here.
        return std::make_shared<TcpSocketSource>(form->host, form->port);
#else
        return std::make_shared<TcpByteSource>(form->host, form->port);
#endif
    case SourceForm::Kind::Replay:
        return std::make_shared<PacedReplaySource>(form->path);
    case SourceForm::Kind::ReplayFast:
        return std::make_shared<FastReplaySource>(form->path);
    case SourceForm::Kind::Log:
        return std::make_shared<LogPlaybackSource>(form->path, form->speed);
    case SourceForm::Kind::Sim:
        break;
    }
    // Reached by the Sim case alone, since the others return. The reason is collected apart from
    // error so that the source text can go in front of it.
    std::string simError;
    std::shared_ptr<ByteSource> source = sim::MakeSimulatorSource(form->options, simError);
    if (!source) {
        error = "'" + text + "': " + (simError.empty() ? "refused" : simError);
    }
    return source;
}

bool ApplyPortMap(const PortMap& map, std::string& error) {
    // Sources are all made before the first port is mapped, so a failure at COM3 leaves COM1 and
    // COM2 as they were. An unmapped port keeps its null entry.
    std::array<std::shared_ptr<ByteSource>, kCommPortCount> made;
    for (int i = 0; i < kCommPortCount; ++i) {
        if (map.sources[i].empty()) {
            continue;
        }
        std::string why;
        made[i] = MakeByteSource(map.sources[i], why);
        if (!made[i]) {
            error = ComName(i) + ": " + why;
            return false;
        }
    }
    for (int i = 0; i < kCommPortCount; ++i) {
        MapCommPort(ComName(i), made[i]);
    }
    return true;
}

} // namespace win
