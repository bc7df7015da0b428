#pragma once

#include <string>
#include <vector>

namespace uart {

// Where the kernel lists its consoles. EV_CONSOLE_ACTIVE_FILE and EV_KERNEL_CMDLINE_FILE in the
// environment point them elsewhere, so that the refusal can be tried on stand-in files.
struct ConsoleFiles {
    std::string active = "/sys/class/tty/console/active";
    std::string cmdline = "/proc/cmdline";

    static ConsoleFiles FromEnvironment();
};

// The kernel's names of the active consoles ("ttyS0", "tty0"): from sysfs, or from the console=
// arguments of the kernel command line where sysfs cannot be read. Empty when neither can.
std::vector<std::string> ActiveConsoles(const ConsoleFiles& files);

// The console among `consoles` that the device at `path` is, by name ("ttyS0" is /dev/ttyS0;
// "tty0", the virtual terminal on show, stands for every ttyN; /dev/console is each of them) or
// by device number, so that a symlink counts too; empty when it is none of them. Never opens the
// device.
std::string ConsoleIn(const std::string& path, const std::vector<std::string>& consoles);

// Keeps the tools off the machine's console: never a port's default, and a device the operator
// names only with --force-console.
struct ConsoleGuard {
    ConsoleFiles files;
    bool force = false; // --force-console

    // Empty when `device` may be opened; otherwise the sentence that refuses it. `chosen` tells a
    // device the operator named from a port's default; `what` is how the message names it (the
    // device itself when empty).
    std::string Refusal(const std::string& device, bool chosen, const std::string& what = {}) const;
};

} // namespace uart
