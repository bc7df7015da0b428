#include "platform/host.h"

#include "platform/headless/headless_host.h"
#include "platform/message_box.h"

namespace win {

namespace {
Host* current = nullptr;
}

Host& CurrentHost() {
    static HeadlessHost fallback;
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
