#include "cli/commands.h"
int RunServe(const Args&) { return 2; }
