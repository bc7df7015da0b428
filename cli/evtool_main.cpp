// evtool: the program's receive path, pages and log without a screen.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/commands.h"
#include "cli/companion.h"
#include "ev_version.h"

namespace {

struct Command {
    const char* name;
    int (*run)(const Args&);
    const char* summary;
    // The routing: where this says so, evtool (which loads no Qt library)
    // runs the command in its companion evtool-qt. Null: always here.
    bool (*needsQt)(const Args&) = nullptr;
};

constexpr Command kCommands[] = {
    {"decode", RunDecode, "decode a captured byte stream (or a log) as JSON lines", DecodeNeedsQt},
    {"render", RunRender, "show what a page draws for a captured byte stream", RenderNeedsQt},
    {"stats", RunStats, "print the statistics of a log file as JSON"},
    {"record", RunRecord, "record a captured byte stream or a live port into a log file",
     RecordNeedsQt},
    {"export", RunExport, "export the frames of a log file as CSV"},
    {"simulate", RunSimulate, "the simulated charge controller: a capture, a pty or a TCP port"},
    {"plot", RunPlot, "draw the charge curves of a log file as PNG or SVG", PlotNeedsQt},
    {"watch", RunWatch, "show the live page on this terminal", WatchNeedsQt},
    {"serve", RunServe, "serve the live pages to a web browser", ServeNeedsQt},
};

std::string HelpText() {
    std::string text = "usage: evtool COMMAND [OPTIONS] FILE\n\ncommands:\n";
    for (const Command& c : kCommands) {
        char line[128];
        std::snprintf(line, sizeof line, "  %-9s %s\n", c.name, c.summary);
        text += line;
    }
    text += "\nRun 'evtool COMMAND --help' for a command's options; evtool --version\n"
            "prints the version.\n"
            "Exit status: 0 done (or stopped by SIGINT or SIGTERM), 1 a file, a\n"
            "source or the output failed, 2 usage, 3 a warning under --strict.\n";
    return text;
}

} // namespace

int main(int argc, char** argv) {
    // A file-size limit fails the write (EFBIG) as a full disk does, so every
    // writer says so and ends with status 1 instead of being killed.
    std::signal(SIGXFSZ, SIG_IGN);
    KeepCommandLine(argc, argv);
    if (argc < 2) {
        std::fputs(HelpText().c_str(), stderr);
        return kStatusUsage;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        return PrintOut("help", HelpText()) ? 0 : kStatusFailed;
    }
    if (name == "--version") {
        return PrintOut("version", std::string("evtool ") + kEvVersion + "\n") ? 0 : kStatusFailed;
    }
    Args args(argv + 2, argv + argc);
    for (const Command& c : kCommands) {
        if (name == c.name) {
#ifndef EV_EVTOOL_COMPANION
            if (c.needsQt != nullptr && c.needsQt(args)) {
                return RunInCompanion(c.name);
            }
#endif
            return c.run(args);
        }
    }
    std::fprintf(stderr, "evtool: unknown command '%s'\n", name.c_str());
    std::fputs(HelpText().c_str(), stderr);
    return kStatusUsage;
}
