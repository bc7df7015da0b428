#include "platform/host.h"

#include <fstream>
#include <string>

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
    bool WaitForEvents(int) override { return PollCommSources(); }
};

} // namespace

Host& CurrentHost() {
    static NoInputHost fallback;
    return current != nullptr ? *current : fallback;
}

void SetHost(Host* host) {
    current = host;
}

// Memory the system could give the program now, as the kernel reports it.
std::uint64_t Host::FreeMemoryBytes() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    unsigned long long kb = 0;
    std::string unit;
    while (meminfo >> key >> kb >> unit) {
        if (key == "MemAvailable:") {
            return static_cast<std::uint64_t>(kb) * 1024;
        }
    }
    return 0;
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
