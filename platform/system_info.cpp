#include "platform/system_info.h"

#include "platform/host.h"

namespace win {

DWORD GetWinFlags() {
    return WF_PMODE | WF_ENHANCED;
}

DWORD GetFreeSpace(UINT) {
    return CurrentHost().FreeMemoryBytes();
}

UINT GetFreeSystemResources(UINT) {
    return CurrentHost().FreeSystemResourcesPercent();
}

} // namespace win
