// The GNU-style options are taken out before the tools' own parsers see the command line.
#include "tools/uart_access/tool_options.h"

#include <gtest/gtest.h>

namespace {

using Backend = uart::ToolOptions::Backend;

struct Parsed {
    std::vector<std::string> text; // what options.args points into
    bool ok;
    uart::ToolOptions options;
    std::string error;
};

Parsed Take(std::vector<std::string> args) {
    Parsed parsed;
    // `options.args` will point into these strings, so the vector must be complete before their
    // addresses are taken: a later insertion could move them. Returning `parsed` keeps the
    // addresses, since moving a vector hands over its elements in place, but a copy of a Parsed
    // would still point into the original.
    parsed.text = std::move(args);
    parsed.text.insert(parsed.text.begin(), "load");
    std::vector<char*> argv;
    for (std::string& arg : parsed.text) {
        argv.push_back(arg.data());
    }
    parsed.ok = uart::TakeToolOptions(static_cast<int>(argv.size()), argv.data(), parsed.options,
                                      parsed.error);
    return parsed;
}

std::vector<std::string> Rest(const uart::ToolOptions& options) {
    // The first element is the program name, "load", which Take puts in front.
    return {options.args.begin() + 1, options.args.end()};
}

TEST(ToolOptions, LongOptionsAreTakenOutAnywhere) {
    // Long options stand between short ones and a plain word here; what is left must keep its
    // order.
    const Parsed p = Take({"-fuser.bin", "--simulate=silent", "x", "--timeout=250", "-ccom1"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.backend, Backend::Simulate);
    EXPECT_EQ(p.options.simulate, "silent");
    EXPECT_EQ(p.options.timeout.count(), 250);
    EXPECT_EQ(Rest(p.options), (std::vector<std::string>{"-fuser.bin", "x", "-ccom1"}));
}

TEST(ToolOptions, ChoosesOneBackend) {
    struct Case {
        std::vector<std::string> args;
        Backend backend;
        std::string device;
    };
    // With no long option the kernel's device is chosen. Naming the same backend twice is
    // accepted, and the timeout stays at its default of 2000 ms throughout.
    const Case cases[] = {
        {{"-ccom1"}, Backend::KernelDevice, ""},
        {{"--device=/dev/ttyUSB0"}, Backend::Device, "/dev/ttyUSB0"},
        {{"--direct-io"}, Backend::DirectIo, ""},
        {{"--simulate"}, Backend::Simulate, ""},
        {{"--simulate", "--simulate=slow:3"}, Backend::Simulate, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Parsed p = Take(c.args);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.options.backend, c.backend);
        EXPECT_EQ(p.options.device, c.device);
        EXPECT_EQ(p.options.timeout.count(), 2000);
    }
}

TEST(ToolOptions, RefusesWhatItDoesNotKnow) {
    // Covers shortened names, missing or unwanted values, timeouts that are not positive numbers,
    // a bare "--", and two different backends in one command.
    const std::vector<std::string> cases[] = {
        {"--simulat"},
        {"--device"},
        {"--device="},
        {"--direct-io=yes"},
        {"--timeout=0"},
        {"--timeout=abc"},
        {"--timeout=-5"},
        {"--"},
        {"--simulate", "--device=/dev/ttyUSB0"},
        {"--direct-io", "--simulate"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Parsed p = Take(args);
        EXPECT_FALSE(p.ok);
        EXPECT_FALSE(p.error.empty());
    }
}

TEST(ToolOptions, MakeUartRefusesAWrongSimulation) {
    const Parsed p = Take({"--simulate=echo-mismatch:x"});
    // The parser takes any text after "--simulate=". Only MakeUart checks it, and it answers a
    // wrong one with null and a message.
    ASSERT_TRUE(p.ok);
    std::string error;
    EXPECT_EQ(uart::MakeUart(p.options, error), nullptr);
    EXPECT_NE(error.find("unknown simulation 'echo-mismatch:x'"), std::string::npos);
}

} // namespace
