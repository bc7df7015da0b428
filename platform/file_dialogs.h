// File choosers: a name to open or to save to, chosen through the host.
#pragma once

#include "platform/win_types.h"

namespace win {

constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_CREATEPROMPT = 0x00002000;

struct OPENFILENAME {
    DWORD lStructSize = 0; // sizeof(OPENFILENAME) once the settings are filled
    HWND hwndOwner = nullptr;
    // Pairs of description and pattern, each NUL-terminated, ending with a second NUL.
    const char* lpstrFilter = nullptr;
    DWORD nFilterIndex = 0;    // 1-based
    char* lpstrFile = nullptr; // in: the name to show; out: the full path chosen
    DWORD nMaxFile = 0;
    char* lpstrFileTitle = nullptr; // out: the file-name part
    DWORD nMaxFileTitle = 0;
    const char* lpstrInitialDir = nullptr;
    const char* lpstrTitle = nullptr; // nullptr: the chooser's own title
    DWORD Flags = 0;
};

// Both return TRUE when a name was chosen and fits the buffers; FALSE when the
// user cancelled, the settings are not filled (lStructSize) or a buffer is too
// small. The buffers are left as they were on FALSE.
BOOL GetOpenFileName(OPENFILENAME* ofn);
BOOL GetSaveFileName(OPENFILENAME* ofn);

// The question a chooser with these OFN_ flags asks before it takes a name:
// create the missing file (OFN_CREATEPROMPT) or replace the existing one
// (OFN_OVERWRITEPROMPT); nullptr when it asks none. Every host asks the same.
const char* FileChooserPrompt(DWORD flags, bool exists);

} // namespace win
