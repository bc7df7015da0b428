// EV: the process entry. Reads the command line, builds the port map, chooses
// the host and runs the program (EVMain, shell/).
#include <QApplication>
#include <QCoreApplication>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/ev_options.h"
#include "app/playback_keys.h"
#include "app/script_run.h"
#include "app/trends_window.h"
#include "ev_version.h"
#include "headless_host/script.h"
#include "platform/comm.h"
#include "platform/host.h"
#include "platform/window.h"
#include "qt_host/qt_host.h"
#include "qt_host/runtime_dir.h"
#include "resources/resources.h"
#include "shell/ev_main.h"
#include "sources/byte_source_factory.h"
#include "sources/port_map.h"

namespace {

// Scripts are a few hundred lines; anything longer is not one (/dev/zero).
constexpr std::size_t kMaxScriptBytes = 1 << 20;

// The script whole, from its file or ("-") standard input; no script is an
// empty one: the program starts and is closed again. False, with the reason,
// when it cannot be read whole.
bool ReadScript(const std::string& name, std::string& text, std::string& error) {
    if (name.empty()) {
        return true;
    }
    const bool standardInput = name == "-";
    const int fd = standardInput ? 0 : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = std::strerror(errno);
            break;
        }
        if (n == 0) {
            break;
        }
        if (text.size() + static_cast<std::size_t>(n) > kMaxScriptBytes) {
            error = "it is longer than " + std::to_string(kMaxScriptBytes) +
                    " bytes, the most a script may have";
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (!standardInput) {
        ::close(fd);
    }
    return error.empty();
}

int RunHeadless(const EVOptions& options) {
    std::string text;
    std::string why;
    if (!ReadScript(options.script, text, why)) {
        std::fprintf(stderr, "EV: cannot read the script %s: %s\n",
                     options.script == "-" ? "from standard input" : options.script.c_str(),
                     why.c_str());
        return 2;
    }
    std::vector<win::ScriptStep> steps;
    std::string error;
    if (!win::ParseScript(text, steps, error)) {
        std::fprintf(stderr, "EV: script %s\n", error.c_str());
        return 1;
    }
    const int status = RunEVScript(std::move(steps), std::cout, error);
    if (!error.empty()) {
        std::fprintf(stderr, "EV: script %s\n", error.c_str());
    }
    win::ResetComm();
    return status;
}

// The desktop: the program's own loop drives Qt through the host; Ctrl+T
// opens the Trends window; a log played behind a port has its playback keys.
int RunDesktop(const win::PortMap& map) {
    qthost::QtHost host;
    win::SetHost(&host);
    TrendsWindow trends;
    PlaybackKeys playback(MapLogPlayback(map));
    host.onDialog = [&trends](const win::DialogTemplate& dialog, bool opened) {
        trends.DialogChanged(dialog, opened);
    };
    ProgramHooks hooks;
    hooks.acceptedFrame = TrendsWindow::AcceptedFrame;
    const int status = EVMain(EVResources(), nullptr, "", win::SW_SHOWMAXIMIZED, hooks);
    win::ResetComm();
    win::SetHost(nullptr);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // A file-size limit fails the log's write (EFBIG) as a full disk does:
    // the program's messages, not a kill.
    std::signal(SIGXFSZ, SIG_IGN);
    EVOptions options;
    std::string error;
    if (!ParseEVOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "EV: %s\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(EVHelpText(), stdout);
        return 0;
    }
    if (options.version) {
        // The kit's version, then the monitor's own, as its About box gives it.
        std::printf("EV %s (the monitor EV%d.%d%d%d, built %02d/%02d/%02d)\n", kEvVersion,
                    kProgramVersion[0], kProgramVersion[1], kProgramVersion[2], kProgramVersion[3],
                    kBuildDate[0], kBuildDate[1], kBuildDate[2]);
        return 0;
    }

    win::PortMap map = win::DefaultPortMap();
    for (const std::string& value : options.ports) {
        if (!win::ParsePortOption(value, map, error)) {
            std::fprintf(stderr, "EV: %s\n", error.c_str());
            return 2;
        }
    }
    if (options.listPorts) {
        std::fputs(win::FormatPortMap(map).c_str(), stdout);
        return 0;
    }

    // The driver threads of the byte sources need an application object,
    // never run: our own loop runs the program. The desktop's serves them too.
    std::unique_ptr<QCoreApplication> application;
    if (!options.headless && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fputs("EV: no display to show the window on (DISPLAY is not set); run it in a\n"
                   "desktop session, under xvfb-run, or as EV --headless\n",
                   stderr);
        return 1;
    }
    qthost::EnsureRuntimeDir();
    if (options.headless) {
        application = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        application = std::make_unique<QApplication>(argc, argv);
        // Ties the window to the installed EV.desktop (its name and icon in the task bar).
        QGuiApplication::setDesktopFileName("EV");
    }
    // Making a source opens nothing: what fails here is a --port value the
    // parse could not judge (the simulator's options), a usage error.
    if (!win::ApplyPortMap(map, error)) {
        std::fprintf(stderr, "EV: %s\n", error.c_str());
        return 2;
    }
    return options.headless ? RunHeadless(options) : RunDesktop(map);
}
