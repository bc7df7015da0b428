#include "log/output_data_manager.h"

#include <algorithm>
#include <array>

#include "log/log_file.h"
#include "log/log_header.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "window_record/ev_info.h"

std::int16_t nSampleCounter = 0;
std::uint8_t bRecordedMode = 0;

namespace {

// The recorder's state before a gathered frame was recorded, so that a batch
// that lands short can go on one by one from its first frame not written.
struct BeforeFrame {
    LogStatistics statistics;
    std::uint8_t recordedMode;
};

struct RecordBatch {
    bool on = false;
    std::size_t frames = 0;
    std::array<std::uint8_t, kRecordBatchFrames * kLogRecordSize> bytes{};
    std::array<BeforeFrame, kRecordBatchFrames> before{};
};
RecordBatch batch;

// The recording step of one frame, written at once: the header, then the frame.
void RecordNow(win::HWND hwnd, const TelemetryFrame& frame) {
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

// The same step for a frame gathered into the batch. Only the last frame's
// header is written, so it is built at the batch's end, not here.
void Gather(win::HWND hwnd, const TelemetryFrame& frame) {
    batch.before[batch.frames] = {logStatistics, bRecordedMode};
    UpdateModeIndex();
    std::copy(frame.begin(), frame.end(), batch.bytes.begin() + batch.frames * kLogRecordSize);
    ++batch.frames;
    recordBuffer[0] = 0;
    std::copy(frame.begin(), frame.end(), recordBuffer.begin());
    recordBuffer[0] = 0;
    ++logStatistics.recordCount;
    nSampleCounter = 1;
    bRecordedMode = frame[kChargeModeOffset];
    if (batch.frames == kRecordBatchFrames) {
        FlushRecordedBatch(hwnd);
    }
}

// The header the batch's last frame would have written: its step again, from
// the state it met, then the state after the batch put back.
void BuildBatchHeader(std::size_t last) {
    const LogStatistics after = logStatistics;
    const std::uint8_t afterMode = bRecordedMode;
    logStatistics = batch.before[last].statistics;
    bRecordedMode = batch.before[last].recordedMode;
    UpdateModeIndex();
    TelemetryFrame frame;
    std::copy_n(batch.bytes.begin() + last * kLogRecordSize, kLogRecordSize, frame.begin());
    BuildLogHeader(frame);
    logStatistics = after;
    bRecordedMode = afterMode;
}

} // namespace

void RestartSampling() {
    nSampleCounter = 0;
    bRecordedMode = 0;
    batch.frames = 0;
}

void SetBatchedRecording(bool batched) {
    batch.on = batched;
    batch.frames = 0;
}

bool FlushRecordedBatch(win::HWND hwnd) {
    const std::size_t frames = batch.frames;
    batch.frames = 0;
    if (frames == 0) {
        return true;
    }
    if (logPath[0] == '\0' || logFile == win::HFILE_ERROR) {
        return false;
    }
    const std::int64_t at = logFileEnd >= 0 ? logFileEnd : LogFileSize(logFile);
    const auto size = static_cast<win::UINT>(frames * kLogRecordSize);
    win::UINT written = at < 0 ? 0 : win::_lpwrite(logFile, batch.bytes.data(), size, at);
    written = written == static_cast<win::UINT>(win::HFILE_ERROR) ? 0 : written;
    if (written == size) {
        logFileEnd = logFileEnd >= 0 ? at + size : logFileEnd;
        BuildBatchHeader(frames - 1);
        if (!FileWriteRoutine(hwnd, logPath, 0, win::FILE_BEGIN)) {
            CloseNamedLog(hwnd);
            win::MessageBox(hwnd, "First Record Save Unsuccessful!\nFile Log Closed.",
                            "OutPut Data Manager", win::MB_OK | win::MB_ICONEXCLAMATION);
            return false;
        }
        recordBuffer[0] = 0;
        return true;
    }
    // Keep the whole records that landed; the rest go one by one from the
    // first that did not, as they would have without a batch.
    const std::size_t landed = at < 0 ? 0 : written / kLogRecordSize;
    if (at >= 0) {
        const std::int64_t end = at + static_cast<std::int64_t>(landed * kLogRecordSize);
        if (win::_llseek(logFile, end, win::FILE_BEGIN) == end) {
            win::_lwrite(logFile, recordBuffer.data(), 0);
        }
        logFileEnd = end;
    }
    logStatistics = batch.before[landed].statistics;
    bRecordedMode = batch.before[landed].recordedMode;
    for (std::size_t i = landed; i < frames && logPath[0] != '\0'; ++i) {
        TelemetryFrame frame;
        std::copy_n(batch.bytes.begin() + i * kLogRecordSize, kLogRecordSize, frame.begin());
        RecordNow(hwnd, frame);
    }
    return logPath[0] != '\0';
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
    // The first record goes out whole with its header, so that a batched log
    // never exists without one.
    if (batch.on && logStatistics.recordCount > 0) {
        Gather(hwnd, frame);
        return;
    }
    RecordNow(hwnd, frame);
}
