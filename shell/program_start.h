// The program-wide records at their start values and the hooks between
// subsystems, set in one place.
#pragma once

#include "serial/receive_handler.h"

// What a program without a screen may add to the receive path.
struct ProgramHooks {
    AcceptedFrameTap acceptedFrame = nullptr;
};

// Puts every program-wide record back to its start value (the lock-on
// counters, the decoded values, the page on show, the sample interval, the
// log state, the coalescing table) and sets the hooks: the Active Log Stats
// painter and the taps in `hooks`.
void StartProgramRecords(const ProgramHooks& hooks = {});
