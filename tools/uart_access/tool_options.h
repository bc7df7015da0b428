#pragma once

#include "tools/uart_access/console_guard.h"
#include "uart_registers/uart.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace uart {

// Which program's options: linea and lineb send no data and wait for nothing, so they take
// neither --timeout nor a simulated micro-controller's faults.
enum class ToolKind { Load, ModemLine };

// The GNU-style options the service tools take before their own parser sees the command line.
struct ToolOptions {
    enum class Backend { KernelDevice, Device, DirectIo, Simulate };
    Backend backend = Backend::KernelDevice;
    std::string device;   // --device=PATH
    std::string simulate; // --simulate[=...]
    std::chrono::milliseconds timeout{2000};
    ConsoleGuard console; // --force-console, and where the consoles are listed
    bool help = false;
    bool version = false;
    std::vector<char*> args; // argv[0] and every argument that is not one of ours
};

// The options `kind` takes, one line each, for --help.
std::string ToolOptionsHelp(ToolKind kind);

// Takes every argument beginning with "--" out of argv into `options`. Returns false, with `error`
// set, for an unknown or malformed option, one that `kind` does not take, or more than one
// backend.
bool TakeToolOptions(int argc, char** argv, ToolOptions& options, std::string& error,
                     ToolKind kind = ToolKind::Load);

// The chosen backend, not yet opened. Null, with `error` set, when --simulate's text is wrong.
std::unique_ptr<Uart> MakeUart(const ToolOptions& options, std::string& error);

// What a simulated backend saw, written to `to`; nothing for the other backends.
void ReportSimulation(const Uart& uart, std::FILE* to);

// "NAME VERSION", the answer to --version.
void PrintVersion(const char* name, std::FILE* to);

} // namespace uart
