/*
 * Byte streams built in memory are run through the receive path, and the tests compare which
 * frames it accepted, where in the stream each one began and how many reads failed to find a
 * header. Some tests go through RunStream, which leaves delivery, tap and collecting to RunReplay;
 * others drive a ReceiveSession themselves to arrange a state in between. Results come back
 * through program-wide state: the accepted vector that the tap fills and the counters dwLockedOn
 * and dwUnLocked. A test that needs a special page, starting count or missing device context
 * therefore sets it after Connect and before Run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "cli/receive_session.h"
#include "log/log_commands.h"
#include "pages/page_dispatch.h"
#include "platform/caret.h"
#include "platform/comm.h"
#include "platform/gdi.h"
#include "platform/menu.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "serial/lock_on.h"
#include "serial/receive_handler.h"
#include "tests/serial/replay_run.h"
#include "tests/serial/stream_fixtures.h"
#include "window_record/ev_info.h"

namespace {

// Reports a failed connection with EXPECT, since ASSERT cannot be used in a function that returns
// a value; the caller still gets the result and its own checks then fail too.
RunResult RunStream(const Bytes& stream, win::MemoryByteSource::ChunkSizer sizer = {}) {
    const RunResult r = RunReplay(stream, std::move(sizer));
    EXPECT_TRUE(r.connected);
    return r;
}

// Keeps the order in which the frames were accepted, so a comparison with a list also checks the
// order.
std::vector<std::uint64_t> Offsets(const RunResult& r) {
    std::vector<std::uint64_t> out;
    for (const auto& a : r.frames) {
        out.push_back(a.offset);
    }
    return out;
}

// One stream and what must come of it. The offsets are those of the accepted frames' first bytes;
// the expected locked-on count is their number, so it has no field of its own.
struct LockOnCase {
    const char* name;
    Bytes stream;
    std::vector<std::uint64_t> offsets;
    std::uint32_t unLocked;
};

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Whole frames numbered first to first + count - 1, so Frames(2, 4) holds numbers 2, 3, 4 and 5.
Bytes Frames(unsigned first, unsigned count) {
    Bytes s;
    AppendFrames(s, first, count);
    return s;
}

// The filler is 0x11 throughout, so no position in it can pass for the start of a header.
Bytes Junk(std::size_t n) {
    Bytes s;
    AppendJunk(s, n);
    return s;
}

// One frame of full length with a single header byte zeroed: the frames behind it stay in phase,
// and only the header test can notice the damage.
Bytes Damaged(unsigned n, std::size_t at = 1) {
    Bytes s;
    Append(s, DamagedFrame(n, at));
    return s;
}

TEST(LockOn, RealignsOnTheStreamAsTheFramesDictate) {
    // A failed read has used up 256 bytes; with a header at position p of it, p more are stepped
    // over, otherwise 255. For a frame damaged at 256, no header is found and the next read is at
    // 256 + 256 + 255 = 767. There the header of the frame at 768 stands at position 1, so reading
    // resumes at 767 + 256 + 1 = 1024.
    const LockOnCase cases[] = {
        {"clean stream", Frames(0, 4), {0, 256, 512, 768}, 0},
        // The header turns up at position 1 of the failed read: one step, and
        // the frame that header starts is skipped.
        {"one byte late", Concat({Junk(1), Frames(0, 4)}), {257, 513, 769}, 1},
        // Position 255 is beyond the comparisons: 255 steps land on the successor.
        {"header at position 255", Concat({Junk(255), Frames(0, 4)}), {511, 767, 1023}, 1},
        // In phase but damaged: two failed reads, then the frame 768 bytes on.
        {"header byte 0 damaged in phase",
         Concat({Frames(0, 1), Damaged(1, 0), Frames(2, 4)}),
         {0, 1024, 1280},
         2},
        {"header byte 1 damaged in phase",
         Concat({Frames(0, 1), Damaged(1, 1), Frames(2, 4)}),
         {0, 1024, 1280},
         2},
        {"header byte 2 damaged in phase",
         Concat({Frames(0, 1), Damaged(1, 2), Frames(2, 4)}),
         {0, 1024, 1280},
         2},
        // FA F3 21 is no header: the scan passes it and stops at the real one.
        {"decoy before the header",
         Concat({Junk(1), Bytes{0xFA, 0xF3, 0x21}, Frames(0, 4)}),
         {260, 516, 772},
         1},
        // Each miss costs 256 + 255 bytes: reads at 0, 511, 1022 and 1533.
        {"nothing but junk", Junk(2000), {}, 4},
    };
    for (const auto& c : cases) {
        const RunResult r = RunStream(c.stream);
        EXPECT_EQ(Offsets(r), c.offsets) << c.name;
        EXPECT_EQ(r.unLocked, c.unLocked) << c.name;
        // The counter must agree with the number of frames the tap received, or a frame was
        // counted without being handed on, or the reverse.
        EXPECT_EQ(r.lockedOn, c.offsets.size()) << c.name;
        for (const auto& a : r.frames) {
            EXPECT_EQ(a.frame[0], kHeader0) << c.name;
            // Comparing with the stream at the reported offset ties content and position together:
            // a right frame with a wrong offset fails here.
            EXPECT_TRUE(std::equal(a.frame.begin(), a.frame.end(), c.stream.begin() + a.offset))
                << c.name << " at " << a.offset;
        }
    }
}

// A body full of first header bytes would offer many false starts to a scan. With the header
// intact no scan takes place, so both frames pass and nothing is counted as unlocked.
TEST(LockOn, AcceptsAnyBodyBehindAnIntactHeader) {
    TelemetryFrame f{};
    f.fill(0xFA);
    f[0] = kHeader0;
    f[1] = kHeader1;
    f[2] = kHeader2;
    Bytes s;
    Append(s, f);
    Append(s, f);
    const RunResult r = RunStream(s);
    EXPECT_EQ(Offsets(r), (std::vector<std::uint64_t>{0, 256}));
    EXPECT_EQ(r.unLocked, 0u);
}

// The same seed yields the same stream. About half of the damaged frames are followed by 1 to 300
// stray bytes, which shift the phase of all that comes after, by more than a whole frame at times;
// the others leave it unchanged. A rate of 0.0 damages nothing, because the draw is never below
// zero.
Bytes DamagedStream(std::uint32_t seed, unsigned frames, double damageRate) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> p(0.0, 1.0);
    std::uniform_int_distribution<int> junk(1, 300);
    Bytes s;
    for (unsigned n = 0; n < frames; ++n) {
        if (p(rng) < damageRate) {
            Append(s, DamagedFrame(n));
            if (p(rng) < 0.5) {
                AppendJunk(s, static_cast<std::size_t>(junk(rng)));
            }
        } else {
            Append(s, NumberedFrame(n));
        }
    }
    return s;
}

TEST(LockOn, ResultDependsOnlyOnTheBytesNotOnTheirArrival) {
    std::mt19937 rng(42);
    // Zero is a permitted size, so some polls deliver nothing even in the random case.
    std::uniform_int_distribution<std::size_t> size(0, 700);
    int poll = 0;
    const struct {
        const char* name;
        win::MemoryByteSource::ChunkSizer sizer;
    } arrivals[] = {
        {"one byte at a time", [] { return std::size_t{1}; }},
        {"random chunks", [&] { return size(rng); }},
        // A line slower than the reader: most polls find nothing new, so the
        // handler drains the queue and reads what has trickled in since.
        {"line slower than the reader", [&] { return ++poll % 16 == 0 ? size(rng) : 0; }},
    };
    for (double damage : {0.0, 0.05, 0.3}) {
        const Bytes stream = DamagedStream(7, 200, damage);
        // The run without a sizer is the yardstick for the three arrival patterns.
        const RunResult whole = RunStream(stream);
        for (const auto& a : arrivals) {
            const RunResult r = RunStream(stream, a.sizer);
            EXPECT_EQ(Offsets(r), Offsets(whole)) << a.name << ", damage " << damage;
            EXPECT_TRUE(r.frames == whole.frames) << a.name << ", damage " << damage;
            EXPECT_EQ(r.unLocked, whole.unLocked) << a.name << ", damage " << damage;
            EXPECT_EQ(r.lockedOn, whole.lockedOn) << a.name << ", damage " << damage;
        }
        // Guards the yardstick itself: a clean stream must give all 200 frames, and a damaged one
        // must have lost the header at least once, or the comparisons above would prove little.
        if (damage == 0.0) {
            EXPECT_EQ(whole.unLocked, 0u);
            EXPECT_EQ(whole.frames.size(), 200u);
        } else {
            EXPECT_GT(whole.unLocked, 0u);
        }
    }
}

// A recording failure shows a message box while a frame is handled; the
// notifications still queued start nested runs of the handler under it. Each
// accepted frame is still reported with its own place in the stream.
TEST(LockOn, NestedRunsUnderAMessageBoxKeepEachFrameAtItsOffset) {
    const Bytes stream = Frames(0, 8);
    ReceiveSession session(stream);
    // Opening /dev/full succeeds but writing to it fails for lack of space, so the log can be
    // started here and the failure comes later, while frames are being recorded.
    session.Host().fileAnswers.push_back({"/dev/full"});
    win::SendMessage(session.Window(), win::WM_COMMAND, IDM_NEW_LOG, 0);
    ASSERT_TRUE(session.Connect());
    // These extra notifications wait in the queue when the message box appears, and its message
    // loop can then start the handler again.
    for (int i = 0; i < 3; ++i) {
        win::PostMessage(session.Window(), win::WM_COMMNOTIFY, 0, win::CN_RECEIVE);
    }
    // This test does not use RunReplay, so it has to empty the shared vector and install the tap
    // itself; frames left by an earlier run would otherwise be counted in.
    accepted.clear();
    acceptedFrameTap = CollectAccepted;
    session.Run();
    // Without a message box there was no nesting, and the checks below would pass without testing
    // it.
    ASSERT_FALSE(session.Host().MessageBoxes().empty());
    // Offsets looks at the frames alone, so the two counts are filled in as zero.
    std::vector<std::uint64_t> offsets = Offsets({true, accepted, 0, 0});
    // Nested runs may report frames out of stream order. Sorting removes the order but keeps
    // duplicates, so the list still shows that each of the eight was reported exactly once.
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(offsets, (std::vector<std::uint64_t>{0, 256, 512, 768, 1024, 1280, 1536, 1792}));
    for (const auto& a : accepted) {
        EXPECT_TRUE(std::equal(a.frame.begin(), a.frame.end(), stream.begin() + a.offset))
            << "frame " << FrameNumber(a.frame) << " reported at " << a.offset;
    }
}

// What the counters left on the window: the texts at the two count places.
struct CounterTexts {
    std::vector<std::string> lockedOn;
    std::vector<std::string> unLocked;
};

// Goes through the drawing operations in the order they were made, so front() is the first count
// drawn and back() the latest. Labels share the rows but stand at x 475 and are left out.
CounterTexts CountersDrawn(win::HWND hwnd) {
    CounterTexts out;
    for (const auto& op : hwnd->surface.Ops()) {
        if (op.kind == win::DrawOp::Kind::Text && op.x == 565 && op.y == 410) {
            out.lockedOn.push_back(op.text);
        }
        if (op.kind == win::DrawOp::Kind::Text && op.x == 565 && op.y == 425) {
            out.unLocked.push_back(op.text);
        }
    }
    return out;
}

TEST(LockOnCounters, DrawsLabelsAndFullCountsAtTheirPlaces) {
    ReceiveSession session(Concat({Frames(0, 2), Damaged(2), Frames(3, 3)}));
    ASSERT_TRUE(session.Connect());
    // Starting at 65535 makes the first accepted frame carry the count past 16 bits; a count cut
    // to a 16-bit word would show 0 instead of 65536.
    dwLockedOn = 65535;
    session.Run();
    const auto& ops = session.Window()->surface.Ops();
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops[0].text, "Locked-On: ");
    EXPECT_EQ(ops[0].x, 475);
    EXPECT_EQ(ops[0].y, 410);
    EXPECT_EQ(ops[0].font, win::Font::System);
    const CounterTexts t = CountersDrawn(session.Window());
    EXPECT_EQ(t.lockedOn.front(), "65536  ");
    EXPECT_EQ(t.lockedOn.back(), "65538  ");
    // The damaged frame at 512 costs two failed reads, at 512 and at 1023, and each draws its
    // count. Reading resumes at 1280, so three frames are accepted in all.
    EXPECT_EQ(t.unLocked, (std::vector<std::string>{"1  ", "2  "}));
    // Converts pixels to text cells of 8 by 15: row 28, column 59. The count at x 565 falls in
    // column 70, eleven characters after the start of the label.
    EXPECT_EQ(session.Window()->surface.Row(425 / 15).substr(475 / 8), "UnLocked:  2");
}

TEST(LockOnCounters, RawDataPageAndCountersOffDrawNothingButStillCount) {
    struct Case {
        const char* name;
        int page;
        std::uint16_t show;
    } cases[] = {{"raw data page", IDM_RAW_DATA_PAGE, 1}, {"counters off", IDM_OVERALL_PAGE, 0}};
    for (const auto& c : cases) {
        ReceiveSession session(Concat({Frames(0, 2), Damaged(2), Frames(3, 3)}));
        ASSERT_TRUE(session.Connect());
        nCurrentPage = c.page;
        fShowCounters = c.show;
        session.Run();
        for (const auto& op : session.Window()->surface.Ops()) {
            // Covers the labels at 475 as well as the counts at 565, on both rows.
            const bool atCounters = (op.x == 475 || op.x == 565) && (op.y == 410 || op.y == 425);
            EXPECT_FALSE(atCounters) << c.name << ": " << op.text;
        }
        EXPECT_EQ(dwLockedOn, 3u) << c.name;
        EXPECT_EQ(dwUnLocked, 2u) << c.name;
    }
}

// The receive bit decides, not the whole word: a merged notification is handled like a plain one.
// An ignored notification must leave queue and event mask untouched.
TEST(ReceiveHandler, HandlesOnlyReceiveNotificationsOfAConnectedWindow) {
    struct Case {
        const char* name;
        win::WORD word;
        bool connected;
        std::uint32_t lockedOn;
    } cases[] = {
        {"receive", win::CN_RECEIVE, true, 3},
        {"receive merged with event", win::CN_RECEIVE | win::CN_EVENT, true, 3},
        {"event alone", win::CN_EVENT, true, 0},
        {"not connected", win::CN_RECEIVE, false, 0},
    };
    for (const auto& c : cases) {
        ReceiveSession session(Frames(0, 3));
        ASSERT_TRUE(session.Connect());
        win::PollCommSources(); // the whole stream is queued now
        // Clears just the flag in the window's record; the port stays open, so the queue can still
        // be examined afterwards.
        GetEVInfo(session.Window())->fConnected = c.connected ? 1 : 0;
        win::PostMessage(nullptr, win::WM_NULL, 0, 0); // something waits: one drain only
        OnCommNotify(session.Window(), 0, c.word, nCurrentPage);
        EXPECT_EQ(dwLockedOn, c.lockedOn) << c.name;
        win::COMSTAT stat;
        win::GetCommError(0, &stat);
        // Three frames of 256 bytes make 768: all still queued when ignored, none when handled.
        EXPECT_EQ(stat.cbInQue, c.lockedOn == 0 ? 768u : 0u) << c.name;
        // Only a handled notification clears the receive event.
        EXPECT_EQ(win::GetCommEventMask(0, win::EV_RXCHAR), c.lockedOn == 0 ? win::EV_RXCHAR : 0u)
            << c.name;
    }
}

// Disconnect reads out the whole frames already queued (below the trigger,
// so never announced) before it closes the port; a partial frame is left.
TEST(ReceiveHandler, DisconnectTakesTheWholeFramesStillQueued) {
    Bytes stream = Frames(0, 2);
    // Adds the start of a third frame's length, 612 bytes in all, which stays below the trigger of
    // 769.
    stream.resize(stream.size() + 100, 0x11);
    ReceiveSession session(stream);
    ASSERT_TRUE(session.Connect());
    win::PollCommSources();
    EXPECT_EQ(dwLockedOn, 0u);
    // SendMessage returns after the command has been carried out, so the count can be checked on
    // the next line.
    win::SendMessage(session.Window(), win::WM_COMMAND, IDM_DISCONNECT, 0);
    EXPECT_EQ(dwLockedOn, 2u);
    EXPECT_FALSE(GetEVInfo(session.Window())->fConnected);
}

// The leading stray byte makes the stream exercise both outcomes: with a device context it would
// give one failed read and two accepted frames, so both counters staying at zero means something.
TEST(ReceiveHandler, WithoutADeviceContextAFrameIsDroppedUncounted) {
    ReceiveSession session(Concat({Junk(1), Frames(0, 3)}));
    ASSERT_TRUE(session.Connect());
    session.Host().deviceContextAvailable = false;
    session.Run();
    EXPECT_EQ(dwLockedOn, 0u);
    EXPECT_EQ(dwUnLocked, 0u);
}

TEST(ReceiveHandler, ShortStreamsBelowTheTriggerAreStillRead) {
    // Two frames never reach the 769-byte trigger; the end of the input announces them.
    const RunResult r = RunStream(Frames(0, 2));
    EXPECT_EQ(Offsets(r), (std::vector<std::uint64_t>{0, 256}));
}

TEST(EVInfoRecord, FreshRecordNamesCom1At9600EightNoneOne) {
    ReceiveSession session({});
    const EVInfo* info = GetEVInfo(session.Window());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->bPort, 1);
    EXPECT_EQ(info->wBaudRate, win::CBR_9600);
    EXPECT_EQ(info->bByteSize, 8);
    EXPECT_EQ(info->bParity, 0);
    // This is the Windows code for one stop bit, not a number of bits; the parity code 0 likewise
    // means none.
    EXPECT_EQ(info->bStopBits, 0);
    EXPECT_EQ(info->wSampleRate, 100);
    EXPECT_EQ(info->fConnected, 0);
    EXPECT_EQ(info->fReviewing, 0);
    EXPECT_EQ(info->idComDev, 0);
    EXPECT_EQ(nSampleInterval, 1);
    // Window creation leaves Disconnect grayed and Connect enabled.
    win::HMENU menu = win::GetMenu(session.Window());
    EXPECT_EQ(win::GetMenuState(menu, IDM_DISCONNECT, win::MF_BYCOMMAND) & win::MF_GRAYED,
              win::MF_GRAYED);
    EXPECT_EQ(win::GetMenuState(menu, IDM_CONNECT, win::MF_BYCOMMAND) & win::MF_GRAYED, 0);
}

} // namespace

// The caret shows a connection while the main window has the focus: a dialog
// takes the focus and the caret with it, and gives both back when it closes.
TEST(CommCaret, FollowsTheFocusWhileConnected) {
    ReceiveSession session(Frames(0, 1));
    EXPECT_EQ(win::GetCaretState().owner, nullptr) << "not connected: no caret";
    ASSERT_TRUE(session.Connect());
    EXPECT_TRUE(win::GetCaretState().visible);
    // Starts as true so that the check fails if the dialog script is never run.
    bool caretUnderDialog = true;
    // The script runs while the dialog is open, which is the one moment at which the hidden caret
    // can be observed; SendMessage below returns after it has closed.
    session.Host().dialogScripts.push_back(
        {{win::IDOK, [&](win::HWND) { caretUnderDialog = win::GetCaretState().visible; }}});
    win::SendMessage(session.Window(), win::WM_COMMAND, IDM_ABOUT, 0);
    EXPECT_FALSE(caretUnderDialog);
    EXPECT_TRUE(win::GetCaretState().visible);
    EXPECT_EQ(win::GetCaretState().owner, session.Window());
    win::SendMessage(session.Window(), win::WM_COMMAND, IDM_DISCONNECT, 0);
    EXPECT_EQ(win::GetCaretState().owner, nullptr);
}
