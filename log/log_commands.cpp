/*
 * Carries out the log commands: saving a record, and starting, opening or closing a log. They
 * share globals: an empty logPath means no log is named, logFile is HFILE_ERROR while no file is
 * open, and fLogPending makes New and Open call FileSaveRoutine first. After a file dialog
 * succeeds, the code works with the name in logPath. New and Open change the menus and the title
 * only after the file work has succeeded, so an early return leaves both as they were.
 */
#include "log/log_commands.h"

#include <cstdio>
#include <span>

#include "log/log_file.h"
#include "log/output_data_manager.h"
#include "log/review_dialog.h"
#include "pages/page_dispatch.h"
#include "platform/gdi.h"
#include "platform/menu.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "window_record/ev_info.h"

namespace {

struct MenuChange {
    win::UINT id;
    win::UINT flags;
};

constexpr win::UINT kEnabled = win::MF_BYCOMMAND | win::MF_ENABLED;
constexpr win::UINT kGrayed = win::MF_BYCOMMAND | win::MF_GRAYED;

// Connect and Disconnect are not listed, so they keep their state when a log is started;
// kLogOpenedMenu grays both.
constexpr MenuChange kLogStartedMenu[] = {
    {IDM_NEW_LOG, kGrayed},
    {IDM_OPEN_LOG, kGrayed},
    {IDM_CLOSE_LOG, kEnabled},
    {IDM_REVIEW_LOG, kGrayed},
    {static_cast<win::UINT>(IDM_LOG_STATS_PAGE), kGrayed},
};
constexpr MenuChange kLogOpenedMenu[] = {
    {IDM_NEW_LOG, kGrayed},
    {IDM_OPEN_LOG, kGrayed},
    {IDM_CLOSE_LOG, kEnabled},
    {IDM_REVIEW_LOG, kEnabled},
    {static_cast<win::UINT>(IDM_LOG_STATS_PAGE), kEnabled},
    {IDM_CONNECT, kGrayed},
    {IDM_DISCONNECT, kGrayed},
};
constexpr MenuChange kLogClosedMenu[] = {
    {IDM_NEW_LOG, kEnabled},
    {IDM_OPEN_LOG, kGrayed},
    {IDM_CLOSE_LOG, kGrayed},
    {IDM_REVIEW_LOG, kGrayed},
    {static_cast<win::UINT>(IDM_LOG_STATS_PAGE), kGrayed},
};
// Applied after kLogClosedMenu, which grays Open. When disconnected, Open is therefore grayed and
// then enabled; when connected, it stays grayed. In the reverse order it would end up grayed in
// both cases.
constexpr MenuChange kClosedWhileDisconnectedMenu[] = {
    {IDM_CONNECT, kEnabled},
    {IDM_OPEN_LOG, kEnabled},
};

void ApplyMenu(win::HWND hwnd, std::span<const MenuChange> changes) {
    win::HMENU menu = win::GetMenu(hwnd);
    for (const MenuChange& c : changes) {
        win::EnableMenuItem(menu, c.id, c.flags);
    }
}

// Gives up the open file but leaves logPath, the title and the menus alone, so a caller can go on
// with a name just chosen. With no file open it only resets the state, so calling it twice does no
// harm.
void CloseLogFileOnly() {
    if (logFile != win::HFILE_ERROR) {
        win::_lclose(logFile);
    }
    // These three describe one open file and are reset together, or the old file's end and
    // writable flag would be applied to the next one.
    logFile = win::HFILE_ERROR;
    logFileEnd = -1;
    fLogWritable = 0;
}

// Offset 0 from FILE_END appends the record. When the write fails, fLogPending keeps its value, so
// a log still pending is still offered for saving later.
win::LRESULT WriteRecordAtEnd(win::HWND hwnd) {
    if (FileWriteRoutine(hwnd, logPath, 0, win::FILE_END)) {
        fLogPending = 0;
        return 1;
    }
    ShowLogMessage(hwnd, "Could not write file %s");
    return 0;
}

} // namespace

// Lists the same ids as the switch in LogCommand. Keep the two in step: an id added only here
// would fall to that switch's default and do nothing.
bool IsLogCommand(win::UINT id) {
    switch (id) {
    case IDM_SAVE_LOG:
    case IDM_SAVE_LOG_AS:
    case IDM_REVIEW_LOG:
    case IDM_NEW_LOG:
    case IDM_OPEN_LOG:
    case IDM_CLOSE_LOG:
        return true;
    default:
        return false;
    }
}

// Only the two save commands pass on a result, 1 for a record written. The others return 0 however
// they end, so 0 does not tell of a failure.
win::LRESULT LogCommand(win::HWND hwnd, win::UINT id) {
    switch (id) {
    case IDM_SAVE_LOG:
        return SaveLogCommand(hwnd);
    case IDM_SAVE_LOG_AS:
        return SaveLogAsCommand(hwnd);
    case IDM_REVIEW_LOG:
        ReviewLogCommand(hwnd);
        return 0;
    case IDM_NEW_LOG:
        NewLogCommand(hwnd);
        return 0;
    case IDM_OPEN_LOG:
        OpenLogCommand(hwnd);
        return 0;
    case IDM_CLOSE_LOG:
        CloseLogCommand(hwnd);
        return 0;
    default:
        return 0;
    }
}

win::LRESULT SaveLogCommand(win::HWND hwnd) {
    if (logPath[0] == '\0') {
        return SaveLogAsCommand(hwnd);
    }
    return WriteRecordAtEnd(hwnd);
}

win::LRESULT SaveLogAsCommand(win::HWND hwnd) {
    // logFileDialog is shared by the commands and keeps the flags of its last use, so they are set
    // before each dialog.
    logFileDialog.Flags = win::OFN_OVERWRITEPROMPT;
    if (!win::GetSaveFileName(&logFileDialog)) {
        return 0;
    }
    // The record goes to the file just named, not to one still open.
    CloseLogFileOnly();
    SetLogTitle(hwnd);
    return WriteRecordAtEnd(hwnd);
}

void NewLogCommand(win::HWND hwnd) {
    // Only IDCANCEL stops the command; any other result goes on to the dialog.
    if (fLogPending && FileSaveRoutine(hwnd) == win::IDCANCEL) {
        return;
    }
    logFileDialog.Flags = win::OFN_CREATEPROMPT;
    if (!win::GetOpenFileName(&logFileDialog)) {
        return;
    }
    // A false result has two meanings, told apart by logFile below: HFILE_ERROR means the file
    // could not be opened or created, any other handle a file without data, which goes on to be
    // started.
    if (LogHasData(hwnd, logPath)) {
        char text[320];
        // snprintf cuts the text to 319 characters and a terminator, so a very long path costs the
        // end of the question rather than overrunning the buffer.
        std::snprintf(text, sizeof text, "%s Already Exists!\n\nDelete Previously Logged Data?",
                      logPath[0] != '\0' ? logPath : "(untitled)");
        // Set just while the box is up. A message box runs its own message loop, so other handlers
        // can run before the answer is there, when logPath holds a name not yet accepted.
        fLogNameInQuestion = 1;
        const int answer = win::MessageBox(hwnd, text, "Open New Data Log",
                                           win::MB_YESNOCANCEL | win::MB_ICONQUESTION);
        fLogNameInQuestion = 0;
        if (answer == win::IDYES) {
            if (!EraseExistingData(hwnd, logPath)) {
                return;
            }
        } else {
            // No and Cancel are treated alike: the file is closed and the name dropped, its data
            // left in place.
            CloseLogFileOnly();
            logPath[0] = '\0';
            return;
        }
    } else if (logFile == win::HFILE_ERROR) {
        // Neither opened nor created ("File Open Failed!" has been shown): no
        // log is named, so the menus must not show a started one.
        return;
    }
    ApplyMenu(hwnd, kLogStartedMenu);
    SetLogTitle(hwnd);
    fLogPending = 1;
    // Clears the figures of an earlier log, so they cannot be taken for those of the new one.
    logStatistics = {};
    RestartSampling();
}

void OpenLogCommand(win::HWND hwnd) {
    if (fLogPending && FileSaveRoutine(hwnd) == win::IDCANCEL) {
        return;
    }
    logFileDialog.Flags = win::OFN_CREATEPROMPT;
    if (!win::GetOpenFileName(&logFileDialog)) {
        logPath[0] = '\0';
        return;
    }
    CloseLogFileOnly();
    // Reads from the beginning of the named file. On failure the name is dropped again and the
    // menus and title stay unchanged.
    if (!FileReadRoutine(hwnd, logPath, 0, win::FILE_BEGIN)) {
        logPath[0] = '\0';
        return;
    }
    ApplyMenu(hwnd, kLogOpenedMenu);
    SetLogTitle(hwnd);
    fLogPending = 1;
}

void CloseLogCommand(win::HWND hwnd) {
    EVInfo* info = GetEVInfo(hwnd);
    if (info == nullptr) {
        return;
    }
    if (logPath[0] != '\0') {
        CloseLogFileOnly();
        logPath[0] = '\0';
        ApplyMenu(hwnd, kLogClosedMenu);
        win::SetWindowText(hwnd, kAppTitle);
        fLogPending = 0;
        // The connection decides whether Connect and Open come back, which is why the window's
        // record is fetched before anything is closed.
        if (!info->fConnected) {
            ApplyMenu(hwnd, kClosedWhileDisconnectedMenu);
        }
        // The closed log's figures go at once: the page shows its labels only.
        if (nCurrentPage == IDM_LOG_STATS_PAGE) {
            win::InvalidateRect(hwnd, nullptr, win::TRUE);
        }
        return;
    }
    logFileDialog.Flags = win::OFN_CREATEPROMPT;
    if (win::GetOpenFileName(&logFileDialog)) {
        logPath[0] = '\0';
        CloseLogFileOnly();
        fLogPending = 0;
    } else {
        win::MessageBox(hwnd, "File Save UnSuccessful!", "File Save - Failure",
                        win::MB_OK | win::MB_ICONEXCLAMATION);
    }
}
