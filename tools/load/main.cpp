// load -f<filename.bin> -c<comport>, with the GNU-style options of the service tools.
#include "tools/load/keypress.h"
#include "tools/load/load1.h"
#include "tools/uart/tool_options.h"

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
        std::printf("%s", uart::kToolOptionsHelp);
        return 0;
    }
    auto uart = uart::MakeUart(options, error);
    if (!uart) {
        std::fprintf(stderr, "load: %s.\n", error.c_str());
        return load::kCantOpen;
    }
    load::LoadEnv env;
    env.uart = uart.get();
    env.waitForKey = [] { load::WaitForKeyPress(STDIN_FILENO); };
    env.timeout = options.timeout;
    const int status = load::RunLoad(options.args, env);
    uart::ReportSimulation(*uart, stderr);
    return status;
}
