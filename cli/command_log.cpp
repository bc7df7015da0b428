#include <cstdio>

#include "cli/commands.h"

namespace {
int NotYet(const char* name) {
    std::fprintf(stderr, "evtool %s: not yet available\n", name);
    return 2;
}
} // namespace

int RunDecodeLog(const Args&) { return NotYet("decode --log"); }
int RunStats(const Args&) { return NotYet("stats"); }
int RunRecord(const Args&) { return NotYet("record"); }
int RunExport(const Args&) { return NotYet("export"); }
