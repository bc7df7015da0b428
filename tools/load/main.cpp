// load -f<filename.bin> -c<comport>, with the GNU-style options of the service tools.
#include "tools/load/keypress.h"
#include "tools/load/load1.h"
#include "tools/uart_access/tool_options.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    uart::ToolOptions options;
    std::string error;
    if (!uart::TakeToolOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "load: %s.\n", error.c_str());
        return load::kCantOpen;
    }
    if (options.help) {
        load::PrintUsage(stdout);
        std::printf("%s%s", uart::ToolOptionsHelp(uart::ToolKind::Load).c_str(),
                    load::kExitStatusHelp);
        return 0;
    }
    if (options.version) {
        uart::PrintVersion("load", stdout);
        return 0;
    }
    auto uart = uart::MakeUart(options, error);
    if (!uart) {
        std::fprintf(stderr, "load: %s.\n", error.c_str());
        return load::kCantOpen;
    }
    load::LoadEnv env;
    env.uart = uart.get();
    env.waitForKey = [] {
        // The prompt is for the operator at the keyboard, not part of the transcript.
        const bool terminal = ::isatty(STDIN_FILENO);
        if (terminal) {
            std::fprintf(stderr, "Press any key to start the download...");
        }
        load::WaitForKeyPress(STDIN_FILENO);
        if (terminal) {
            std::fprintf(stderr, "\n"); // the transcript goes on on a line of its own
        }
    };
    env.timeout = options.timeout;
    const int status = load::RunLoad(options.args, env);
    uart::ReportSimulation(*uart, stderr);
    return status;
}
