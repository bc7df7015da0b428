#include "cli/live_source.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "sources/byte_source_factory.h"

namespace {

// QCoreApplication keeps a reference to its argc: both live as long as it.
int applicationArgc = 1;
char applicationName[] = "evtool";
char* applicationArgv[] = {applicationName, nullptr};

} // namespace

LiveSources::LiveSources() {
    if (QCoreApplication::instance() == nullptr) {
        application_ = std::make_unique<QCoreApplication>(applicationArgc, applicationArgv);
    }
}

LiveSources::~LiveSources() = default;

std::shared_ptr<win::ByteSource> LiveSources::Make(const std::string& text, std::string& error) {
    return win::MakeByteSource(text, error);
}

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
        if (::access(path.c_str(), R_OK) != 0) {
            return "'" + path + "': " + std::strerror(errno);
        }
        return {};
    default:
        return {};
    }
}
