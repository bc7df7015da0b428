/*
 * Answers the program's system queries: mode flags are fixed, memory and resource figures come
 * from the current host.
 */
#include "platform/system_info.h"

#include "platform/host.h"

namespace win {

DWORD GetWinFlags() {
    return WF_PMODE | WF_ENHANCED;
}

std::uint64_t GetFreeSpace(UINT) {
    return CurrentHost().FreeMemoryBytes();
}

UINT GetFreeSystemResources(UINT) {
    return CurrentHost().FreeSystemResourcesPercent();
}

} // namespace win
