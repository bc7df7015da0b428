// The environment the platform layer runs in. A host supplies what the layer
// cannot do by itself: waiting for native events and presenting surfaces.
#pragma once

#include "platform/win_types.h"

namespace win {

class Host {
  public:
    virtual ~Host() = default;

    // Handles pending native events without blocking; they may post program messages.
    virtual void PumpEvents() {}
    // Blocks until a program message may have been posted. Returns false when
    // nothing will ever arrive (a scripted host that has run out of input).
    virtual bool WaitForEvents() = 0;
    // Called from any thread after a message was posted, to wake WaitForEvents.
    virtual void Wake() {}
    // Whether GetDC can give the window a device context now.
    virtual bool DeviceContextAvailable(HWND) { return true; }
    // Something was drawn on the window's surface, or it was erased.
    virtual void SurfaceChanged(HWND) {}
};

// The host in use. Until SetHost is called a headless host without input is used.
Host& CurrentHost();
void SetHost(Host* host);

} // namespace win
