// What the system can say of a SOURCE that would not open: the text and the
// file system alone, so that the Qt-free evtool says it too.
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "cli/live_source.h"
#include "sources/source_spec.h"

std::string LiveSources::WhyNotOpened(const std::string& text) {
    std::string error;
    const auto spec = win::ParseSource(text, error);
    if (!spec) {
        return error;
    }
    const std::string& path = spec->path;
    switch (spec->kind) {
    case win::SourceSpec::Kind::Device:
        if (::access(path.c_str(), R_OK | W_OK) != 0) {
            return std::strerror(errno);
        }
        return {};
    case win::SourceSpec::Kind::Replay:
    case win::SourceSpec::Kind::ReplayFast:
    case win::SourceSpec::Kind::Log:
        if (::access(path.c_str(), R_OK) != 0) {
            return "'" + path + "': " + std::strerror(errno);
        }
        return {};
    default:
        return {};
    }
}
