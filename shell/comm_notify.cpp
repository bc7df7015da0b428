#include "shell/comm_notify.h"

#include "platform/messages.h"

std::array<CommNotifySlot, kCommNotifySlots> commNotifyTable{};
std::uint16_t fCommNotifyPending = 0;

void StoreCommNotify(const win::MSG& msg) {
    if (msg.wParam >= static_cast<win::WPARAM>(kCommNotifySlots)) {
        // No slot: held back it would be lost, so it is handled now, unmerged.
        win::DispatchMessage(&msg);
        return;
    }
    CommNotifySlot& slot = commNotifyTable[msg.wParam];
    if (slot.msg.message == 0) {
        slot.msg = msg;
    } else {
        const auto merged =
            static_cast<std::uint32_t>(slot.msg.lParam) | static_cast<std::uint32_t>(msg.lParam);
        slot.msg.lParam = static_cast<win::LPARAM>(merged);
    }
    fCommNotifyPending = 1;
}

void FlushCommNotify() {
    if (!fCommNotifyPending) {
        return;
    }
    // Copied first: a handler run from here may open a modal loop whose
    // WM_ENTERIDLE flushes again.
    const auto saved = commNotifyTable;
    ResetCommNotifyTable();
    for (const CommNotifySlot& slot : saved) {
        if (slot.msg.message != 0) {
            win::DispatchMessage(&slot.msg);
        }
    }
}

void ResetCommNotifyTable() {
    commNotifyTable = {};
    fCommNotifyPending = 0;
}
