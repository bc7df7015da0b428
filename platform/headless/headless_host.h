// The scripted host: no screen, no native events. Byte sources are polled
// whenever the program looks at its queue, and surfaces stay in memory.
#pragma once

#include "platform/host.h"

namespace win {

class HeadlessHost : public Host {
  public:
    // Polls the comm sources. Once every source is exhausted and nothing is
    // queued, posts WM_NULL (no window) so that a loop that polls the queue
    // sees that the input is over.
    void PumpEvents() override;
    bool WaitForEvents() override;
    bool DeviceContextAvailable(HWND) override { return deviceContextAvailable; }

    bool deviceContextAvailable = true;
};

// Runs the program's messages until the input is over: dispatches every
// message to its window and returns when the sources are exhausted and
// nothing is left to do.
void RunHeadlessMessages();

} // namespace win
