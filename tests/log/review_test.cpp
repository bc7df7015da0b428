// The review dialog and the Active Log Stats page over logs on disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "log/active_log_page.h"
#include "log/log_file.h"
#include "log/review_dialog.h"
#include "pages/page_dispatch.h"
#include "platform/dialogs.h"
#include "platform/gdi.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "resources/resources.h"
#include "telemetry/decoded_telemetry.h"
#include "tests/log/log_test_support.h"
#include "window_record/ev_info.h"

namespace {

using Lines = std::vector<std::string>;

// Serials count from 1 in list order, so in a log built from these frames the serial equals the
// record index.
std::vector<TelemetryFrame> FramesOfModes(std::initializer_list<std::uint8_t> modes) {
    std::vector<TelemetryFrame> frames;
    std::uint32_t n = 0;
    for (std::uint8_t m : modes) {
        frames.push_back(ModeFrame(++n, m));
    }
    return frames;
}

// Tests read a review as a list of strings, one per press. The position shown and the serial of
// the record held are kept side by side, so a display that runs ahead of the data shows up at
// once.
class ReviewTest : public LogTest {
  protected:
    // Opens `log` and runs Review Log with the presses; after each press,
    // "<control 1011> <serial of the record read last>". Exit ends it.
    Lines Review(const Bytes& log, std::initializer_list<int> presses) {
        const std::string path = dir_.File("review.ev");
        WriteFileBytes(path, log);
        OpenLog(path);
        return ReviewOpenLog(presses);
    }

    // Works on whatever log is already open, which lets a test review a log that is being
    // recorded. The presses are queued as a script, and the dialog plays it while the review
    // command runs.
    Lines ReviewOpenLog(std::initializer_list<int> presses) {
        Lines seen;
        std::vector<win::DialogAction> script;
        for (int id : presses) {
            // `seen` is captured by reference. That holds because the script is played before
            // Command returns, while the list is still alive.
            script.push_back({id, [&seen](win::HWND dlg) {
                                  seen.push_back(win::DlgItemText(dlg, IDC_REVIEW_POSITION) + " " +
                                                 std::to_string(SerialOf(reviewFrame.data())));
                              }});
        }
        script.push_back({IDC_REVIEW_EXIT, {}});
        // Cleared so that serial 0 in a result means that no record has been read since the dialog
        // opened.
        reviewFrame = {};
        Host().dialogScripts.push_back(script);
        Command(IDM_REVIEW_LOG);
        return seen;
    }
};

// At either end a further step shows a box and stays put: Next on record 5 gives \"5 5\" again,
// and Previous on record 1 gives \"1 1\". Previous after the refused Next goes to 4, so the
// refused step did not move the position past the end.
TEST_F(ReviewTest, StepsThroughEveryFrameOfAFiveFrameLog) {
    const Bytes log = LogBytes(FramesOfModes({1, 1, 2, 2, 2}));
    const Lines seen =
        Review(log, {IDC_REVIEW_FIRST, IDC_REVIEW_NEXT, IDC_REVIEW_LAST, IDC_REVIEW_NEXT,
                     IDC_REVIEW_PREVIOUS, IDC_REVIEW_FIRST, IDC_REVIEW_PREVIOUS});
    EXPECT_EQ(seen, (Lines{"1 1", "2 2", "5 5", "5 5", "4 4", "1 1", "1 1"}));
    EXPECT_EQ(Messages(), (Lines{std::string(kApp) + " | End of File Encountered",
                                 std::string(kApp) + " | Beginning of File Encountered"}));
    EXPECT_EQ(logStatistics.recordCount, 5u);
    // The walk ends on record 1, which is of mode 1; a record left over from the other end would
    // show mode 2.
    EXPECT_EQ(decodedTelemetry.chargeMode, 1) << "the record read last was decoded";
    for (const auto& box : Host().MessageBoxes()) {
        EXPECT_NE(box.owner, Main()) << "owned by the dialog";
        EXPECT_EQ(box.type, win::MB_OK | win::MB_ICONEXCLAMATION);
    }
    // Index 1 because opening the log has already shown a modal, its file chooser.
    const auto& dialog = Host().shown[1];
    EXPECT_EQ(dialog.kind, win::ShownModal::Kind::Dialog);
    EXPECT_EQ(dialog.templateId, IDD_REVIEW);
    EXPECT_EQ(dialog.caption, "Electric Vehicle Logged Data Review");
    EXPECT_EQ(GetEVInfo(Main())->fReviewing, 0);
    EXPECT_EQ(logPath[0] != '\0', true) << "the log stays named";
}

// The dialog opens before record 1, at position 0. Next as the first press reads record 1, but
// after a refused Previous it reads record 2, although the display still said 0.
TEST_F(ReviewTest, FirstPressesAfterTheDialogOpens) {
    const Bytes log = LogBytes(FramesOfModes({1, 1, 2}));
    EXPECT_EQ(Review(log, {IDC_REVIEW_PREVIOUS, IDC_REVIEW_NEXT}), (Lines{"0 0", "2 2"}));
    EXPECT_EQ(Messages(), Lines{std::string(kApp) + " | Beginning of File Encountered"});
    // Sets the fixture up afresh within the test, so that the second review does not inherit the
    // first one's position or message boxes.
    SetUp();
    EXPECT_EQ(Review(log, {IDC_REVIEW_NEXT}), Lines{"1 1"});
}

// The buttons follow the header's index pairs and do not search the records. Mode 4 has no pair,
// so its button shows the box and leaves record 4 on show; the Next that follows reads record 1,
// as it would from position 0.
TEST_F(ReviewTest, ModeButtonsJumpToTheFirstRecordOfTheirMode) {
    const Bytes log = LogBytes(FramesOfModes({1, 2, 2, 254, 254}), {{2, {2, 3}}, {254, {4, 4}}});
    EXPECT_EQ(Review(log, {IDC_REVIEW_MODE2, IDC_REVIEW_NEXT, IDC_REVIEW_COMPLETION,
                           IDC_REVIEW_MODE4, IDC_REVIEW_NEXT}),
              (Lines{"2 2", "3 3", "4 4", "4 4", "1 1"}));
    EXPECT_EQ(Messages(), Lines{"Review Logged EV Data | No logged data available for this mode!"});
    EXPECT_EQ(nReviewMode, 0);
}

// The file is sparse: a header, a hole and one record at 1,000,000 * 256. The hole reads as zeros,
// which is why First shows position 1 with serial 0.
TEST_F(ReviewTest, PositionOneMillionIsShownGrouped) {
    constexpr std::uint32_t kLast = 1'000'000;
    const std::string path = dir_.File("million.ev");
    Bytes header = LogBytes({ModeFrame(kLast, 255)}, {{255, {kLast, kLast}}});
    // Drops the record LogBytes wrote, keeping just the header with its index pair for mode 255.
    header.resize(kLogRecordSize);
    // The count field holds records minus one, high byte first: 999,999 is 0x000F423F, giving the
    // bytes 0, 0x0F, 0x42 and 0x3F.
    header[5] = static_cast<std::uint8_t>((kLast - 1) >> 24);
    header[6] = static_cast<std::uint8_t>((kLast - 1) >> 16);
    header[7] = static_cast<std::uint8_t>((kLast - 1) >> 8);
    header[8] = static_cast<std::uint8_t>(kLast - 1);
    WriteFileBytes(path, header);
    const TelemetryFrame last = ModeFrame(kLast, 255);
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, last.data(), last.size(), off_t{kLast} * 256), 256);
    ::close(fd);
    OpenLog(path);
    EXPECT_EQ(ReviewOpenLog({IDC_REVIEW_FAULT, IDC_REVIEW_FIRST, IDC_REVIEW_LAST}),
              (Lines{"1,000,000 1000000", "1 0", "1,000,000 1000000"}));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ReviewTest, AFailedReadIsShownOnceAndClosesTheLog) {
    // The header says mode 1 starts at record 9, beyond the file.
    const Bytes log = LogBytes(FramesOfModes({1, 1}), {{1, {9, 9}}});
    // Both presses leave position and serial at 0, because the failed read delivers no record and
    // First then finds no open log.
    EXPECT_EQ(Review(log, {IDC_REVIEW_MODE1, IDC_REVIEW_FIRST}), (Lines{"0 0", "0 0"}));
    EXPECT_EQ(Messages(), (Lines{"FileRead Routine | Read Error: End of File encountered.",
                                 "File Create Command | File Open Failed!"}));
    // The failed read has closed the log by itself: the name is gone and Open is available again.
    EXPECT_EQ(logPath[0], '\0');
    EXPECT_FALSE(Grayed(IDM_OPEN_LOG));
    EXPECT_EQ(FileChoosersShown(), 1) << "no second Close EV Log";
}

// Reviewed records are repainted on a page that shows telemetry, while the statistics page
// describes the log as a whole and must stay still.
TEST_F(ReviewTest, RecordsAreDrawnOnThePageOnShowButNotOnActiveLogStats) {
    const Bytes log = LogBytes(FramesOfModes({1, 2, 3}));
    SelectPage(Main(), IDM_RAW_DATA_PAGE);
    // The pending paint is carried out and its operations dropped first, so that what is found
    // later was drawn by the review.
    win::UpdateWindow(Main());
    Main()->surface.ClearOps();
    Review(log, {IDC_REVIEW_NEXT});
    EXPECT_FALSE(Main()->surface.Ops().empty()) << "Raw Data shows the record";

    SetUp();
    const std::string path = dir_.File("review.ev");
    WriteFileBytes(path, log);
    OpenLog(path);
    SelectPage(Main(), IDM_LOG_STATS_PAGE);
    win::UpdateWindow(Main());
    Main()->surface.ClearOps();
    EXPECT_EQ(ReviewOpenLog({IDC_REVIEW_NEXT, IDC_REVIEW_NEXT}), (Lines{"1 1", "2 2"}));
    EXPECT_TRUE(Main()->surface.Ops().empty()) << "the statistics page does not change";
}

// Four frames give three records, so Last shows position 3 with serial 4. The review must hand the
// file back in a state where recording can go on.
TEST_F(ReviewTest, ALogBeingRecordedStaysWritableAfterAReview) {
    const std::string path = dir_.File("live.ev");
    NewLog(path);
    Offer(FramesOfModes({1, 1, 1, 2}));
    EXPECT_EQ(ReviewOpenLog({IDC_REVIEW_LAST}), Lines{"3 4"});
    // The same log continues, so no frame is skipped this time: 3 + 2 records and the header make
    // six, and the count field reads 4.
    Offer(FramesOfModes({2, 2}));
    EXPECT_TRUE(Messages().empty());
    const Bytes after = ReadFileBytes(path);
    EXPECT_EQ(after.size(), 6 * kLogRecordSize);
    LogRecord header{};
    std::copy(after.begin(), after.begin() + kLogRecordSize, header.begin());
    EXPECT_EQ(HeaderField(header, kHeaderCountOffset), 4u);
}

// Page 127's values for a header, at their places.
struct StatsCase {
    const char* name;
    Bytes log;
    // Pairs of a drawing position and the text expected there.
    std::vector<std::pair<std::pair<int, int>, std::string>> expected;
};

// The search runs to the end of the list, so with several texts at one place the latest counts, as
// it would on screen. \"(none)\" keeps a missing text apart from an empty one.
std::string DrawnAt(const DrawList& dc, int x, int y) {
    std::string found = "(none)";
    for (const auto& op : dc.Ops()) {
        if (!op.isLine && op.x == x && op.y == y) {
            found = std::string(dc.TextOf(op));
        }
    }
    return found;
}

// The columns are first at x 190, last at 320 and count at 450. The count is last - first + 1, so
// 1 to 3 gives 3 and 2 to 7 gives 6 even in a file with one record; a first index of 0 gives 0
// whatever last says.
TEST_F(ReviewTest, ActiveLogStatsValues) {
    std::vector<TelemetryFrame> thousand(1000, ModeFrame(1, 1));
    std::vector<TelemetryFrame> nines(999, ModeFrame(1, 1));
    // The zero at byte 8 ends the name after five letters, so it is shown with three blanks in
    // front.
    TelemetryFrame shortName =
        FrameWith({{3, 'S'}, {4, 'C'}, {5, 'M'}, {6, '1'}, {7, '2'}, {8, 0}});
    const StatsCase cases[] = {
        {"five frames, mode 1 from 1 to 3",
         LogBytes(FramesOfModes({1, 1, 1, 2, 2}), {{1, {1, 3}}}),
         {{{190, 65}, "1"},
          {{320, 65}, "3"},
          {{450, 65}, "3"},
          {{450, 175}, "5"},
          {{190, 175}, "---"},
          {{320, 175}, "---"},
          {{515, 0}, "14.043"},
          {{190, 0}, "  EVMON7"},
          {{370, 0}, "01/02/96"}}},
        {"first 0 counts none",
         LogBytes(FramesOfModes({2}), {{2, {0, 50}}}),
         {{{190, 80}, "0"}, {{320, 80}, "50"}, {{450, 80}, "0"}}},
        {"first 2 last 7 whatever lies between",
         LogBytes(FramesOfModes({1}), {{255, {2, 7}}}),
         {{{190, 140}, "2"}, {{320, 140}, "7"}, {{450, 140}, "6"}}},
        {"1000 frames grouped", LogBytes(thousand), {{{450, 175}, "1,000"}}},
        {"999 frames", LogBytes(nines), {{{450, 175}, "999"}}},
        {"five-letter name", LogBytes({shortName}), {{{190, 0}, "   SCM12"}}},
    };
    for (const StatsCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const std::string path = dir_.File("stats.ev");
        WriteFileBytes(path, c.log);
        OpenLog(path);
        // The values are drawn from logStatistics, so the header has to be read before the draw.
        ASSERT_EQ(ReadRecord1InPut(Main()), 1);
        DrawList dc;
        DrawActiveLogValues(dc, logStatistics);
        for (const auto& [at, text] : c.expected) {
            EXPECT_EQ(DrawnAt(dc, at.first, at.second), text) << at.first << "," << at.second;
        }
    }
}

// The file is rewritten behind the open log, from two records to three. The new total can appear
// only if painting reads the header again instead of reusing the figures of the first paint.
TEST_F(ReviewTest, ActiveLogStatsPageIsReadFromTheFileAtEachPaint) {
    const std::string path = dir_.File("page.ev");
    WriteFileBytes(path, LogBytes(FramesOfModes({1, 1})));
    OpenLog(path);
    SelectPage(Main(), IDM_LOG_STATS_PAGE);
    win::UpdateWindow(Main());
    EXPECT_EQ(Main()->title, std::string(kApp) + " - Active Log Data");
    EXPECT_EQ(Main()->surface.Row(0).substr(0, 23), "Logged Program Name...:");
    auto drawnAt = [&](int x, int y) {
        std::string found;
        for (const auto& op : Main()->surface.Ops()) {
            if (op.kind == win::DrawOp::Kind::Text && op.x == x && op.y == y) {
                found = op.text;
            }
        }
        return found;
    };
    EXPECT_EQ(drawnAt(450, 175), "2");
    WriteFileBytes(path, LogBytes(FramesOfModes({1, 1, 1})));
    SelectPage(Main(), IDM_LOG_STATS_PAGE);
    win::UpdateWindow(Main());
    EXPECT_EQ(drawnAt(450, 175), "3");

    // Closing the log takes its figures off the page at once.
    Command(IDM_CLOSE_LOG);
    win::UpdateWindow(Main());
    // The row ends with the label, so the old total has been erased and not just left undrawn.
    EXPECT_EQ(Main()->surface.Row(11), "Total Data Records....:");
    SelectPage(Main(), IDM_LOG_STATS_PAGE);
    // Earlier paints are dropped; otherwise the search would still find their totals.
    Main()->surface.ClearOps();
    win::UpdateWindow(Main());
    EXPECT_EQ(drawnAt(450, 175), "") << "labels only without a log";
    EXPECT_EQ(drawnAt(0, 175), "Total Data Records....:");
    EXPECT_TRUE(Messages().empty());
}

} // namespace
