// Running EV's whole program in the test process on the scripted host, with
// COM1 behind an in-memory stream, and the fixtures the runs need.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/script_run.h"
#include "headless_host/script.h"
#include "platform/caret.h"
#include "platform/comm.h"
#include "platform/keyboard.h"
#include "platform/memory_byte_source.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "tests/app/transcript.h"

using Bytes = std::vector<std::uint8_t>;

// Frames that lock on: header FA F3 20, program name "EVTEST", then bytes
// that differ from frame to frame (byte 133 carries the frame's number).
inline Bytes Frames(unsigned count, unsigned first = 1) {
    Bytes b;
    for (unsigned f = first; f < first + count; ++f) {
        Bytes frame(256, 0);
        frame[0] = 0xFA;
        frame[1] = 0xF3;
        frame[2] = 0x20;
        const char name[] = "EVTEST";
        std::copy(name, name + 6, frame.begin() + 3);
        frame[133] = static_cast<std::uint8_t>(f);
        b.insert(b.end(), frame.begin(), frame.end());
    }
    return b;
}

inline Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// A scratch folder of the test, removed with what is in it.
class ScratchDir {
  public:
    ScratchDir() {
        path_ = testing::TempDir() + "ev_app_" + std::to_string(::getpid()) + "_" +
                std::to_string(counter_++);
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    static inline int counter_ = 0;
    std::string path_;
};

// Replaces every {KEY} of the text.
inline std::string Fill(std::string text,
                        const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [key, value] : values) {
        const std::string mark = "{" + key + "}";
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;) {
            text.replace(at, mark.size(), value);
        }
    }
    return text;
}

struct ScriptRun {
    int status = -1;
    std::string error;
    Transcript transcript;
};

// A fresh program state, COM1 behind `com1` (unmapped when empty), the
// script run to its end.
inline ScriptRun RunInProcess(const std::string& script, const Bytes& com1 = {},
                              const ScriptRunOptions& options = {}) {
    win::ResetComm();
    win::ResetWindows();
    win::ResetMessageQueue();
    win::ResetCaretAndCursor();
    win::ResetKeyStates();
    if (!com1.empty()) {
        win::MapCommPort("COM1", std::make_shared<win::MemoryByteSource>(com1));
    }
    ScriptRun run;
    std::vector<win::ScriptStep> steps;
    if (!win::ParseScript(script, steps, run.error)) {
        ADD_FAILURE() << run.error;
        return run;
    }
    std::ostringstream out;
    run.status = RunEVScript(std::move(steps), out, run.error, options);
    run.transcript = Transcript(out.str());
    win::ResetComm();
    return run;
}
