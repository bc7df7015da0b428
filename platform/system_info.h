// System facts the About box shows, answered by the host.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

namespace win {

constexpr DWORD WF_PMODE = 0x0001;
constexpr DWORD WF_STANDARD = 0x0010;
constexpr DWORD WF_ENHANCED = 0x0020;
constexpr DWORD WF_WLO = 0x8000;

// The mode the system runs in: protected, enhanced, as a modern system is.
DWORD GetWinFlags();
// The memory the machine has available now, in bytes: 64 bits, since a
// modern machine has more than the 4 GB a 32-bit figure can tell.
std::uint64_t GetFreeSpace(UINT flags);

constexpr UINT GFSR_SYSTEMRESOURCES = 0;
// The percentage of free system resources.
UINT GetFreeSystemResources(UINT kind);

} // namespace win
