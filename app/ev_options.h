// The command line of EV.
#pragma once

#include <string>
#include <vector>

struct EVOptions {
    bool headless = false;
    std::string script;             // --script FILE (headless)
    std::vector<std::string> ports; // --port COMn=SOURCE, in order
    bool listPorts = false;
    bool help = false;
    bool version = false;
};

// False, with error set, for an unknown option or a missing value.
bool ParseEVOptions(const std::vector<std::string>& args, EVOptions& options, std::string& error);

// The text of EV --help.
const char* EVHelpText();
