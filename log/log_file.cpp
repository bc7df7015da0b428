/*
 * Opens, measures, reads and writes the one log file, and keeps fLogWritable and logFileEnd in
 * step with the handle in logFile. FileReadRoutine and FileWriteRoutine open the named file when
 * no handle is held, then move one record through recordBuffer, so a caller fills that buffer
 * before a write and takes its data out after a read. CloseLogFile drops just the handle, while
 * CloseNamedLog has the main window run the close command. A read or write that fails after the
 * open sends that command before its message box appears.
 */
#include "log/log_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "log/log_header.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "platform/modal_loop.h"
#include "platform/resource.h"
#include "platform/window.h"
#include "resources/resources.h"

namespace {

constexpr win::UINT kExclamation = win::MB_OK | win::MB_ICONEXCLAMATION;

void Fail(win::HWND hwnd, const char* text, const char* caption) {
    win::MessageBox(hwnd, text, caption, kExclamation);
}

// logPath is kept, so a caller can open the same name again at once. logFileEnd belongs to the old
// handle; left standing, it would place an append by the wrong file's length.
void CloseLogFile() {
    if (logFile != win::HFILE_ERROR) {
        win::_lclose(logFile);
    }
    logFile = win::HFILE_ERROR;
    fLogWritable = 0;
    logFileEnd = -1;
}

} // namespace

win::HWND LogMainWindow(win::HWND hwnd) {
    return win::TopLevelWindow(hwnd);
}

void CloseNamedLog(win::HWND hwnd) {
    if (logPath[0] != '\0') {
        win::SendMessage(LogMainWindow(hwnd), win::WM_COMMAND, IDM_CLOSE_LOG, 0);
    }
}

const char* LogTitleText() {
    return logTitle[0] != '\0' ? logTitle : "(untitled)";
}

int InitLogFiles(win::HWND hwnd) {
    win::GetSystemDirectory(logInitialDir, sizeof logInitialDir);
    logPath[0] = '\0';
    const int length =
        win::LoadString(win::GetModuleInstance(), IDS_LOG_FILTER, logFilter, sizeof logFilter);
    if (length == 0) {
        return 0;
    }
    // The filter string names its own separator by ending in it. "A|*.B|" has length 6, so the
    // bars at 1 and 5 become NUL, and the terminator at 6 supplies the second NUL that ends the
    // dialog's list.
    const char separator = logFilter[length - 1];
    for (int i = 0; i < length; ++i) {
        if (logFilter[i] == separator) {
            logFilter[i] = '\0';
        }
    }
    logFileDialog = {};
    logFileDialog.lStructSize = sizeof(win::OPENFILENAME);
    logFileDialog.hwndOwner = hwnd;
    logFileDialog.lpstrFilter = logFilter;
    logFileDialog.nFilterIndex = 1;
    // The dialog settings point at the globals themselves, so a chooser using them writes the
    // picked name straight into logPath, and its title into logTitle.
    logFileDialog.lpstrFile = logPath;
    logFileDialog.nMaxFile = sizeof logPath;
    logFileDialog.lpstrFileTitle = logTitle;
    logFileDialog.nMaxFileTitle = sizeof logTitle;
    logFileDialog.lpstrInitialDir = logInitialDir;
    logFileDialog.lpstrTitle = nullptr;
    return 1;
}

win::HFILE FileCreateCommand(win::HWND hwnd, const char* path, LogAccess access) {
    // Write access also reads, so that the review can read a log being recorded.
    const int mode = access == LogAccess::Read ? win::OF_READ | win::OF_SHARE_DENY_WRITE
                                               : win::OF_READWRITE | win::OF_SHARE_EXCLUSIVE;
    win::HFILE file = win::_lopen(path, mode);
    bool writable = access == LogAccess::Write;
    if (file == win::HFILE_ERROR) {
        // A file that exists but cannot be opened is left as it is.
        file = win::_lcreatnew(path, win::ATTR_NORMAL);
        // A file just created counts as writable even when Read was asked for.
        writable = true;
    }
    if (file == win::HFILE_ERROR) {
        // The name is emptied before the box opens, because a message box runs its own message
        // loop and code reached through it must find no log named.
        logPath[0] = '\0';
        Fail(hwnd, "File Open Failed!", "File Create Command");
        return win::HFILE_ERROR;
    }
    fLogWritable = writable ? 1 : 0;
    // The length is not measured here; -1 makes the first append ask for it.
    logFileEnd = -1;
    return file;
}

// The length comes from seeking to the end, so the old position is put back afterwards. When that
// position could not be had, the file is left at its end.
std::int64_t LogFileSize(win::HFILE file) {
    const std::int64_t here = win::_llseek(file, 0, win::FILE_CURRENT);
    const std::int64_t end = win::_llseek(file, 0, win::FILE_END);
    if (here >= 0) {
        win::_llseek(file, here, win::FILE_BEGIN);
    }
    return end;
}

// After a 0, logFile tells the two cases apart: it holds a handle for an empty file and
// HFILE_ERROR for a failed open.
int LogHasData(win::HWND hwnd, const char* path) {
    CloseLogFile();
    logFile = FileCreateCommand(hwnd, path, LogAccess::Write);
    if (logFile == win::HFILE_ERROR) {
        return 0;
    }
    return LogFileSize(logFile) >= 1 ? 1 : 0;
}

int EraseExistingData(win::HWND hwnd, const char* path) {
    CloseLogFile();
    logFile = win::_lcreat(path, win::ATTR_NORMAL);
    if (logFile == win::HFILE_ERROR) {
        CloseNamedLog(hwnd);
        Fail(hwnd, "Unable to Erase Existing Data!", "Erase Existing Data");
        return 0;
    }
    fLogWritable = 1;
    // _lcreat cuts an existing file to nothing, so the end is known without measuring and the next
    // append lands at 0.
    logFileEnd = 0;
    return 1;
}

int FileReadRoutine(win::HWND hwnd, const char* path, std::int64_t offset, int origin) {
    if (logFile == win::HFILE_ERROR) {
        logFile = FileCreateCommand(hwnd, path, LogAccess::Read);
        if (logFile == win::HFILE_ERROR) {
            return 0;
        }
        // Tested only right after an open made here, so a file too short for even its header, such
        // as one FileCreateCommand has just created, gets its own message.
        if (LogFileSize(logFile) < static_cast<std::int64_t>(kLogRecordSize)) {
            CloseNamedLog(hwnd);
            Fail(hwnd, "File does not contain enough data.", "File Read Routine");
            return 0;
        }
    }
    // Counted from the start of the file, record 2 lies at offset 512 and needs a length of at
    // least 768.
    if (LogFileSize(logFile) < offset + static_cast<std::int64_t>(kLogRecordSize)) {
        CloseNamedLog(hwnd);
        Fail(hwnd, "Read Error: End of File encountered.", "FileRead Routine");
        return 0;
    }
    if (win::_llseek(logFile, offset, origin) == win::HFILE_ERROR) {
        CloseNamedLog(hwnd);
        Fail(hwnd, "Read File Pointer Positioning Failed!", "FileRead Routine");
        return 0;
    }
    if (win::_lread(logFile, recordBuffer.data(), kLogRecordSize) != kLogRecordSize) {
        CloseNamedLog(hwnd);
        Fail(hwnd, "Error reading data from the file!", "FileRead Routine");
        return 0;
    }
    // recordBuffer is overwritten by the next record written, so the review keeps its own copy.
    reviewFrame = recordBuffer;
    return 1;
}

int FileWriteRoutine(win::HWND hwnd, const char* path, std::int64_t offset, int origin) {
    if (logFile == win::HFILE_ERROR) {
        logFile = FileCreateCommand(hwnd, path, LogAccess::Write);
        if (logFile == win::HFILE_ERROR) {
            return 0;
        }
    }
    // The position is worked out here and the record written there in one
    // call: an append asks for the file's length only the first time.
    std::int64_t at = offset;
    if (origin == win::FILE_END) {
        if (logFileEnd < 0) {
            logFileEnd = LogFileSize(logFile);
        }
        // With a header and three frames the end is 1024: an append with offset 0 goes there and
        // moves the end to 1280. A negative position stands for failure and is caught below.
        at = logFileEnd < 0 ? -1 : logFileEnd + offset;
    } else if (origin == win::FILE_CURRENT) {
        const std::int64_t here = win::_llseek(logFile, 0, win::FILE_CURRENT);
        at = here < 0 ? -1 : here + offset;
    } else if (origin != win::FILE_BEGIN) {
        at = -1;
    }
    if (at < 0) {
        CloseNamedLog(hwnd);
        Fail(hwnd, "File Pointer Positioning Failed!", "FileWrite Routine");
        return 0;
    }
    if (win::_lpwrite(logFile, recordBuffer.data(), kLogRecordSize, at) != kLogRecordSize) {
        // Records are written whole at record boundaries, so a length off the
        // boundary is the tail of this write: cut it, and the file holds whole
        // records only.
        logFileEnd = -1;
        const std::int64_t size = LogFileSize(logFile);
        const auto record = static_cast<std::int64_t>(kLogRecordSize);
        // A length of 1100 leaves 76 bytes over, so the file is cut at 1024. A length already on a
        // boundary is left alone.
        if (size > 0 && size % record != 0 &&
            win::_llseek(logFile, size - size % record, win::FILE_BEGIN) != win::HFILE_ERROR) {
            // Writing zero bytes sets the end of the file at the current position.
            win::_lwrite(logFile, recordBuffer.data(), 0);
        }
        CloseNamedLog(hwnd);
        Fail(hwnd, "Error writing data to the file.!", "FileWrite Routine");
        return 0;
    }
    if (logFileEnd >= 0) {
        // The larger value is kept because the header is rewritten at offset 0: that write ends at
        // 256 and must not pull the known end back. An unknown end stays unknown.
        logFileEnd = std::max(logFileEnd, at + static_cast<std::int64_t>(kLogRecordSize));
    }
    return 1;
}

int FileSaveRoutine(win::HWND hwnd) {
    // A title of 255 characters plus the 25 around it still fits.
    char text[300];
    std::snprintf(text, sizeof text, "Save current changes in %s?", LogTitleText());
    const int answer =
        win::MessageBox(hwnd, text, "FileSave Routine", win::MB_YESNOCANCEL | win::MB_ICONQUESTION);
    if (answer != win::IDYES) {
        return answer;
    }
    // SendMessage returns only after the command has run, so its result tells whether the record
    // was written.
    const win::LRESULT saved =
        win::SendMessage(LogMainWindow(hwnd), win::WM_COMMAND, IDM_SAVE_LOG, 0);
    return saved == 0 ? win::IDCANCEL : win::IDYES;
}

void SetLogTitle(win::HWND hwnd) {
    char title[320];
    std::snprintf(title, sizeof title, "%s - %s", kAppTitle, LogTitleText());
    win::SetWindowText(LogMainWindow(hwnd), title);
}

void ShowLogMessage(win::HWND hwnd, const char* format) {
    char text[320];
    std::snprintf(text, sizeof text, format, LogTitleText());
    win::MessageBox(hwnd, text, kAppTitle, kExclamation);
}

int ReadRecord1InPut(win::HWND hwnd) {
    if (logPath[0] == '\0') {
        Fail(hwnd, "No File Selected at this time.", "Read Record 1 InPut");
        return 0;
    }
    // A handle opened only for reading is closed and opened afresh, while a writable one is kept
    // so that recording can go on through it.
    if (logFile == win::HFILE_ERROR || !fLogWritable) {
        CloseLogFile();
        // Opened directly rather than through FileCreateCommand, which would create a missing
        // file; here a missing file has to be an error.
        logFile = win::_lopen(logPath, win::OF_READ | win::OF_SHARE_DENY_WRITE);
        if (logFile == win::HFILE_ERROR) {
            // Closed as Close EV Log closes it, so the menus return to no log.
            CloseNamedLog(hwnd);
            Fail(hwnd, "Unable to open the file at this time.", kAppTitle);
            return 0;
        }
    }
    dwReviewPosition = 0;
    if (!FileReadRoutine(hwnd, logPath, 0, win::FILE_BEGIN)) {
        CloseNamedLog(hwnd);
        return 0;
    }
    LoadLogHeader(recordBuffer, logStatistics);
    // The frame count comes from the length, not from the header: 1024 bytes are four records,
    // hence three frames. The division drops a partial record at the end.
    const std::int64_t records = LogFileSize(logFile) / static_cast<std::int64_t>(kLogRecordSize);
    logStatistics.dwLoggedFrames = records > 0 ? static_cast<std::uint32_t>(records - 1) : 0;
    return 1;
}
