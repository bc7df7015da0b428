// linea -c<comport> and lineb -c<comport>: set the modem control lines of COM1 or COM2 to the
// state load uses during a download (linea, RTS) or leaves after one (lineb, DTR). One source,
// built with MODEMLINE_NAME and MODEMLINE_VALUE.
#include "tools/uart_access/tool_options.h"

#include <cstdint>
#include <cstdio>
#include <strings.h>

#if !defined(MODEMLINE_NAME) || !defined(MODEMLINE_VALUE)
#error "build with MODEMLINE_NAME and MODEMLINE_VALUE"
#endif

namespace {

constexpr const char kName[] = MODEMLINE_NAME;
// Both the byte written to the modem control register and the exit status of a successful run, so
// success is this number and not 0.
constexpr std::uint8_t kModemControlValue = MODEMLINE_VALUE;

// A shell sees these modulo 256: -1 as 255, -2 as 254 and -5 as 251.
constexpr int kHelpStatus = -1;
constexpr int kBadOption = -2;
constexpr int kPortFailure = -5;

void Usage() {
    std::printf("Usage:  %s -c<comport>\n", kName);
    std::printf("where:  comport = 'com1' or 'com2' \n");
}

void ExitStatusHelp() {
    // %-3d pads the status to three columns, in line with the fixed ones below it.
    std::printf("Exit status:\n"
                "  %-3d  the lines were set\n"
                "  0    no argument (the usage text), --help or --version\n"
                "  255  -h, -H or -?: the usage text (-1)\n"
                "  254  a bad option (-2)\n"
                "  251  the serial port cannot be used: unreachable, the system console, lost, or\n"
                "       without modem control lines (-5)\n",
                kModemControlValue);
}

} // namespace

int main(int argc, char** argv) {
    uart::ToolOptions options;
    std::string error;
    if (!uart::TakeToolOptions(argc, argv, options, error, uart::ToolKind::ModemLine)) {
        std::fprintf(stderr, "%s: %s.\n", kName, error.c_str());
        return kBadOption;
    }
    if (options.help) {
        Usage();
        std::printf("%s", uart::ToolOptionsHelp(uart::ToolKind::ModemLine).c_str());
        ExitStatusHelp();
        return 0;
    }
    if (options.version) {
        uart::PrintVersion(kName, stdout);
        return 0;
    }
    // The UART is made before the remaining arguments are looked at, so a failure here gives
    // kBadOption even when no argument was given. The port itself is opened only after parsing.
    auto port = uart::MakeUart(options, error);
    if (!port) {
        std::fprintf(stderr, "%s: %s.\n", kName, error.c_str());
        return kBadOption;
    }

    // 1.
    const std::vector<char*>& args = options.args;
    if (args.size() < 2) {
        Usage();
        return 0;
    }

    // 2. A word without "-" ends the parsing.
    std::uint16_t comaddrs = uart::kCom2;
    // Parsing also stops at an empty argument, while a lone "-" falls to the default case and is
    // skipped. With "-ccom1 x -ccom2" the port is com1; without the x, the later option wins and
    // it is com2.
    for (std::size_t i = 1; i < args.size() && args[i][0] == '-'; ++i) {
        const char* arg = args[i];
        switch (arg[1]) {
        case 'c':
        case 'C':
            // The value must be attached to the letter: "-c com1" compares an empty value, falls
            // back to com2, and then stops at the word com1.
            if (strcasecmp(arg + 2, "com1") == 0) {
                comaddrs = uart::kCom1;
            } else if (strcasecmp(arg + 2, "com2") == 0) {
                comaddrs = uart::kCom2;
            } else {
                std::printf("Unknown com port selected - using com2:\n");
                comaddrs = uart::kCom2;
            }
            break;
        case '?':
        case 'h':
        case 'H':
            // Returns before the port is opened, so asking for help leaves the lines alone even
            // after a valid -c.
            Usage();
            return kHelpStatus;
        default:
            break;
        }
    }

    // 3. Setting the lines is the whole job: a port without them is an error.
    if (!port->Open(comaddrs, error)) {
        std::fprintf(stderr, "%s: %s.\n", kName, error.c_str());
        return kPortFailure;
    }
    // load only warns in this case and carries on, since it can still transfer data without these
    // lines.
    if (!port->HasModemLines()) {
        std::fprintf(stderr, "%s: %s has no modem control lines (RTS, DTR) to set.\n", kName,
                     port->Name().c_str());
        return kPortFailure;
    }
    port->outp(comaddrs + uart::kModemControl, kModemControlValue);
    uart::ReportSimulation(*port, stderr);
    // Checked after the write, so a line lost by then ends in kPortFailure instead of the success
    // status. The simulation report has been made by this point either way.
    if (port->LineLost()) {
        std::fprintf(stderr, "%s: the serial line was lost.\n", kName);
        return kPortFailure;
    }
    return kModemControlValue;
}
