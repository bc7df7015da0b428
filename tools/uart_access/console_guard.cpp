/*
 * Decides whether a device is one of the machine's consoles and words the refusal.
 * ConsoleGuard::Refusal reads the console list afresh on each call through ActiveConsoles, then
 * has ConsoleIn match the device against it by name and by device number. An empty string means
 * "no objection" all the way through.
 */
#include "tools/uart_access/console_guard.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>
#include <sys/stat.h>

namespace uart {

namespace {

std::string WithoutDev(std::string_view name) {
    if (name.starts_with("/dev/")) {
        name.remove_prefix(5);
    }
    return std::string(name);
}

// Splits on white space. An empty file counts as read, with no words, so ActiveConsoles then
// returns an empty list and does not fall back to the command line.
bool ReadWords(const std::string& path, std::vector<std::string>& words) {
    std::ifstream file(path);
    if (!file) {
        return false;
    }
    words.assign(std::istream_iterator<std::string>(file), std::istream_iterator<std::string>());
    return !file.bad();
}

// A virtual terminal: tty followed by digits only (tty0 is the one on show).
bool IsVirtualTerminal(std::string_view name) {
    return name.size() > 3 && name.starts_with("tty") &&
           std::all_of(name.begin() + 3, name.end(),
                       [](unsigned char c) { return std::isdigit(c); });
}

// Symlinks and other names of one device node: the same device number.
bool SameDevice(const std::string& a, const std::string& b) {
    // stat follows symlinks, and st_rdev is the number of the device a node stands for, not of the
    // file system holding it. A path that cannot be examined matches nothing.
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && S_ISCHR(sa.st_mode) &&
           S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

} // namespace

ConsoleFiles ConsoleFiles::FromEnvironment() {
    ConsoleFiles files;
    if (const char* active = std::getenv("EV_CONSOLE_ACTIVE_FILE")) {
        files.active = active;
    }
    if (const char* cmdline = std::getenv("EV_KERNEL_CMDLINE_FILE")) {
        files.cmdline = cmdline;
    }
    return files;
}

std::vector<std::string> ActiveConsoles(const ConsoleFiles& files) {
    std::vector<std::string> consoles;
    if (ReadWords(files.active, consoles)) {
        return consoles;
    }
    std::vector<std::string> words;
    if (!ReadWords(files.cmdline, words)) {
        return {};
    }
    for (const std::string& word : words) {
        if (word == "--") {
            break; // the rest is for init
        }
        if (word.starts_with("console=")) {
            // "console=ttyS0,115200n8" has its comma at 13, so 13 - 8 = 5 characters give "ttyS0".
            // Without a comma the count is huge and substr stops at the end of the word.
            const std::string name = word.substr(8, word.find(',') - 8);
            if (!name.empty()) {
                consoles.push_back(WithoutDev(name));
            }
        }
    }
    return consoles;
}

std::string ConsoleIn(const std::string& path, const std::vector<std::string>& consoles) {
    const std::string name = WithoutDev(path);
    for (const std::string& listed : consoles) {
        const std::string console = WithoutDev(listed);
        if (name == console || name == "console" ||
            (console == "tty0" && IsVirtualTerminal(name)) || SameDevice(path, "/dev/" + console)) {
            return console;
        }
    }
    return {};
}

std::string ConsoleGuard::Refusal(const std::string& device, bool chosen,
                                  const std::string& what) const {
    const std::string console = ConsoleIn(device, ActiveConsoles(files));
    if (console.empty()) {
        return {};
    }
    const std::string named =
        (what.empty() ? device : what) + " is the system console (" + console + ")";
    // Tested before `force`, so --force-console never opens up a port's default device, only one
    // the operator chose.
    if (!chosen) {
        return named + " and is never used by default: choose the serial port with --device=PATH";
    }
    if (force) {
        return {};
    }
    return named + ": add --force-console to use it all the same";
}

} // namespace uart
