#pragma once

#include "uart/uart.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace uart {

// The GNU-style options the service tools take before their own parser sees the command line.
struct ToolOptions {
    enum class Backend { KernelDevice, Device, DirectIo, Simulate };
    Backend backend = Backend::KernelDevice;
    std::string device;   // --device=PATH
    std::string simulate; // --simulate[=...]
    std::chrono::milliseconds timeout{2000};
    bool help = false;
    std::vector<char*> args; // argv[0] and every argument that is not one of ours
};

// Help text for the options, one line each.
extern const char kToolOptionsHelp[];

// Takes every argument beginning with "--" out of argv into `options`. Returns false, with `error`
// set, for an unknown or malformed option or more than one backend.
bool TakeToolOptions(int argc, char** argv, ToolOptions& options, std::string& error);

// The chosen backend, not yet opened. Null, with `error` set, when --simulate's text is wrong.
std::unique_ptr<Uart> MakeUart(const ToolOptions& options, std::string& error);

// What a simulated backend saw, written to `to`; nothing for the other backends.
void ReportSimulation(const Uart& uart, std::FILE* to);

} // namespace uart
