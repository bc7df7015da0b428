// No stale ink on the desktop: a page that showed wide values and then
// narrow ones looks exactly like the page that only ever showed the narrow
// ones, on every page, live and under review, and on Active Log Stats.
#include <QDir>
#include <QImage>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "log/active_log_page.h"
#include "log/log_state.h"
#include "serial/lock_on.h"
#include "telemetry/decode_frame.h"
#include "tests/qt/qt_host_fixture.h"
#include "tests/sim/session_support.h"
#include "tests/telemetry/frame_fixtures.h"
#include "window_record/ev_info.h"

namespace qttest {
namespace {

// Every byte after the header set to `value`.
TelemetryFrame FrameFilled(std::uint8_t value) {
    // The fill starts at index 3, so the first three bytes stay as frameWith made them.
    TelemetryFrame f = frameWith({});
    std::fill(f.begin() + 3, f.end(), value);
    return f;
}

// The frame three quarters through the session and the first one with
// measurements from the same J1850 sender (each sender has rows of its own,
// which stay as they were while the other one speaks): longer times, other
// modes, other figures.
std::pair<TelemetryFrame, TelemetryFrame> SimulatedPair() {
    const std::vector<SessionFrame> session = WholeSession(1);
    // Integer arithmetic: a session of 1000 frames gives index 750. The session must not be empty,
    // since index 0 would then be out of range.
    const SessionFrame& late = session[session.size() * 3 / 4];
    // Stays all zero if no frame matches. When the late frame has a charge mode itself, the search
    // ends at that frame at the latest.
    TelemetryFrame early{};
    for (const SessionFrame& f : session) {
        if (f.meant.chargeMode != 0 &&
            f.meant.j1850SourceAddress == late.meant.j1850SourceAddress) {
            early = f.frame;
            break;
        }
    }
    return {late.frame, early};
}

// The wide frame is shown first and the narrow one drawn over it; the name goes into the failure
// message.
struct FramePair {
    const char* name;
    TelemetryFrame wide;
    TelemetryFrame narrow;
};

std::vector<FramePair> FramePairs() {
    const auto [late, early] = SimulatedPair();
    // Three-digit codes, long names, long times against short ones.
    const FrameBytes wideTexts = {{kChargeModeOffset, 100},
                                  {kChargeStatusOffset, 0x4A},
                                  {kElapsedChargingHoursOffset, 99},
                                  {kElapsedChargingMinutesOffset, 59},
                                  {kElapsedChargingSecondsOffset, 59},
                                  {kMode3LevelsRemainingOffset, 2},
                                  {kMode3CurrentPerLevelOffset, 250},
                                  {kMode24DelayCountOffset, 255},
                                  {kProgramNameOffset, 'W'},
                                  {kJ1850SourceAddressOffset, 0x72},
                                  {kJ1850ReceiverStatusOffset, 0x00}};
    // Bytes left out here keep the values frameWith gives them. The sender and receiver status
    // must stay the last two entries, in that order, in both lists, because the SCM variants
    // replace them by position from the end.
    const FrameBytes narrowTexts = {{kChargeModeOffset, 4},
                                    {kChargeStatusOffset, 0x01},
                                    {kElapsedChargingSecondsOffset, 1},
                                    {kMode24DelayCountOffset, 1},
                                    {kProgramNameOffset, 'i'},
                                    {kJ1850SourceAddressOffset, 0x72},
                                    {kJ1850ReceiverStatusOffset, 0x08}};
    FrameBytes wideScm = wideTexts;
    FrameBytes narrowScm = narrowTexts;
    // For the SCM rows the sender 0x72 becomes 0xF2 in both copies, while the receiver status is
    // 0x00 in the wide frame and stays 0x08 in the narrow one.
    wideScm.back() = {kJ1850ReceiverStatusOffset, 0x00};
    wideScm[wideScm.size() - 2] = {kJ1850SourceAddressOffset, 0xF2};
    narrowScm[narrowScm.size() - 2] = {kJ1850SourceAddressOffset, 0xF2};
    return {
        {"every byte 0xFF, then 0x01", FrameFilled(0xFF), FrameFilled(0x01)},
        {"long texts, then short ones (vehicle rows)", frameWith(wideTexts),
         frameWith(narrowTexts)},
        {"long texts, then short ones (SCM rows)", frameWith(wideScm), frameWith(narrowScm)},
        {"mode 100, then mode 4", frameWith({{kChargeModeOffset, 100}}),
         frameWith({{kChargeModeOffset, 4}})},
        {"simulator: late in the session, then early", late, early},
    };
}

// Compares two pictures of the same page: one with narrow values drawn over wide ones, the other
// with the narrow values drawn on a freshly chosen page. The fixture gives the test window its EV
// info record and swaps the log page's painter for the length of a test.
class StaleInk : public QtHostTest {
  protected:
    void SetUp() override {
        QtHostTest::SetUp();
        // Comes after the base SetUp, which creates the window this record belongs to.
        ASSERT_NE(CreateEVInfo(hwnd), 0);
        savedPainter_ = activeLogPainter;
        // Draws the labels only, so the figures on the log page come from the tests' own
        // PaintActiveLogValues calls.
        activeLogPainter = [](win::HWND, win::HDC dc) { PaintActiveLogLabels(dc); };
    }
    void TearDown() override {
        // These globals outlive the fixture, so they are put back for the next test in the same
        // process. The record goes before the base TearDown destroys its window.
        activeLogPainter = savedPainter_;
        logPath[0] = '\0';
        logStatistics = {};
        dwLockedOn = 0;
        decodedTelemetry = {};
        DestroyEVInfo(hwnd); // the test window's procedure does not
        QtHostTest::TearDown();
    }

    // The page chosen afresh: erased, its labels painted.
    void FreshPage(int page) {
        SelectPage(hwnd, page);
        // Handles the paint now, so that the labels are in place before a test draws values
        // straight onto the window.
        Settle();
    }
    // Draws without choosing the page again, so whatever an earlier frame drew stays unless the
    // new values cover it.
    void Show(int page, const TelemetryFrame& frame) {
        UpdatePageValues(hwnd, page, frame, 0);
        Settle();
    }
    // The failure is not fatal, so the loops go on to the remaining pages and pairs. The picture
    // names are fixed, so the files left behind belong to the latest failure.
    void ExpectSame(const QImage& after, const QImage& fresh, const std::string& what) {
        if (after == fresh) {
            return;
        }
        QPoint first;
        for (int y = 0; y < after.height() && first.isNull(); ++y) {
            for (int x = 0; x < after.width(); ++x) {
                if (after.pixel(x, y) != fresh.pixel(x, y)) {
                    first = {x, y};
                    break;
                }
            }
        }
        const QString base =
            QDir(QString::fromStdString(testing::TempDir())).filePath("stale_ink_");
        after.save(base + "after.png");
        fresh.save(base + "fresh.png");
        ADD_FAILURE() << what << ": first differing pixel at (" << first.x() << ", " << first.y()
                      << "); pictures in " << base.toStdString() << "{after,fresh}.png";
    }

  private:
    ActiveLogPainter savedPainter_ = nullptr;
};

TEST_F(StaleInk, NarrowValuesAfterWideOnesLookAsIfDrawnAlone) {
    for (const bool reviewing : {false, true}) {
        EVInfo* info = GetEVInfo(hwnd);
        // Exactly one of the two flags is set: 1 and 0 for live, 0 and 1 for review.
        info->fConnected = reviewing ? 0 : 1;
        info->fReviewing = reviewing ? 1 : 0;
        for (const FramePair& pair : FramePairs()) {
            for (const PageEntry& page : PageTable()) {
                // This page shows logStatistics rather than a frame, and has its own test below.
                if (page.id == IDM_LOG_STATS_PAGE) {
                    continue;
                }
                // Clears what the previous page or pair decoded, so each case starts from the same
                // record.
                decodedTelemetry = {};
                FreshPage(page.id);
                DecodeFrame(pair.wide);
                Show(page.id, pair.wide);
                DecodeFrame(pair.narrow);
                Show(page.id, pair.narrow);
                const QImage after = Screen();
                // The same record, the wide frame never shown.
                decodedTelemetry = {};
                // Both frames are decoded in the same order as before, so a field the narrow frame
                // leaves alone holds the same value in both pictures, and a difference can come
                // only from the drawing.
                DecodeFrame(pair.wide);
                DecodeFrame(pair.narrow);
                FreshPage(page.id);
                Show(page.id, pair.narrow);
                ExpectSame(after, Screen(),
                           std::string(pair.name) + " on page " + std::to_string(page.id) +
                               (reviewing ? " (review)" : " (live)"));
            }
        }
    }
}

LogStatistics Statistics(const char* name, const char* date, std::uint32_t first,
                         std::uint32_t last, std::uint8_t version) {
    LogStatistics s;
    // Copies exactly eight bytes with no regard to a terminator, so both texts must supply eight.
    // "1/1/1 " has six characters and therefore spells out two zero bytes.
    std::memcpy(s.loggedProgramName, name, 8);
    std::memcpy(s.loggedRevisionDate, date, 8);
    s.logVersion = {version, version, version, version};
    s.firstRecord.fill(first);
    s.lastRecord.fill(last);
    s.dwLoggedFrames = last;
    s.recordCount = last;
    return s;
}

// Draws the largest 32-bit number, 4294967295 with its ten digits, and then 7 over it, both in the
// statistics and in the counter, so nine digits' worth of old ink has to go.
TEST_F(StaleInk, ActiveLogStatsAndTheCountersLeaveNothingOfLongerFigures) {
    std::strcpy(logPath, "wide.ev");
    const LogStatistics wide = Statistics("WWWWWWWW", "12/31/99", 1, 4294967295u, 9);
    const LogStatistics narrow = Statistics("     iii", "1/1/1 \0\0", 7, 7, 1);
    FreshPage(IDM_LOG_STATS_PAGE);
    logStatistics = wide;
    PaintActiveLogValues(hwnd);
    dwLockedOn = 4294967295u;
    win::HDC dc = win::GetDC(hwnd);
    DrawLockedOnCounter(dc);
    win::ReleaseDC(hwnd, dc);
    logStatistics = narrow;
    PaintActiveLogValues(hwnd);
    dwLockedOn = 7;
    dc = win::GetDC(hwnd);
    DrawLockedOnCounter(dc);
    win::ReleaseDC(hwnd, dc);
    Settle();
    const QImage after = Screen();

    // logStatistics and dwLockedOn still hold the narrow figures, so the second picture draws the
    // same values on an erased page.
    FreshPage(IDM_LOG_STATS_PAGE);
    PaintActiveLogValues(hwnd);
    dc = win::GetDC(hwnd);
    DrawLockedOnCounter(dc);
    win::ReleaseDC(hwnd, dc);
    Settle();
    ExpectSame(after, Screen(), "Active Log Stats and the Locked-On counter");
}

// The mode name inside "Mode (               ):" keeps both parentheses whole.
TEST_F(StaleInk, AValueBesideALabelTakesNoInkFromIt) {
    GetEVInfo(hwnd)->fConnected = 1;
    FreshPage(IDM_OVERALL_PAGE);
    // Taken before any value is drawn, as the record of where the label's own ink lies.
    const QImage labelsOnly = Screen();
    decodedTelemetry = {};
    const TelemetryFrame frame = frameWith({{kChargeModeOffset, 100}});
    DecodeFrame(frame);
    Show(IDM_OVERALL_PAGE, frame);
    const QImage shown = Screen();
    // "(" is character 5 of the label at 350, ")" character 20.
    for (const int x0 : {390, 510}) {
        // With characters 8 pixels wide, the parentheses start at 350 + 5 * 8 = 390 and 350 + 20 *
        // 8 = 510; each is checked over its full cell, 8 pixels by 15 rows.
        for (int y = 0; y < 15; ++y) {
            for (int x = x0; x < x0 + 8; ++x) {
                // Only pixels the label had inked are compared, with the same threshold as Inked,
                // so the value may add ink in these cells but not remove any. The first lost pixel
                // ends the test.
                if (qGray(labelsOnly.pixel(x, y)) < 160) {
                    ASSERT_LT(qGray(shown.pixel(x, y)), 160)
                        << "label ink lost at " << x << "," << y;
                }
            }
        }
    }
}

} // namespace
} // namespace qttest
