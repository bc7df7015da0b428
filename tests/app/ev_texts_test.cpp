// What a newcomer reads from EV itself: --version, --help, --list-ports, and
// a start without warning noise where no runtime directory is set.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "ev_version.h"

namespace {

// Standard output (and, with `withStderr`, standard error) of a shell command.
std::string Output(const std::string& command, bool withStderr = false) {
    std::string out;
    FILE* p = popen((command + (withStderr ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) {
        out.append(buffer, n);
    }
    pclose(p);
    return out;
}

TEST(EvTexts, VersionNamesTheKitAndTheMonitorsOwnVersionAndDate) {
    const std::string version = Output(std::string(EV_PATH) + " --version");
    EXPECT_EQ(version,
              std::string("EV ") + kEvVersion + " (the monitor EV14.043, built 01/11/96)\n");
}

TEST(EvTexts, HelpListsTheKeysAndTheExampleScripts) {
    const std::string help = Output(std::string(EV_PATH) + " --help");
    for (const char* needed :
         {"Shift+Page Up", "Shift+Page Down", "Ctrl+T", "Escape", "Ctrl+=", "Ctrl+-", "Ctrl+0",
          "examples/live-session.script", "examples/review.script", "examples/settings.script"}) {
        EXPECT_NE(help.find(needed), std::string::npos) << needed;
    }
}

TEST(EvTexts, ListPortsSaysAConsoleIsLeftOutWithoutOfferingToMapIt) {
    const std::string ports = Output(std::string(EV_PATH) + " --list-ports");
    EXPECT_EQ(ports.find("map it"), std::string::npos) << ports;
    EXPECT_NE(ports.find("COM1"), std::string::npos) << ports;
}

// As root or under su, no XDG_RUNTIME_DIR is set: the desktop program starts
// without Qt's warning about it.
TEST(EvTexts, NoRuntimeDirectoryWarningAtStart) {
    const std::string err = testing::TempDir() + "ev_texts_" + std::to_string(::getpid()) + ".err";
    const std::string desktop = "env -u XDG_RUNTIME_DIR QT_QPA_PLATFORM=offscreen " +
                                std::string(EV_PATH) + " --port COM1=sim 2>" + err +
                                " >/dev/null & echo $!";
    const pid_t pid = static_cast<pid_t>(std::stol(Output(desktop)));
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::seconds(2)); // past the start, whatever it prints
    kill(pid, SIGTERM);
    const std::string headless =
        Output("env -u XDG_RUNTIME_DIR " + std::string(EV_PATH) + " --headless", true);
    std::ifstream in(err);
    const std::string printed((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    std::remove(err.c_str());
    EXPECT_EQ(printed.find("XDG_RUNTIME_DIR"), std::string::npos) << printed;
    EXPECT_EQ(headless.find("XDG_RUNTIME_DIR"), std::string::npos) << headless;
}

} // namespace
