/*
 * Resets globals shared by the log, page, serial and shell code, so a second run in one process
 * starts like the first; default hooks also remove an earlier tap.
 */
#include "shell/program_start.h"

#include "log/active_log_page.h"
#include "log/log_state.h"
#include "pages/page_dispatch.h"
#include "serial/lock_on.h"
#include "shell/comm_notify.h"
#include "telemetry/decoded_telemetry.h"
#include "window_record/ev_info.h"

void StartProgramRecords(const ProgramHooks& hooks) {
    dwLockedOn = 0;
    dwUnLocked = 0;
    fShowCounters = 1;
    decodedTelemetry = DecodedTelemetry{};
    nCurrentPage = IDM_OVERALL_PAGE;
    nSampleInterval = 1;
    ResetLogRecords();
    ResetCommNotifyTable();
    activeLogPainter = PaintActiveLogPage;
    acceptedFrameTap = hooks.acceptedFrame;
}
