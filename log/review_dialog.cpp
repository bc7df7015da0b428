/*
 * Steps a modal dialog through the named log and redraws the main window's page for the chosen
 * record. ReviewLogCommand notes the page on show and runs the dialog; its procedure passes button
 * presses to Navigate, which settles dwReviewPosition and then has ShowRecord read, decode and
 * draw that record. The position is shared state that outlives a button press, with 0 standing for
 * the header. EVInfo's fReviewing is held at 1 while the dialog handles messages and cleared as it
 * closes.
 */
#include "log/review_dialog.h"

#include "log/log_file.h"
#include "pages/draw_helpers.h"
#include "pages/page_dispatch.h"
#include "platform/dialogs.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "resources/resources.h"
#include "telemetry/decode_frame.h"
#include "window_record/ev_info.h"
#include "window_record/run_dialog.h"

namespace {

constexpr win::UINT kExclamation = win::MB_OK | win::MB_ICONEXCLAMATION;
constexpr int kReviewParameter = IDM_REVIEW_LOG;

// Ties a button to the charge mode code whose first recorded frame it jumps to.
struct ModeButton {
    int id;
    std::uint8_t code;
};
constexpr ModeButton kModeButtons[] = {
    {IDC_REVIEW_MODE1, 1}, {IDC_REVIEW_MODE2, 2},        {IDC_REVIEW_MODE3, 3},
    {IDC_REVIEW_MODE4, 4}, {IDC_REVIEW_COMPLETION, 254}, {IDC_REVIEW_FAULT, 255},
};

// The last frame of the log: every recorded frame can be reached.
std::uint32_t LastRecord() {
    return logStatistics.dwLoggedFrames;
}

void ShowRecord(win::HWND hDlg, win::HWND main) {
    // Record 0 is the header, so frame n starts n record sizes into the file. Both factors are
    // widened first, so that a long log does not wrap the product at 32 bits.
    const auto offset =
        static_cast<std::int64_t>(dwReviewPosition) * static_cast<std::int64_t>(kLogRecordSize);
    // A failed read leaves the shown position and the page as they were.
    if (!FileReadRoutine(hDlg, logPath, offset, win::FILE_BEGIN)) {
        return;
    }
    win::SetDlgItemText(hDlg, IDC_REVIEW_POSITION, FormatGroupedNumber(dwReviewPosition).c_str());
    // Decoding has to come before the page update: page updaters such as UpdateBatteryDataValues
    // ignore the frame passed to them and draw decoded values.
    DecodeFrame(reviewFrame);
    UpdatePageValues(main, nReviewPage, reviewFrame, static_cast<int>(kLogRecordSize));
}

void Navigate(win::HWND hDlg, win::HWND main, int id) {
    // Cleared on every command, so that the "no logged data" test below applies to mode buttons
    // alone.
    nReviewMode = 0;
    switch (id) {
    case IDC_REVIEW_PREVIOUS:
        if (dwReviewPosition >= 2) {
            --dwReviewPosition;
            break;
        }
        win::MessageBox(hDlg, "Beginning of File Encountered", kAppTitle, kExclamation);
        dwReviewPosition = 1;
        return;
    case IDC_REVIEW_FIRST:
        dwReviewPosition = 1;
        break;
    case IDC_REVIEW_LAST:
        // A log without frames has no last record; its header is never shown as one.
        if (LastRecord() == 0) {
            win::MessageBox(hDlg, "End of File Encountered", kAppTitle, kExclamation);
            dwReviewPosition = 0;
            return;
        }
        dwReviewPosition = LastRecord();
        break;
    case IDC_REVIEW_NEXT:
        // Stepping from 0 gives record 1, so Next also starts the review after a mode button found
        // nothing.
        ++dwReviewPosition;
        if (dwReviewPosition <= LastRecord()) {
            break;
        }
        win::MessageBox(hDlg, "End of File Encountered", kAppTitle, kExclamation);
        dwReviewPosition = LastRecord();
        return;
    default:
        for (const ModeButton& b : kModeButtons) {
            if (b.id == id) {
                nReviewMode = b.code;
                // A first index of 0 means the mode was never recorded; it leads to the message
                // below.
                dwReviewPosition = logStatistics.firstRecord[TrackedModeIndex(b.code)];
            }
        }
        break;
    }
    if (nReviewMode != 0 && dwReviewPosition == 0) {
        win::MessageBox(hDlg, "No logged data available for this mode!", "Review Logged EV Data",
                        kExclamation);
        return;
    }
    // Position 0 is the header, never a frame: nothing is on show yet.
    if (dwReviewPosition == 0) {
        return;
    }
    ShowRecord(hDlg, main);
}

} // namespace

void ReviewLogCommand(win::HWND hwnd) {
    // Taken before the dialog runs, because ShowRecord draws every record on this page.
    nReviewPage = static_cast<std::uint16_t>(nCurrentPage);
    RunDialog(win::GetModuleInstance(), IDD_REVIEW, hwnd, REVIEWDLGPROC, kReviewParameter);
}

win::BOOL REVIEWDLGPROC(win::HWND hDlg, win::UINT message, win::WPARAM wParam, win::LPARAM) {
    win::HWND main = win::GetParent(hDlg);
    EVInfo* info = GetEVInfo(main);
    if (info == nullptr) {
        return win::FALSE;
    }
    if (message == win::WM_DESTROY) {
        return win::FALSE;
    }
    // Set again on each message that gets this far, so the closing branches must clear it after
    // this line. WM_DESTROY returns earlier and leaves the flag alone.
    info->fReviewing = 1;
    switch (message) {
    case win::WM_INITDIALOG:
        return ReadRecord1InPut(hDlg);
    case win::WM_CLOSE:
        info->fReviewing = 0;
        win::EndDialog(hDlg, 1);
        return win::TRUE;
    case win::WM_COMMAND: {
        const int id = win::LOWORD(static_cast<win::LPARAM>(wParam));
        if (id == win::IDCANCEL || id == IDC_REVIEW_EXIT) {
            info->fReviewing = 0;
            win::EndDialog(hDlg, 1);
            return win::TRUE;
        }
        Navigate(hDlg, main, id);
        return win::FALSE;
    }
    default:
        return win::FALSE;
    }
}
