// The EV script parser, then the whole program run from the script on the
// scripted host, with COM1 behind a few frames in memory. Every wait is
// clamped (a step waits 30 ms at most for what it needs) and every file a
// step names lands in a scratch folder, so that any script runs in a moment
// and touches nothing else. No other port is mapped: no device is opened.
//
// Holds: the parse is the same twice; a refusal names a line of the script;
// the steps' lines rise and each step's own text parses to the same step.
// A run ends with the status 0 or 1, 1 exactly when the script failed, with
// the error naming a line; the transcript is JSON objects, one a line, each
// with its event, and ends with the exit status.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/script_run.h"
#include "fuzz/fuzz_support.h"
#include "headless_host/script.h"
#include "platform/caret.h"
#include "platform/comm.h"
#include "platform/keyboard.h"
#include "platform/memory_byte_source.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "tests/app/transcript.h"

const char* const fuzzsupport::kTarget = "ev script";

namespace {

using fuzzsupport::Check;
using fuzzsupport::Fail;

// Scripts are short; longer inputs only slow the run.
constexpr std::size_t kMaxScript = 4096;
constexpr int kMaxWaitMs = 30;

const std::string& Scratch() {
    static const std::string dir = [] {
        std::string d = std::filesystem::temp_directory_path().string() + "/ev_script_fuzz_" +
                        std::to_string(::getpid());
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// A name inside the scratch folder that keeps something of the one written.
std::string Sandboxed(const std::string& path) {
    std::string name;
    for (const char c : path) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_') {
            name += c;
        }
        if (name.size() == 16) {
            break;
        }
    }
    return Scratch() + "/f" + name;
}

std::vector<std::uint8_t> Frames(unsigned count) {
    std::vector<std::uint8_t> bytes;
    for (unsigned f = 0; f < count; ++f) {
        std::vector<std::uint8_t> frame(256, static_cast<std::uint8_t>(f));
        frame[0] = 0xFA;
        frame[1] = 0xF3;
        frame[2] = 0x20;
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

bool SameStep(const win::ScriptStep& a, const win::ScriptStep& b) {
    return a.kind == b.kind && a.text == b.text && a.id == b.id && a.number == b.number &&
           a.modifiers == b.modifiers && a.chosen == b.chosen && a.confirm == b.confirm;
}

// "line N: ..." with N from 1 to `lines`.
bool NamesALine(const std::string& error, std::size_t lines) {
    unsigned line = 0;
    char colon = 0;
    if (std::sscanf(error.c_str(), "line %u%c", &line, &colon) != 2 || colon != ':') {
        return false;
    }
    return line >= 1 && line <= lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxScript) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t lines = 1;
    for (const char c : text) {
        lines += c == '\n';
    }
    std::vector<win::ScriptStep> steps;
    std::string error;
    const bool parsed = win::ParseScript(text, steps, error);
    std::vector<win::ScriptStep> again;
    std::string errorAgain;
    Check(win::ParseScript(text, again, errorAgain) == parsed && errorAgain == error,
          "the same script parsed differently");
    if (!parsed) {
        Check(NamesALine(error, lines), "a refusal that names no line of the script");
        return 0;
    }
    Check(error.empty(), "a parse that worked with an error");
    int previous = 0;
    for (const win::ScriptStep& step : steps) {
        Check(step.line > previous && static_cast<std::size_t>(step.line) <= lines,
              "steps whose lines do not rise within the script");
        previous = step.line;
        std::vector<win::ScriptStep> alone;
        std::string why;
        Check(win::ParseScript(step.source, alone, why) && alone.size() == 1 &&
                  SameStep(alone[0], step),
              "a step whose own text parses to another step");
    }

    // Clamped and sandboxed, with the first step setting a short timeout.
    std::vector<win::ScriptStep> run;
    win::ScriptStep timeout;
    timeout.kind = win::ScriptStep::Kind::Timeout;
    timeout.number = kMaxWaitMs;
    timeout.line = 0;
    timeout.source = "timeout 30";
    run.push_back(timeout);
    for (win::ScriptStep step : steps) {
        switch (step.kind) {
        case win::ScriptStep::Kind::Timeout:
        case win::ScriptStep::Kind::WaitMs:
            step.number = std::min(step.number, kMaxWaitMs);
            break;
        case win::ScriptStep::Kind::WaitFrames:
            step.number = std::min(step.number, 4);
            break;
        case win::ScriptStep::Kind::File:
            step.text = Sandboxed(step.text);
            break;
        default:
            break;
        }
        run.push_back(step);
    }
    win::ResetComm();
    win::ResetWindows();
    win::ResetMessageQueue();
    win::ResetCaretAndCursor();
    win::ResetKeyStates();
    win::MapCommPort("COM1", std::make_shared<win::MemoryByteSource>(Frames(6)));
    std::ostringstream out;
    std::string runError;
    ScriptRunOptions options;
    options.freeMemoryBytes = 1 << 20;
    const int status = RunEVScript(std::move(run), out, runError, options);
    win::ResetComm();
    win::UnmapCommPorts();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(Scratch(), ec)) {
        std::filesystem::remove_all(entry.path(), ec);
    }

    Check(status == 0 || status == 1, "a status other than 0 and 1");
    Check(runError.empty() == (status == 0), "a failure without an error, or one with status 0");
    if (!runError.empty()) {
        Check(NamesALine(runError, lines), "a run's error that names no line of the script");
    }
    const Transcript transcript(out.str());
    Check(!transcript.events.empty(), "an empty transcript");
    for (const Json& event : transcript.events) {
        Check(event["event"].type == Json::Type::String && event["event"].Str() != "unparsed",
              "a transcript line that is no JSON object with its event");
    }
    const Json& last = transcript.events.back();
    Check(last["event"].Str() == "exit" && last["status"].Int() == status,
          "a transcript that does not end with the exit status");
    return 0;
}
