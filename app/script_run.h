// EV on the scripted host: the whole program, driven by a script of user
// actions, with a transcript of what it shows.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "headless_host/script.h"
#include "platform/win_types.h"

struct ScriptRunOptions {
    // The free memory the About box is told of; the machine's own when unset.
    std::optional<std::uint64_t> freeMemoryBytes;
};

// Runs the program until it ends, the ports as they are mapped. Returns the
// exit status: the program's own, or 1 when the script failed (`error` then
// says where and why).
int RunEVScript(std::vector<win::ScriptStep> steps, std::ostream& transcript, std::string& error,
                const ScriptRunOptions& options = {});
