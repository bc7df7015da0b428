// evtool is two programs: `evtool`, which loads no Qt library and runs the
// file commands itself, and its companion `evtool-qt` for what needs Qt
// (plots, PNG pictures, live sources). `evtool` checks a command's options,
// then runs the companion with the same arguments where its row in the
// routing table says so.
#pragma once

#include <string>

#include "cli/commands.h"

// The command line as the process got it, for the companion to get the same.
void KeepCommandLine(int argc, char** argv);

// Replaces the process with the companion, given the same arguments: found
// next to this program, else in the install's libexec/evtool folder. Returns
// only when it cannot be run, with the status to exit with (said on stderr).
int RunInCompanion(const char* command);

// Whether a command with these arguments runs in the companion: where it
// needs Qt. False for arguments with a usage error (the command says it) and
// for --help.
bool PlotNeedsQt(const Args& args);
bool RenderNeedsQt(const Args& args);
bool DecodeNeedsQt(const Args& args);
bool RecordNeedsQt(const Args& args);
bool WatchNeedsQt(const Args& args);
bool ServeNeedsQt(const Args& args);
