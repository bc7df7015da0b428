/*
 * Turns the command line into a ToolOptions and that into a backend. TakeToolOptions sorts the
 * arguments, leaving those without "--" in `args` for the tool's own parser; MakeUart then builds
 * the one backend chosen, handing the console guard to those that touch real hardware. The
 * simulation text is only stored at first and parsed in MakeUart, so a mistake in it shows up
 * there. ReportSimulation is meant for after the run, when the model has something to tell.
 */
#include "tools/uart_access/tool_options.h"

#include "tools/uart_access/direct_io_uart.h"
#include "tools/uart_access/serial_device_uart.h"
#include "tools/uart_access/simulated_uart.h"

#include "ev_version.h"

#include <charconv>
#include <string_view>

namespace uart {

namespace {

// Which programs a line of the help belongs to.
enum class For { Both, Load, ModemLine };

struct HelpLine {
    For only;
    const char* text;
};

constexpr HelpLine kHelp[] = {
    {For::Both, "  --device=PATH   use the serial device PATH (default: /dev/ttyS0 for com1,\n"
                "                  /dev/ttyS1 for com2, unless it is the system console)\n"},
    {For::Both, "  --force-console allow a --device= or --direct-io port that is the system "
                "console\n"},
    {For::Both, "  --direct-io     drive the UART's I/O ports directly (needs root or "
                "CAP_SYS_RAWIO)\n"},
    {For::Load, "  --simulate[=F]  talk to a simulated micro-controller; F is a comma-separated "
                "list of\n"
                "                  echo-mismatch:N, readback-mismatch:N, silent, slow:MS, paced\n"},
    {For::ModemLine, "  --simulate      write to a simulated UART and report the write on "
                     "stderr\n"},
    {For::Load, "  --timeout=MS    give up on a silent micro-controller after MS milliseconds "
                "(default 2000)\n"},
    {For::Both, "  --help          show this text\n"},
    {For::Both, "  --version       show the version\n"},
};

// KernelDevice doubles as "nothing chosen yet", so the first choice always passes. Repeating the
// same backend is accepted: with two --device= options the later path wins, while --device=PATH
// followed by --direct-io fails.
bool SetBackend(ToolOptions& options, ToolOptions::Backend backend, std::string& error) {
    if (options.backend != ToolOptions::Backend::KernelDevice && options.backend != backend) {
        error = "choose one of --device, --direct-io and --simulate";
        return false;
    }
    options.backend = backend;
    return true;
}

} // namespace

std::string ToolOptionsHelp(ToolKind kind) {
    const For wanted = kind == ToolKind::Load ? For::Load : For::ModemLine;
    std::string help = "Options:\n";
    for (const HelpLine& line : kHelp) {
        // --simulate has one entry for each kind of tool, so this filter shows it once, in the
        // wording that fits.
        if (line.only == For::Both || line.only == wanted) {
            help += line.text;
        }
    }
    return help;
}

bool TakeToolOptions(int argc, char** argv, ToolOptions& options, std::string& error,
                     ToolKind kind) {
    // Clears whatever an earlier call left. After a failure `options` holds the arguments taken up
    // to the bad one.
    options = {};
    options.console.files = ConsoleFiles::FromEnvironment();
    const bool load = kind == ToolKind::Load;
    if (argc > 0) {
        options.args.push_back(argv[0]);
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Arguments with a single dash pass through too, in their order. The pointers are argv's
        // own, so argv must outlive `options`. A bare "--" is not a separator here: it ends as an
        // unknown option.
        if (arg.substr(0, 2) != "--") {
            options.args.push_back(argv[i]);
            continue;
        }
        const std::size_t equals = arg.find('=');
        // Splits at the first '=' only, so "--device=a=b" gives the value "a=b". Without one,
        // `equals` is npos and the name is the whole argument.
        const std::string_view name = arg.substr(0, equals);
        const bool hasValue = equals != std::string_view::npos;
        const std::string_view value = hasValue ? arg.substr(equals + 1) : std::string_view{};
        if (name == "--device" && hasValue && !value.empty()) {
            if (!SetBackend(options, ToolOptions::Backend::Device, error)) {
                return false;
            }
            options.device = value;
        } else if (name == "--direct-io" && !hasValue) {
            if (!SetBackend(options, ToolOptions::Backend::DirectIo, error)) {
                return false;
            }
        } else if (name == "--force-console" && !hasValue) {
            options.console.force = true;
        } else if (name == "--simulate" && (load || !hasValue)) {
            if (!SetBackend(options, ToolOptions::Backend::Simulate, error)) {
                return false;
            }
            options.simulate = value;
        } else if (name == "--timeout" && hasValue && load) {
            long long ms = 0;
            const char* end = value.data() + value.size();
            auto [ptr, ec] = std::from_chars(value.data(), end, ms);
            // from_chars stops at the first character that is no digit, so "20s" leaves `ptr`
            // short of `end` and is refused; an empty value or one too big for `ms` sets `ec`. The
            // upper limit is one hour.
            if (ec != std::errc() || ptr != end || ms < 1 || ms > 3600000) {
                error = "--timeout takes milliseconds from 1 to 3600000";
                return false;
            }
            options.timeout = std::chrono::milliseconds(ms);
        } else if (name == "--help" && !hasValue) {
            options.help = true;
        } else if (name == "--version" && !hasValue) {
            options.version = true;
        } else {
            // Known names in the wrong form end here as well: --help=1, --device without a path,
            // or --timeout for a ModemLine tool.
            error = "unknown option '" + std::string(arg) + "' (see --help)";
            return false;
        }
    }
    return true;
}

std::unique_ptr<Uart> MakeUart(const ToolOptions& options, std::string& error) {
    switch (options.backend) {
    case ToolOptions::Backend::KernelDevice:
        // The empty path makes Open pick the kernel device for its port and count it as not
        // chosen, so the guard refuses a console there even with --force-console.
        return std::make_unique<SerialDeviceUart>(std::string{}, options.console);
    case ToolOptions::Backend::Device:
        return std::make_unique<SerialDeviceUart>(options.device, options.console);
    case ToolOptions::Backend::DirectIo:
        return std::make_unique<DirectIoUart>(options.console);
    case ToolOptions::Backend::Simulate: {
        sim::MicroControllerSetup setup;
        if (!sim::ParseMicroControllerSetup(options.simulate, setup, error)) {
            return nullptr;
        }
        return std::make_unique<SimulatedUart>(setup);
    }
    }
    // Reached only with a value outside the enumeration; `error` is then left as it was.
    return nullptr;
}

void ReportSimulation(const Uart& uart, std::FILE* to) {
    // The cast gives null for any other backend, which is how those print nothing.
    if (const auto* simulated = dynamic_cast<const SimulatedUart*>(&uart)) {
        simulated->model().Report(to);
    }
}

void PrintVersion(const char* name, std::FILE* to) {
    std::fprintf(to, "%s %s\n", name, kEvVersion);
}

} // namespace uart
