// The message loop's coalescing table: one saved WM_COMMNOTIFY per port (comm
// ids 0 to 3), the notification bits of those that arrive in one drain pass
// merged into it, dispatched when the queue has run dry.
#pragma once

#include <array>
#include <cstdint>

#include "platform/win_types.h"

struct CommNotifySlot {
    win::MSG msg; // free while msg.message is 0
};
inline constexpr int kCommNotifySlots = 4;
extern std::array<CommNotifySlot, kCommNotifySlots> commNotifyTable;
extern std::uint16_t fCommNotifyPending;

// Saves the message in the slot of its comm id, or ORs its lParam into the
// message already saved there (whose window, time and point stay). A comm id
// without a slot (4 or more) is dispatched at once instead.
void StoreCommNotify(const win::MSG& msg);
// Dispatches the saved messages in comm id order and empties the table.
void FlushCommNotify();
// Empties the table and clears fCommNotifyPending.
void ResetCommNotifyTable();
