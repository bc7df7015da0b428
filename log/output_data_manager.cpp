#include "log/output_data_manager.h"

#include <algorithm>

#include "log/log_file.h"
#include "log/log_header.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "window_record/ev_info.h"

std::int16_t nSampleCounter = 0;
std::uint8_t bRecordedMode = 0;

void RestartSampling() {
    nSampleCounter = 0;
    bRecordedMode = 0;
}

void UpdateModeIndex() {
    // Index 0 names no record: nothing has been appended yet.
    if (logStatistics.recordCount == 0) {
        return;
    }
    const int k = TrackedModeIndex(bRecordedMode);
    if (k < 0) {
        return;
    }
    if (logStatistics.firstRecord[k] == 0) {
        logStatistics.firstRecord[k] = logStatistics.recordCount;
    }
    logStatistics.lastRecord[k] = logStatistics.recordCount;
}

void OutPutDataManager(win::HWND hwnd, const TelemetryFrame& frame) {
    if (logPath[0] == '\0' || fLogNameInQuestion) {
        return;
    }
    ++nSampleCounter;
    if (nSampleCounter <= nSampleInterval) {
        return;
    }
    UpdateModeIndex();
    BuildLogHeader(frame);
    if (!FileWriteRoutine(hwnd, logPath, 0, win::FILE_BEGIN)) {
        CloseNamedLog(hwnd);
        win::MessageBox(hwnd, "First Record Save Unsuccessful!\nFile Log Closed.",
                        "OutPut Data Manager", win::MB_OK | win::MB_ICONEXCLAMATION);
        return;
    }
    recordBuffer[0] = 0;
    std::copy(frame.begin(), frame.end(), recordBuffer.begin());
    if (win::SendMessage(LogMainWindow(hwnd), win::WM_COMMAND, IDM_SAVE_LOG, 0) == 0) {
        CloseNamedLog(hwnd);
        win::MessageBox(hwnd, "File Buffer Flush Failed!\nFile Log Closed.", "OutPut Data Manager",
                        win::MB_OK | win::MB_ICONEXCLAMATION);
        return;
    }
    recordBuffer[0] = 0;
    ++logStatistics.recordCount;
    nSampleCounter = 1;
    bRecordedMode = frame[kChargeModeOffset];
}
