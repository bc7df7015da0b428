// One frame of the simulated session recorded many times over into a log:
// every frame a live page gets from it draws the same, as evtool render draws
// the frame once. The including test program defines EVTOOL_PATH.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/cli/evtool_run.h"

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes DIR/frame.cap (the frame, four times, for render and decode) and
// DIR/same.EV (a header and `copies` of the frame). False on failure.
inline bool WriteOneFrameLog(const std::string& dir, int copies = 400) {
    const std::string session = dir + "/session.cap";
    if (RunEvtool("simulate --seed 5 --frames 60 --out " + session).status != 0) {
        return false;
    }
    const std::string frame = ReadWholeFile(session).substr(40 * 256, 256);
    if (frame.substr(0, 3) != "\xFA\xF3\x20") {
        return false;
    }
    std::ofstream(dir + "/frame.cap", std::ios::binary) << frame << frame << frame << frame;
    {
        std::ofstream repeated(dir + "/repeated.cap", std::ios::binary);
        for (int i = 0; i < copies; ++i) {
            repeated << frame;
        }
    }
    return RunEvtool("record --from " + dir + "/repeated.cap --out " + dir + "/same.EV").status ==
           0;
}
