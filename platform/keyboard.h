// Keys: virtual key codes, the shift state hosts keep up to date, accelerator
// tables and the translation of key messages.
#pragma once

#include <span>

#include "platform/resource.h"
#include "platform/win_types.h"

namespace win {

constexpr UINT VK_BACK = 0x08;
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_CONTROL = 0x11;
constexpr UINT VK_MENU = 0x12; // Alt
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_SPACE = 0x20;
constexpr UINT VK_PRIOR = 0x21; // Page Up
constexpr UINT VK_NEXT = 0x22;  // Page Down
constexpr UINT VK_END = 0x23;
constexpr UINT VK_HOME = 0x24;
constexpr UINT VK_LEFT = 0x25;
constexpr UINT VK_UP = 0x26;
constexpr UINT VK_RIGHT = 0x27;
constexpr UINT VK_DOWN = 0x28;
constexpr UINT VK_F1 = 0x70;

// The high bit of GetKeyState's answer: the key is down.
constexpr short kKeyDown = static_cast<short>(0x8000);
short GetKeyState(int virtualKey);
// Taking a key message from the queue (PeekMessage with PM_REMOVE) sets its
// key's state, so GetKeyState answers as of the message being handled: a host
// posts Shift, Ctrl and Alt's own key messages, or sets the state here before
// posting the key message.
void SetKeyState(int virtualKey, bool down);
void ResetKeyStates();

using HACCEL = const AcceleratorResource*;
// nullptr when the instance has no such table.
HACCEL LoadAccelerators(HINSTANCE instance, int id);
// A WM_KEYDOWN or WM_SYSKEYDOWN that matches an entry of the table (key and
// the Shift, Ctrl and Alt states) is sent to hwnd as WM_COMMAND with the
// entry's command and 1 in the high word, and TRUE is returned. An entry whose
// command is a grayed or disabled item of the window's menu takes the key but
// sends nothing, as a click on that item would do nothing.
int TranslateAccelerator(HWND hwnd, HACCEL table, const MSG* msg);
// Posts WM_CHAR for a WM_KEYDOWN of a key that types a character.
BOOL TranslateMessage(const MSG* msg);

} // namespace win
