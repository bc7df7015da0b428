// The one log the program names at a time, what it knows of it, and the
// layout of the file's record 0, the LogHeader.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/file_dialogs.h"
#include "platform/files.h"
#include "resources/resources.h"
#include "telemetry/telemetry_frame.h"

// A log file is a plain sequence of 256-byte records: record 0 the header,
// records 1 to n the frames as received.
inline constexpr std::size_t kLogRecordSize = 256;
using LogRecord = std::array<std::uint8_t, kLogRecordSize>;
// Record 0 of a log file; its layout follows below.
using LogHeader = LogRecord;

// The ten charge mode codes with header slots, and where their first and last
// record index sit in the header.
struct TrackedMode {
    std::uint8_t code;
    std::size_t firstOffset;
    std::size_t lastOffset;
};
inline constexpr std::size_t kTrackedModeCount = 10;
inline constexpr TrackedMode kTrackedModes[kTrackedModeCount] = {
    {1, 10, 15},  {2, 20, 25},   {3, 30, 35},   {4, 40, 45},   {8, 50, 55},
    {32, 60, 65}, {100, 70, 75}, {128, 80, 85}, {254, 90, 95}, {255, 100, 105},
};
// The slot of a tracked mode code, or -1 for every other code (0 included).
int TrackedModeIndex(unsigned code);

// LogHeader layout: 32-bit numbers most significant byte first; every byte
// not listed is 0.
inline constexpr const unsigned char (&kLogVersion)[4] = kProgramVersion;
inline constexpr std::size_t kHeaderCountOffset = 5;
inline constexpr std::size_t kHeaderProgramNameOffset = 170;
inline constexpr std::size_t kHeaderRevisionDateOffset = 179;

// What the program knows of the named log: kept up to date by recording,
// replaced from the file by a header load.
struct LogStatistics {
    std::uint32_t recordCount = 0;
    std::array<std::uint32_t, kTrackedModeCount> firstRecord{};
    std::array<std::uint32_t, kTrackedModeCount> lastRecord{};
    std::array<std::uint8_t, 4> logVersion{};
    char loggedProgramName[9]{};  // right-aligned in 8 characters
    char loggedRevisionDate[9]{}; // "%1c%1c/%1c%1c/%1c%1c"
    // The frames the file held at the last header load (its length / 256 - 1),
    // which the review and the statistics go by, whatever the count field says.
    std::uint32_t dwLoggedFrames = 0;
};
extern LogStatistics logStatistics;

// The log state. logPath empty means that no log is named.
extern char logPath[256];
extern char logTitle[256];
extern win::HFILE logFile;         // HFILE_ERROR: none open
extern std::uint16_t fLogWritable; // logFile was opened for writing
// Where logFile ends as this program has written it (-1: not known yet), so
// that an append is one positioned write, the length never asked for.
extern std::int64_t logFileEnd;
extern std::uint16_t fLogPending;
// New EV Log is asking whether to erase the file it was given: that file is
// not the log yet, so nothing is recorded into it while the question is open.
extern std::uint16_t fLogNameInQuestion;
extern LogRecord recordBuffer; // every record read or written goes through it
extern LogRecord reviewFrame;  // a copy of the record read last

// The review's records, which the log's own reads reset:
// The record on show (or about to be read); 0 when none is.
extern std::uint32_t dwReviewPosition;
// The mode code of the mode button just pressed, 0 for every other command.
extern std::uint16_t nReviewMode;
// The page on show when Review Log was chosen.
extern std::uint16_t nReviewPage;

// The file-dialog settings shared by every file chooser of the log, and the
// buffers they point to.
extern win::OPENFILENAME logFileDialog;
extern char logFilter[256];
extern char logInitialDir[256];

// Back to the program's start: no log named, no file open, statistics zeroed.
void ResetLogRecords();
