// A log recorded by the monitor's own recording path from the simulated
// charge controller: one whole session and the start of the next.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "cli/receive_session.h"
#include "log/log_commands.h"
#include "log/log_state.h"
#include "platform/messages.h"
#include "sim/simulated_line.h"
#include "tests/sim/session_support.h"

inline constexpr std::uint32_t kSimulatedSeed = 5;
inline constexpr unsigned kSimulatedStep = 10;
inline constexpr std::size_t kNextSessionFrames = 30;

// Records the log at `path`; true when the monitor kept it named to the end.
inline bool RecordSimulatedLog(const std::string& path) {
    sim::SimulatorOptions options;
    options.seed = kSimulatedSeed;
    options.step = kSimulatedStep;
    const std::size_t frames =
        WholeSession(kSimulatedSeed, kSimulatedStep).size() + kNextSessionFrames;
    ReceiveSession session(sim::SimulatedCapture(options, frames));
    session.Host().fileAnswers.push_back({path});
    win::SendMessage(session.Window(), win::WM_COMMAND, IDM_NEW_LOG, 0);
    if (logPath[0] == '\0' || !session.Connect()) {
        return false;
    }
    session.Run();
    const bool named = logPath[0] != '\0';
    win::SendMessage(session.Window(), win::WM_COMMAND, IDM_CLOSE_LOG, 0);
    return named;
}

// A folder of its own per test process, removed at the end.
class PlotDir {
  public:
    PlotDir() : dir_(testing::TempDir() + "evtool_plot_" + std::to_string(::getpid())) {
        std::filesystem::create_directories(dir_);
    }
    ~PlotDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    PlotDir(const PlotDir&) = delete;
    PlotDir& operator=(const PlotDir&) = delete;
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  private:
    std::string dir_;
};
