/*
 * Keeps one up-or-down flag per virtual key and uses the flags to turn key messages into others.
 * TranslateAccelerator sends WM_COMMAND at once for a matching table entry, while TranslateMessage
 * posts WM_CHAR to the queue. Both read the flags as they stand at the call, so key states have to
 * be set before a message is translated.
 */
#include "platform/keyboard.h"

#include <array>

#include "platform/menu.h"
#include "platform/messages.h"
#include "platform/window.h"

namespace win {

namespace {

std::array<bool, 256> keysDown{};

bool Down(int vk) {
    return (GetKeyState(vk) & kKeyDown) != 0;
}

} // namespace

short GetKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey >= static_cast<int>(keysDown.size())) {
        return 0;
    }
    return keysDown[static_cast<std::size_t>(virtualKey)] ? kKeyDown : 0;
}

void SetKeyState(int virtualKey, bool down) {
    if (virtualKey >= 0 && virtualKey < static_cast<int>(keysDown.size())) {
        keysDown[static_cast<std::size_t>(virtualKey)] = down;
    }
}

void ResetKeyStates() {
    keysDown.fill(false);
}

HACCEL LoadAccelerators(HINSTANCE instance, int id) {
    if (instance == nullptr) {
        return nullptr;
    }
    for (const AcceleratorResource& table : instance->accelerators) {
        if (table.id == id) {
            return &table;
        }
    }
    return nullptr;
}

int TranslateAccelerator(HWND hwnd, HACCEL table, const MSG* msg) {
    if (table == nullptr || msg == nullptr || !IsWindow(hwnd) ||
        (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) {
        return 0;
    }
    for (const AcceleratorEntry& e : table->entries) {
        // Modifiers must match exactly: an entry with only FCONTROL is passed over while Shift is
        // down too.
        if (e.key != msg->wParam || Down(VK_SHIFT) != ((e.flags & FSHIFT) != 0) ||
            Down(VK_CONTROL) != ((e.flags & FCONTROL) != 0) ||
            Down(VK_MENU) != ((e.flags & FALT) != 0)) {
            continue;
        }
        const int state = GetMenuState(GetMenu(hwnd), e.command, MF_BYCOMMAND);
        // A state of -1 means the command is no menu item. It is ruled out first because -1 has
        // every bit set and would look grayed.
        if (state != -1 && (state & (MF_GRAYED | MF_DISABLED))) {
            return 1;
        }
        SendMessage(hwnd, WM_COMMAND, static_cast<WPARAM>(e.command) | (WPARAM{1} << 16), 0);
        return 1;
    }
    return 0;
}

BOOL TranslateMessage(const MSG* msg) {
    if (msg == nullptr || msg->message != WM_KEYDOWN) {
        return FALSE;
    }
    const WPARAM vk = msg->wParam;
    char c = 0;
    if (vk >= '0' && vk <= '9') {
        c = static_cast<char>(vk);
    } else if (vk >= 'A' && vk <= 'Z') {
        // Letter key codes equal the capitals, so without Shift 'A' (65) becomes 65 - 65 + 97 =
        // 97, which is 'a'.
        c = static_cast<char>(Down(VK_SHIFT) ? vk : vk - 'A' + 'a');
    } else if (vk == VK_SPACE || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_BACK ||
               vk == VK_TAB) {
        c = static_cast<char>(vk);
    }
    if (c == 0) {
        return FALSE;
    }
    PostMessage(msg->hwnd, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)),
                msg->lParam);
    return TRUE;
}

} // namespace win
