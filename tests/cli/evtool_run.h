// Runs evtool as a user would, through the shell, and keeps its exit status,
// its standard output as lines and its standard error. The including test
// program defines EVTOOL_PATH.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

struct EvtoolRun {
    int status = -1;
    std::vector<std::string> lines;
    std::string out; // standard output as it came, every byte
    std::string err;
};

inline EvtoolRun RunEvtool(const std::string& arguments) {
    // One file per test process: test programs run side by side.
    const std::string errPath =
        testing::TempDir() + "evtool_run_stderr_" + std::to_string(::getpid()) + ".txt";
    const std::string command = std::string(EVTOOL_PATH) + " " + arguments + " 2>" + errPath;
    EvtoolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = out;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        run.lines.push_back(line);
    }
    std::ifstream err(errPath);
    run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    std::remove(errPath.c_str());
    return run;
}
