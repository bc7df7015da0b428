// Choosing and painting pages, the common header, the hand-off of values and
// the gate on fConnected / fReviewing.
#include <gtest/gtest.h>

#include <string>

#include "pages/draw_helpers.h"
#include "pages/page_dispatch.h"
#include "pages/page_header.h"
#include "platform/gdi.h"
#include "platform/menu.h"
#include "platform/messages.h"
#include "telemetry/decode_frame.h"
#include "tests/pages/page_test_support.h"

namespace {

using pagetest::frameWith;
using pagetest::MainWindow;
using pagetest::TextAt;

// Title text shared by the pages. Each expected suffix carries its own " - ", so the two are
// simply joined.
const std::string kCaption = "EV Charge Controller Monitor & Diags";

// SendMessage runs the window procedure before it returns, so the page is already selected
// afterwards. Its painting is still pending until UpdateWindow is called.
void ChoosePage(win::HWND hwnd, int id) {
    win::SendMessage(hwnd, win::WM_COMMAND, static_cast<win::WPARAM>(id), 0);
}

// Returns how many page entries are checked and leaves the last checked id in checked. It goes
// through the whole table instead of stopping at the first hit, so a check left behind on the
// previous page shows as a count of 2. With no entry checked, checked keeps the caller's value,
// which is why callers start it at 0.
int CheckedPages(win::HWND hwnd, int& checked) {
    int count = 0;
    for (const PageEntry& page : PageTable()) {
        if (win::GetMenuState(win::GetMenu(hwnd), page.id, win::MF_BYCOMMAND) & win::MF_CHECKED) {
            checked = page.id;
            ++count;
        }
    }
    return count;
}

TEST(PageFramework, StartsOnOverallChargingCheckedWithItsLabelsAndTitle) {
    MainWindow window;
    EXPECT_EQ(nCurrentPage, IDM_OVERALL_PAGE);
    int checked = 0;
    EXPECT_EQ(CheckedPages(window.hwnd(), checked), 1);
    EXPECT_EQ(checked, IDM_OVERALL_PAGE);
    // The log page's entry starts grayed. The tests below can still choose it, because ChoosePage
    // sends the command straight to the window and does not go through the menu.
    EXPECT_TRUE(
        win::GetMenuState(win::GetMenu(window.hwnd()), IDM_LOG_STATS_PAGE, win::MF_BYCOMMAND) &
        win::MF_GRAYED);

    PaintPage(window.hwnd());
    const auto& ops = window.ops();
    // Guards the indexes used below, the highest of which is 7.
    ASSERT_GT(ops.size(), 7u);
    const char* header[] = {
        "Program Name..........:", "Revision Date.........:", "Charge Ports in Use...:",
        "Mode (               ):", "Elapsed Charging Time.:", "Elapsed Mode Time.....:"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ops[i].text, header[i]);
        EXPECT_EQ(ops[i].font, win::Font::Fixed);
    }
    // The separator line is the seventh operation, after the six header labels at 0 to 5, so the
    // page's own labels start at index 7.
    EXPECT_EQ(ops[6].kind, win::DrawOp::Kind::Line);
    EXPECT_EQ((std::vector<int>{ops[6].x, ops[6].y, ops[6].x2, ops[6].y2}),
              (std::vector<int>{0, 50, 640, 50}));
    EXPECT_EQ(ops[7].text, "Raw Voltage...........:");
    EXPECT_EQ(window.hwnd()->title, kCaption + " - Overall Charging Data");
}

TEST(PageFramework, ChoosingAPageMovesTheCheckErasesAndPaintsItsLabelsAndTitle) {
    // header says whether the six common labels and the line come first. x, y and firstLabel
    // describe the first label that belongs to the page itself, and a null firstLabel means the
    // page paints nothing.
    struct Case {
        int id;
        const char* title;
        bool header;
        int x, y;
        const char* firstLabel; // first label after the header
    } cases[] = {
        {IDM_J1850_PAGE, " - J1850 Data", true, 0, 60, "Receiver Status.............:"},
        {IDM_OVERALL_PAGE, " - Overall Charging Data", true, 0, 60, "Raw Voltage...........:"},
        {IDM_BATTERY_PAGE, " - Battery Data", true, 0, 60, "Present Charge State..:"},
        {IDM_MISC_PAGE, " - Miscellaneous Data", true, 0, 60, "(SetPoint-Measured) ......:"},
        {IDM_FLAGS_PAGE, " - Flag Data", true, 50, 60, "<< Special Flag 1 >>"},
        {IDM_RAW_DATA_PAGE, " - Raw Data", false, 0, 0, "  0= "},
        {IDM_PORT_STATUS_PAGE, " - Ports Data", true, 0, 60, "Port A, Bit 0.........:"},
        {IDM_LOG_STATS_PAGE, " - Active Log Data", false, 0, 0, nullptr},
    };
    // The painter is a global, so it is kept here and put back after the loop, or later tests
    // would run without it.
    const ActiveLogPainter logPainter = activeLogPainter;
    for (const auto& c : cases) {
        MainWindow window;
        activeLogPainter = nullptr; // page 127 as it stands without the log
        // Puts something on the surface first. Without this paint the checks for an empty window
        // would hold even if the choice erased nothing.
        PaintPage(window.hwnd());
        ChoosePage(window.hwnd(), c.id);
        EXPECT_TRUE(window.ops().empty()) << c.id << ": the choice erases the window";
        EXPECT_EQ(window.hwnd()->surface.Row(0), "") << c.id;
        // The window starts on the overall page, so that case chooses the page already on show and
        // must be erased and repainted like the others.
        EXPECT_EQ(nCurrentPage, c.id);
        int checked = 0;
        EXPECT_EQ(CheckedPages(window.hwnd(), checked), 1) << c.id;
        EXPECT_EQ(checked, c.id);

        win::UpdateWindow(window.hwnd()); // the WM_PAINT that the invalidation asks for
        EXPECT_EQ(window.hwnd()->title, kCaption + c.title);
        const auto& ops = window.ops();
        // The title has been checked by now: the log's page sets it even though no painter is
        // there to draw.
        if (c.firstLabel == nullptr) {
            EXPECT_TRUE(ops.empty()) << c.id << ": the log's page paints nothing of its own";
            continue;
        }
        ASSERT_FALSE(ops.empty()) << c.id;
        EXPECT_EQ(ops[0].text == "Program Name..........:", c.header) << c.id;
        // Six labels and the line take indexes 0 to 6, which puts the page's first own label at 7.
        // The pages without a header begin at 0.
        const std::size_t first = c.header ? 7 : 0;
        ASSERT_GT(ops.size(), first);
        EXPECT_EQ(ops[first].x, c.x) << c.id;
        EXPECT_EQ(ops[first].y, c.y) << c.id;
        EXPECT_EQ(ops[first].text, c.firstLabel) << c.id;
        // Labels use the fixed font. Nothing is connected in this test, so no value in the system
        // font may turn up among them.
        for (const auto& op : ops) {
            if (op.kind == win::DrawOp::Kind::Text) {
                EXPECT_EQ(op.font, win::Font::Fixed) << c.id << " " << op.text;
            }
        }
    }
    activeLogPainter = logPainter;
}

TEST(PageFramework, ChoosingThePageOnShowRepaintsLabelsOnlyAndOtherIdsAreIgnored) {
    MainWindow window(pagetest::StreamOf({frameWith({{88, 1}, {93, 200}})}));
    ASSERT_TRUE(window.session().Connect());
    window.session().Run();
    ASSERT_TRUE(TextAt(window.ops(), 190, 60).has_value()) << "values drawn while connected";

    // Choosing the page again erases the values with the labels, and the repaint brings back only
    // the labels. Values return with the next frame.
    ChoosePage(window.hwnd(), IDM_OVERALL_PAGE);
    win::UpdateWindow(window.hwnd());
    EXPECT_FALSE(TextAt(window.ops(), 190, 60).has_value());
    // A text cell is 8 pixels wide and 15 high, so (190, 60) is row 4 (60 / 15), column 23 (190 /
    // 8, rounded down). That is just behind the 23-character label, and the seven blanks are where
    // the value stood.
    EXPECT_EQ(window.hwnd()->surface.Row(4).substr(0, 30), "Raw Voltage...........:       ");

    // 106 is no page's id. The call must leave the current page alone and must not ask for a
    // repaint.
    SelectPage(window.hwnd(), 106);
    EXPECT_EQ(nCurrentPage, IDM_OVERALL_PAGE);
    EXPECT_FALSE(window.hwnd()->needsPaint);
}

// Written by TestLogPainter and read by the test that registers it, which sets the count back to 0
// first.
int painterCalls = 0;
win::HWND painterWindow = nullptr;

// Draws one known number through the device context it is given, so finding "1,000" on the window
// shows that the context belonged to that window.
void TestLogPainter(win::HWND hwnd, win::HDC hdc) {
    ++painterCalls;
    painterWindow = hwnd;
    DrawGroupedNumber(hdc, 1000, 450, 175);
}

TEST(PageFramework, ActiveLogStatsIsPaintedByThePainterTheLogRegisters) {
    MainWindow window;
    painterCalls = 0;
    const ActiveLogPainter logPainter = activeLogPainter;
    activeLogPainter = TestLogPainter;
    ChoosePage(window.hwnd(), IDM_LOG_STATS_PAGE);
    win::UpdateWindow(window.hwnd());
    // Put back before the checks, so a failing check cannot leave the test's painter registered.
    activeLogPainter = logPainter;
    EXPECT_EQ(painterCalls, 1);
    EXPECT_EQ(painterWindow, window.hwnd());
    EXPECT_EQ(TextAt(window.ops(), 450, 175), "1,000");
    EXPECT_EQ(window.hwnd()->title, kCaption + " - Active Log Data");

    // Frames decoded while it is on show draw nothing on it.
    window.info().fConnected = 1;
    window.ClearOps();
    // The window counts as connected here, so the gate is not what stops the drawing: this page
    // has no value updater, and the call returns 0.
    EXPECT_EQ(UpdatePageValues(window.hwnd(), IDM_LOG_STATS_PAGE, frameWith({{88, 1}}), 256), 0);
    EXPECT_TRUE(window.ops().empty());
}

TEST(CommonHeader, ValuesAtTheirPlacesInDrawingOrder) {
    DecodedTelemetry d;
    // The width of 8 right-aligns the name: "EVC" becomes five blanks and three letters, as
    // expected below.
    std::snprintf(d.programName, sizeof d.programName, "%8s", "EVC");
    std::snprintf(d.revisionDate, sizeof d.revisionDate, "01/11/96");
    d.chargePortsInUse = 2;
    d.chargeMode = 0x64;
    d.elapsedChargingHours = 1;
    d.elapsedChargingMinutes = 2;
    d.elapsedChargingSeconds = 3;
    d.elapsedModeHours = 10;
    d.elapsedModeMinutes = 59;
    d.elapsedModeSeconds = 0;
    DrawList list;
    DrawHeaderValues(list, d);
    // The mode's number is drawn before its name. Numbers and times end in two blanks, so a short
    // value covers a longer one drawn earlier: "7  " overwrites all three digits of "100".
    EXPECT_EQ(pagetest::Texts(list),
              (std::vector<std::string>{"190,0:     EVC", "190,15:01/11/96", "190,30:2  ",
                                        "540,0:100  ", "395,0:Trelmoxa Charging",
                                        "540,15:01:02:03  ", "540,30:10:59:00  "}));
    // Values use the system font and labels the fixed one. Other tests rely on this to tell them
    // apart.
    for (const auto& op : list.Ops()) {
        EXPECT_EQ(op.font, win::Font::System);
    }
}

// A NUL in the frame's date keeps its place: the draw list carries all 8
// characters (its JSON shows \u0000) and the picture shows a blank there.
TEST(CommonHeader, ANulInTheRevisionDateKeepsItsPlaceAsABlank) {
    // The byte at offset +2 is not given, so it stays 0. The decoder puts a slash after each of
    // the first two pairs of characters, which turns that byte into the fourth character of the
    // date.
    const TelemetryFrame frame = frameWith({{kRevisionDateOffset, '0'},
                                            {kRevisionDateOffset + 1, '4'},
                                            {kRevisionDateOffset + 3, '7'},
                                            {kRevisionDateOffset + 4, '9'},
                                            {kRevisionDateOffset + 5, '6'}});
    const DecodedTelemetry d = DecodedFresh(frame);
    DrawList list;
    DrawHeaderValues(list, d);
    // The length of 8 keeps the string from ending at its NUL. The literal is split because "\07"
    // would be read as a single octal escape.
    EXPECT_EQ(pagetest::TextAt(list, 190, 15), std::string("04/\0" "7/96", 8));
    win::Surface surface;
    const std::string date = pagetest::TextAt(list, 190, 15).value_or("");
    surface.Text(190, 15, win::Font::System, date);
    EXPECT_EQ(surface.Row(1).substr(23), "04/ 7/96");
}

// A mode without a name of its own, such as 7, reads as unknown but still shows its number. The
// four names are all 17 characters long with their blanks, so each fully covers the one before it.
TEST(CommonHeader, ModeNamesAndNumbers) {
    struct Case {
        unsigned mode;
        const char* name;
        const char* number;
    } cases[] = {
        {0x64, "Trelmoxa Charging", "100  "},
        {7, " Mode Unknown    ", "7  "},
        {0, " Power-Up Delay  ", "0  "},
        {255, " Fault Was Found!", "255  "},
    };
    for (const auto& c : cases) {
        DecodedTelemetry d;
        d.chargeMode = static_cast<std::uint16_t>(c.mode);
        DrawList list;
        DrawHeaderValues(list, d);
        EXPECT_EQ(TextAt(list, 395, 0), c.name) << c.mode;
        EXPECT_EQ(TextAt(list, 540, 0), c.number) << c.mode;
    }
}

// Each page's value updater with the window in a given state.
struct GateCase {
    const char* name;
    bool connected;
    bool reviewing;
};

// All four combinations, so that either flag alone is shown to open the gate.
const GateCase kGates[] = {{"neither", false, false},
                           {"connected", true, false},
                           {"reviewing", false, true},
                           {"both", true, true}};

TEST(ValueUpdaters, DrawOnlyWhileConnectedOrReviewingExceptRawData) {
    const TelemetryFrame frame = frameWith({{88, 1}, {3, 'E'}, {4, 'V'}});
    for (const GateCase& gate : kGates) {
        for (const PageEntry& page : PageTable()) {
            MainWindow window;
            // Header values come from the program's decoded state, which this call fills.
            // UpdatePageValues gets the raw frame as well, and the raw data page draws that.
            DecodeFrame(frame);
            window.info().fConnected = gate.connected;
            window.info().fReviewing = gate.reviewing;
            // The result does not tell whether anything was drawn: it is 1 even with the gate
            // closed, and 0 here only for the log's page.
            const int result = UpdatePageValues(window.hwnd(), page.id, frame, 256);
            const bool drawsHere =
                page.id == IDM_RAW_DATA_PAGE ||
                (page.id != IDM_LOG_STATS_PAGE && (gate.connected || gate.reviewing));
            EXPECT_EQ(result, page.id == IDM_LOG_STATS_PAGE ? 0 : 1) << gate.name << page.id;
            EXPECT_EQ(!window.ops().empty(), drawsHere) << gate.name << " " << page.id;
            if (drawsHere && page.commonHeader) {
                // The header values come first, the page's own after them.
                EXPECT_EQ(window.ops().front().x, 190);
                EXPECT_EQ(window.ops().front().y, 0);
                EXPECT_EQ(window.ops().front().text, "      EV") << page.id;
            }
        }
    }
}

TEST(ValueUpdaters, NoEVInfoOrNoDeviceContextDrawsNothingAndReturnsZero) {
    const TelemetryFrame frame = frameWith({{88, 1}});
    for (const PageEntry& page : PageTable()) {
        // A page without an updater returns 0 anyway, so it would prove nothing about the two
        // failures tested here.
        if (page.updateValues == nullptr) {
            continue;
        }
        {
            MainWindow window;
            window.info().fConnected = 1;
            // fConnected is set first, so the missing device context is the only thing that can
            // stop the drawing.
            window.session().Host().deviceContextAvailable = false;
            EXPECT_EQ(UpdatePageValues(window.hwnd(), page.id, frame, 256), 0) << page.id;
            DrawHeaderValues(window.hwnd());
            EXPECT_TRUE(window.ops().empty()) << page.id;
        }
        {
            MainWindow window;
            window.info().fConnected = 1;
            // The flag must be set before this call, because info() dereferences the record that
            // is destroyed here. The drawn operations belong to the window and can still be read.
            DestroyEVInfo(window.hwnd());
            EXPECT_EQ(UpdatePageValues(window.hwnd(), page.id, frame, 256), 0) << page.id;
            DrawHeaderValues(window.hwnd());
            EXPECT_TRUE(window.ops().empty()) << page.id;
        }
    }
}

TEST(ValueUpdaters, TheReceivePathDrawsThePageOnShow) {
    // Two frames: the page shows the second one's values.
    MainWindow window(
        pagetest::StreamOf({frameWith({{88, 1}, {145, 0x01}}), frameWith({{88, 1}, {145, 0x02}})}));
    // Chosen and painted before connecting, so both frames arrive while this page is on show and
    // its labels are already in place.
    ChoosePage(window.hwnd(), IDM_PORT_STATUS_PAGE);
    win::UpdateWindow(window.hwnd());
    ASSERT_TRUE(window.session().Connect());
    window.session().Run();
    // The second frame has 0x02 in byte 145: bit 0 is clear, so y 60 reads False, and bit 1 is
    // set, so y 75 reads True. The first frame would give the opposite. Both words are padded to
    // seven characters, so either covers the other.
    EXPECT_EQ(TextAt(window.ops(), 190, 60), "False  ");
    EXPECT_EQ(TextAt(window.ops(), 190, 75), "True   ");
    EXPECT_EQ(window.hwnd()->surface.Row(4).substr(0, 30), "Port A, Bit 0.........:False  ");
}

TEST(ValueUpdaters, AfterDisconnectingAPageChangeShowsLabelsOnly) {
    MainWindow window(pagetest::StreamOf({frameWith({{88, 1}, {190, 0xFF}})}));
    ASSERT_TRUE(window.session().Connect());
    window.session().Run();
    // Closes the gate by hand after a frame has been decoded. The decoded values are still there,
    // so only the flag can keep them off the new page.
    window.info().fConnected = 0;
    ChoosePage(window.hwnd(), IDM_FLAGS_PAGE);
    win::UpdateWindow(window.hwnd());
    UpdatePageValues(window.hwnd(), IDM_FLAGS_PAGE, frameWith({{88, 1}}), 256);
    // Values would be in the system font, so finding only the fixed font means that only labels
    // were drawn.
    for (const auto& op : window.ops()) {
        if (op.kind == win::DrawOp::Kind::Text) {
            EXPECT_EQ(op.font, win::Font::Fixed) << op.text;
        }
    }
    EXPECT_FALSE(TextAt(window.ops(), 230, 80).has_value());
}

} // namespace

namespace {

TEST(PageFramework, PaintingWithoutADeviceContextDrawsNoLabelsAndKeepsTheTitle) {
    MainWindow window;
    // Replaces the page's title with a marker, so that any attempt by the paint to set the title
    // would show.
    win::SetWindowText(window.hwnd(), "unchanged");
    window.session().Host().deviceContextAvailable = false;
    PaintPage(window.hwnd());
    EXPECT_TRUE(window.ops().empty());
    EXPECT_EQ(window.hwnd()->title, "unchanged");
}

} // namespace
