/*
 * Holds the log state shared by the file primitives, the recorder and the review, with its
 * starting values, and puts it back to them on reset.
 */
#include "log/log_state.h"

#include "log/output_data_manager.h"

LogStatistics logStatistics;

char logPath[256] = {};
char logTitle[256] = {};
win::HFILE logFile = win::HFILE_ERROR;
std::uint16_t fLogWritable = 0;
std::int64_t logFileEnd = -1;
std::uint16_t fLogPending = 0;
std::uint16_t fLogNameInQuestion = 0;
LogRecord recordBuffer = {};
LogRecord reviewFrame = {};
std::uint32_t dwReviewPosition = 0;
std::uint16_t nReviewMode = 0;
std::uint16_t nReviewPage = 0;

win::OPENFILENAME logFileDialog;
char logFilter[256] = {};
char logInitialDir[256] = {};

int TrackedModeIndex(unsigned code) {
    // A plain search is enough for ten slots; the result also indexes firstRecord and lastRecord.
    for (std::size_t k = 0; k < kTrackedModeCount; ++k) {
        if (kTrackedModes[k].code == code) {
            return static_cast<int>(k);
        }
    }
    return -1;
}

void ResetLogRecords() {
    // The handle is closed before logFile is overwritten, or it would be lost while still open.
    if (logFile != win::HFILE_ERROR) {
        win::_lclose(logFile);
    }
    logFile = win::HFILE_ERROR;
    fLogWritable = 0;
    logFileEnd = -1;
    fLogPending = 0;
    fLogNameInQuestion = 0;
    logPath[0] = '\0';
    logTitle[0] = '\0';
    recordBuffer = {};
    reviewFrame = {};
    // This also drops the pointers to the name and filter buffers, so InitLogFiles must run again
    // before a file chooser can use the settings.
    logFileDialog = {};
    logFilter[0] = '\0';
    logInitialDir[0] = '\0';
    logStatistics = {};
    nSampleCounter = 0;
    bRecordedMode = 0;
    dwReviewPosition = 0;
    nReviewMode = 0;
    nReviewPage = 0;
}
