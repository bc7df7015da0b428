// The file primitives of the log: every record is read or written through
// these. Each takes the window that asked (the main window, or the review
// dialog); its message boxes are owned by it. A primitive that fails shows its
// own message, closes the log when one is still named and returns 0.
#pragma once

#include <cstdint>

#include "log/log_state.h"
#include "platform/win_types.h"
#include "resources/resources.h"
#include "telemetry/telemetry_frame.h"

inline constexpr const char* kAppTitle = kEVCaption;

enum class LogAccess { Read, Write };

// Prepares the file-dialog settings and empties logPath. Fails (0) only when
// the filter string cannot be loaded; the settings then stay unfilled, so that
// every file chooser of the log fails as if cancelled.
int InitLogFiles(win::HWND hwnd);

// Opens the log for reading (others may read) or for reading and writing
// (exclusively); when that fails, creates the file if no file of that name
// exists. Never cuts an existing file. On failure shows "File Open Failed!",
// empties logPath and returns HFILE_ERROR. The caller keeps the result as logFile.
win::HFILE FileCreateCommand(win::HWND hwnd, const char* path, LogAccess access);

// The file's length in bytes (-1 when it cannot be had); the position stays.
std::int64_t LogFileSize(win::HFILE file);

// Opens `path` for writing as logFile. True when it holds at least one byte;
// false when it is empty or cannot be opened (logPath is then empty).
int LogHasData(win::HWND hwnd, const char* path);

// Closes logFile and creates the file anew at length 0 as logFile.
int EraseExistingData(win::HWND hwnd, const char* path);

// Reads the 256 bytes at `offset` from `origin` into recordBuffer and
// reviewFrame, opening the log for reading when no file is open. Offsets are
// 64-bit; a record that does not lie wholly inside the file is refused.
int FileReadRoutine(win::HWND hwnd, const char* path, std::int64_t offset, int origin);

// Writes recordBuffer at `offset` from `origin`, opening the log for writing
// when no file is open. A write that falls short leaves no partial record
// behind: the file is cut back to its last whole record before the message.
int FileWriteRoutine(win::HWND hwnd, const char* path, std::int64_t offset, int origin);

// Asks whether to save; on Yes runs command 110. Returns IDYES, IDNO or
// IDCANCEL (also when the save on Yes failed).
int FileSaveRoutine(win::HWND hwnd);

// The main window's title: "<application title> - <logTitle>".
void SetLogTitle(win::HWND hwnd);
// A message box of `format` filled with logTitle, captioned with the application title.
void ShowLogMessage(win::HWND hwnd, const char* format);

// Loads the named log's header into logStatistics and puts the review at
// position 0. A log open for writing (being recorded) is read through its own
// handle and stays writable; otherwise the log is reopened for reading.
int ReadRecord1InPut(win::HWND hwnd);

// The main window that owns the log commands: hwnd itself, or the top-level
// window above a dialog.
win::HWND LogMainWindow(win::HWND hwnd);
// Closes the log (Close EV Log, command 121, to the main window) when one is
// still named; a primitive may already have closed it.
void CloseNamedLog(win::HWND hwnd);
// logTitle, or "(untitled)" when it is empty.
const char* LogTitleText();
