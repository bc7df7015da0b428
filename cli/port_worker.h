// One charger's port for evtool publish, in a process of its own: the
// program's receive path (and, with a log, its recording) over the SOURCE,
// as record --port runs it, each accepted frame and once a second the
// counters written to the publisher's pipe. The program's records are
// program-wide, so each port gets a program of its own.
#pragma once

#include <optional>
#include <string>

struct PortWorkerSettings {
    std::string name;
    std::string source;
    std::string logPath; // empty: no log
    bool force = false;
    bool reconnect = false;
};

// Runs in the worker process until the source ends or is lost (for good
// without reconnect), SIGTERM or SIGINT, or the pipe is gone; returns the
// exit status. Says what went wrong on stderr as "evtool publish: NAME: ...".
int RunPortWorker(const PortWorkerSettings& settings, int feedFd);
