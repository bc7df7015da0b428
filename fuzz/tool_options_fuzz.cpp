// The command lines of load, linea and lineb: the GNU-style options they all
// take (the --simulate= text included), then load's own parser and the rest
// of load against the simulated micro-controller. Input: the arguments after
// the program name, one a line.
//
// Holds: a parse that succeeds keeps every other argument, in order, and
// gives the same options again from its own canonical spelling; a setup that
// parses stays in its ranges; load ends with one of its statuses, and with 0
// only when the simulated micro-controller saw no protocol error. No real port is ever made: the
// backends other than the simulation are never built.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "sim/micro_controller.h"
#include "tools/load/load1.h"
#include "tools/uart_access/simulated_uart.h"
#include "tools/uart_access/tool_options.h"

const char* const fuzzsupport::kTarget = "tool options";

namespace {

using fuzzsupport::Fail;
using fuzzsupport::kMaxArgs;

constexpr char kUserFile[] = "user.bin";

// load's folder: the RAM loader and a small user file, one folder per process.
const std::filesystem::path& LoadDir() {
    static const std::filesystem::path dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/ev-tool-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            Fail("no scratch folder");
        }
        std::ofstream(pattern + "/romload.bin", std::ios::binary) << std::string(200, '\x5A');
        std::ofstream(pattern + "/" + kUserFile, std::ios::binary) << std::string(40, '\x33');
        static const std::string made = pattern;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(made, ec);
        });
        return std::filesystem::path(pattern);
    }();
    return dir;
}

std::FILE* Discard() {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    return sink;
}

bool SameOptions(const uart::ToolOptions& a, const uart::ToolOptions& b) {
    if (a.backend != b.backend || a.device != b.device || a.simulate != b.simulate ||
        a.timeout != b.timeout || a.help != b.help || a.args.size() != b.args.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.args.size(); ++i) {
        if (std::string_view(a.args[i]) != std::string_view(b.args[i])) {
            return false;
        }
    }
    return true;
}

// The options spelt out again, each in the one form the parser takes.
std::vector<std::string> Canonical(const uart::ToolOptions& o) {
    std::vector<std::string> words;
    for (char* arg : o.args) {
        words.emplace_back(arg);
    }
    switch (o.backend) {
    case uart::ToolOptions::Backend::Device:
        words.push_back("--device=" + o.device);
        break;
    case uart::ToolOptions::Backend::DirectIo:
        words.push_back("--direct-io");
        break;
    case uart::ToolOptions::Backend::Simulate:
        words.push_back("--simulate=" + o.simulate);
        break;
    case uart::ToolOptions::Backend::KernelDevice:
        break;
    }
    words.push_back("--timeout=" + std::to_string(o.timeout.count()));
    if (o.help) {
        words.push_back("--help");
    }
    return words;
}

std::vector<char*> Argv(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    return argv;
}

void CheckSetup(const uart::ToolOptions& options, sim::MicroControllerSetup& setup) {
    std::string error;
    if (!sim::ParseMicroControllerSetup(options.simulate, setup, error)) {
        if (error.empty()) {
            Fail("a refused --simulate text without a reason");
        }
        setup = {};
        return;
    }
    if (setup.echoMismatchAt < 0 || setup.echoMismatchAt > 256 || setup.readbackMismatchAt < 0 ||
        setup.readbackMismatchAt > 2048 || setup.slowMs < 0 || setup.slowMs > 600000) {
        Fail("a --simulate value out of its range");
    }
    std::string makeError;
    if (uart::MakeUart(options, makeError) == nullptr) {
        Fail("a setup that parses but makes no UART");
    }
}

void RunLoad(const uart::ToolOptions& options, sim::MicroControllerSetup setup) {
    // The line takes no time here, so that a run costs microseconds.
    setup.slowMs = 0;
    setup.paced = false;
    uart::SimulatedUart port(setup);
    load::LoadEnv env;
    env.uart = &port;
    env.out = Discard();
    env.err = Discard();
    env.timeout = std::chrono::milliseconds(1);
    env.dir = LoadDir();
    const int status = load::RunLoad(options.args, env);
    switch (status) {
    case load::kDownloadComplete:
    case load::kDataMismatch:
    case load::kCantOpen:
    case load::kTooLong:
    case load::kNoAnswer:
    case load::kPortFailure:
        break;
    default:
        Fail("load ended with a status it does not have");
    }
    if (status == load::kDownloadComplete && !port.model().protocolErrors().empty()) {
        Fail("a complete download that broke the line protocol");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words{"load"};
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty() && words.size() <= kMaxArgs) {
        const std::size_t end = rest.find('\n');
        std::string word(rest.substr(0, end));
        // An argument of a real command line ends at its first NUL.
        word.resize(std::string_view(word.c_str()).size());
        words.push_back(std::move(word));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    std::vector<char*> argv = Argv(words);
    uart::ToolOptions options;
    std::string error;
    if (!uart::TakeToolOptions(static_cast<int>(argv.size()), argv.data(), options, error)) {
        if (error.empty()) {
            Fail("a refused command line without a reason");
        }
        return 0;
    }
    std::size_t plain = 0;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i].rfind("--", 0) != 0) {
            if (plain + 1 >= options.args.size() || options.args[plain + 1] != argv[i]) {
                Fail("an argument that is not an option was lost or moved");
            }
            ++plain;
        }
    }
    if (options.args.size() != plain + 1 || options.args[0] != argv[0]) {
        Fail("the arguments kept are not the program name and the plain arguments");
    }
    if ((options.backend == uart::ToolOptions::Backend::Device) == options.device.empty()) {
        Fail("--device without a path, or a path without --device");
    }
    std::vector<std::string> again = Canonical(options);
    std::vector<char*> againArgv = Argv(again);
    uart::ToolOptions reparsed;
    if (!uart::TakeToolOptions(static_cast<int>(againArgv.size()), againArgv.data(), reparsed,
                               error) ||
        !SameOptions(options, reparsed)) {
        Fail("the options spelt out again parse differently");
    }
    sim::MicroControllerSetup setup;
    if (options.backend == uart::ToolOptions::Backend::Simulate) {
        CheckSetup(options, setup);
    }
    if (!options.help) {
        RunLoad(options, setup);
    }
    return 0;
}
