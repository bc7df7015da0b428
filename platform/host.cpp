#include "platform/host.h"

#include "platform/comm.h"
#include "platform/message_box.h"

namespace win {

namespace {

Host* current = nullptr;

// Until a program sets its host: no user and no native events; sources that
// deliver from the program's thread are still polled.
class NoInputHost : public Host {
  public:
    void PumpEvents() override { PollCommSources(); }
    bool WaitForEvents() override { return PollCommSources(); }
};

} // namespace

Host& CurrentHost() {
    static NoInputHost fallback;
    return current != nullptr ? *current : fallback;
}

void SetHost(Host* host) {
    current = host;
}

int Host::PollMessageBox(const MessageBoxRequest& request) {
    return SafeMessageBoxAnswer(request.type);
}

int SafeMessageBoxAnswer(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
        return IDCANCEL;
    case MB_YESNO:
        return IDNO;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    default:
        return IDOK;
    }
}

} // namespace win
