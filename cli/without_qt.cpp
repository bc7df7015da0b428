// The parts of evtool that need Qt, as the Qt-free evtool has them: the
// routing table sends those commands to the companion before they get here;
// should one come anyway, it goes to the companion from here.
#include <cstdlib>

#include "cli/companion.h"
#include "cli/live_source.h"

LiveSources::LiveSources() = default;
LiveSources::~LiveSources() = default;

std::shared_ptr<win::ByteSource> LiveSources::Make(const std::string&, std::string&) {
    std::exit(RunInCompanion("--port"));
}

int RunPlot(const Args&) {
    return RunInCompanion("plot");
}
