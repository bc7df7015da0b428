/*
 * Runs the whole program on a scripted host that lives for one call, counts its accepted frames
 * through a hook, and hands back the run's status and error text.
 */
#include "app/script_run.h"

#include "headless_host/script_host.h"
#include "platform/host.h"
#include "platform/window.h"
#include "resources/resources.h"
#include "shell/ev_main.h"

namespace {

// The hook is a plain function with no context argument, so it finds the host here. Set only
// during RunEVScript, which therefore cannot be nested or run in parallel.
win::ScriptHost* scriptHost = nullptr;

void CountAcceptedFrame(win::HWND, const TelemetryFrame&, std::uint64_t) {
    if (scriptHost != nullptr) {
        scriptHost->NoteFrameAccepted();
    }
}

} // namespace

int RunEVScript(std::vector<win::ScriptStep> steps, std::ostream& transcript, std::string& error,
                const ScriptRunOptions& options) {
    win::ScriptHost host(std::move(steps), transcript);
    host.mainWindow = MainWindow;
    host.freeMemoryBytes = options.freeMemoryBytes;
    scriptHost = &host;
    win::SetHost(&host);
    ProgramHooks hooks;
    hooks.acceptedFrame = CountAcceptedFrame;
    const int programStatus = EVMain(EVResources(), nullptr, "", win::SW_SHOWNORMAL, hooks);
    const int status = host.Finish(programStatus);
    error = host.Error();
    // Both pointers refer to a local object and must be cleared before it goes out of scope.
    win::SetHost(nullptr);
    scriptHost = nullptr;
    return status;
}
