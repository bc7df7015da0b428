#include "cli/live_source.h"

#include <QCoreApplication>

#include "sources/byte_source_factory.h"

namespace {

// QCoreApplication keeps a reference to its argc: both live as long as it.
int applicationArgc = 1;
char applicationName[] = "evtool";
char* applicationArgv[] = {applicationName, nullptr};

} // namespace

LiveSources::LiveSources() {
    if (QCoreApplication::instance() == nullptr) {
        application_ = std::make_shared<QCoreApplication>(applicationArgc, applicationArgv);
    }
}

LiveSources::~LiveSources() = default;

std::shared_ptr<win::ByteSource> LiveSources::Make(const std::string& text, std::string& error) {
    return win::MakeByteSource(text, error);
}
