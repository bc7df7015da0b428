#include "platform/host.h"

#include "platform/headless/headless_host.h"

namespace win {

namespace {
Host* current = nullptr;
}

Host& CurrentHost() {
    static HeadlessHost fallback;
    return current != nullptr ? *current : fallback;
}

void SetHost(Host* host) { current = host; }

} // namespace win
