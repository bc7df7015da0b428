#include <cstdio>

#include "cli/commands.h"

int RunRender(const Args&) {
    std::fprintf(stderr, "evtool render: not yet available\n");
    return 2;
}
