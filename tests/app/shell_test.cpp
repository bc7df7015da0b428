// The program in the test process: its message loop, the menu after each
// command, the Settings dialog and the About box, driven by a scripted user.
#include <gtest/gtest.h>

#include <map>

#include "headless_host/script_host.h"
#include "platform/gdi.h"
#include "platform/menu.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "resources/resources.h"
#include "serial/port_connection.h"
#include "shell/comm_notify.h"
#include "shell/ev_main.h"
#include "shell/main_window.h"
#include "shell/program_start.h"
#include "tests/app/ev_run.h"
#include "window_record/ev_info.h"

namespace {

// ---- the message loop ----

struct Seen {
    win::UINT message;
    win::WPARAM wParam;
    win::LPARAM lParam;
    // Comparing all three fields lets one EXPECT_EQ on two vectors check message, port, flags and
    // dispatch order together.
    bool operator==(const Seen&) const = default;
};
// Shared by ProbeProc and the tests. It outlives each test, so SetUp and each row of the table
// test clear it first.
std::vector<Seen> seen;

// Records what reaches the probe window and handles nothing itself, so the contents of seen are
// the dispatch order of the loop.
win::LRESULT ProbeProc(win::HWND, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    seen.push_back({message, wParam, lParam});
    return 0;
}

// The host, the windows, the message queue and the notification table belong to the whole process.
// Each test therefore resets them before creating its probe window, and clears the table and the
// windows again afterwards.
class MessageLoopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        win::SetHost(nullptr); // no user: the loop ends once the queue is dry
        win::ResetWindows();
        win::ResetMessageQueue();
        ResetCommNotifyTable();
        win::WNDCLASS wc;
        wc.lpszClassName = "LoopProbe";
        wc.lpfnWndProc = ProbeProc;
        win::RegisterClass(wc);
        probe_ = win::CreateWindow("LoopProbe", "probe");
        win::UpdateWindow(probe_); // its first paint, out of the way
        // Whatever creation and the first paint sent to ProbeProc is dropped here, so a test
        // compares only the messages it posted.
        seen.clear();
    }
    void TearDown() override {
        ResetCommNotifyTable();
        win::ResetWindows();
    }
    win::HWND probe_ = nullptr;
};

constexpr win::UINT kQuit = win::WM_QUIT;
constexpr win::UINT kNotify = win::WM_COMMNOTIFY;
constexpr win::UINT kUser = win::WM_USER;

TEST_F(MessageLoopTest, NotificationsOfOnePassAreMergedPerPortAndDispatchedInPortOrder) {
    struct Case {
        const char* name;
        std::vector<Seen> posted; // WM_QUIT posts the quit message
        std::vector<Seen> dispatched;
    };
    // In a kNotify row wParam is the port index, 0 for COM1, and lParam holds flag bits: CN_EVENT
    // (4) and CN_RECEIVE (1) merge to 5. In the quit row the user message is posted after the quit
    // and is still dispatched, while the notification saved earlier is not.
    const Case cases[] = {
        {"event then receive for COM1 become one word 5",
         {{kNotify, 0, win::CN_EVENT}, {kNotify, 0, win::CN_RECEIVE}},
         {{kNotify, 0, 5}}},
        {"COM2 then COM1 are dispatched COM1 first",
         {{kNotify, 1, win::CN_RECEIVE}, {kNotify, 0, win::CN_RECEIVE}},
         {{kNotify, 0, win::CN_RECEIVE}, {kNotify, 1, win::CN_RECEIVE}}},
        {"held back behind the other messages of the pass",
         {{kNotify, 0, win::CN_RECEIVE}, {kUser, 7, 0}},
         {{kUser, 7, 0}, {kNotify, 0, win::CN_RECEIVE}}},
        {"a pass without notifications dispatches none at the flush",
         {{kUser, 1, 0}},
         {{kUser, 1, 0}}},
        {"nothing saved is dispatched after the quit message",
         {{kNotify, 0, win::CN_RECEIVE}, {kQuit, 0, 0}, {kUser, 2, 0}},
         {{kUser, 2, 0}}},
        {"a comm id without a slot is handled at once, unmerged",
         {{kNotify, 4, win::CN_EVENT}, {kUser, 3, 0}, {kNotify, 4, win::CN_RECEIVE}},
         {{kNotify, 4, win::CN_EVENT}, {kUser, 3, 0}, {kNotify, 4, win::CN_RECEIVE}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        // The quit row never dispatches its saved notification, so the table is emptied before
        // each row to keep one row's leftovers out of the next.
        ResetCommNotifyTable();
        for (const Seen& p : c.posted) {
            if (p.message == kQuit) {
                // The quit entry in a row is only a marker: its window parameters are not used,
                // and the quit is raised by its own call.
                win::PostQuitMessage(0);
            } else {
                win::PostMessage(probe_, p.message, p.wParam, p.lParam);
            }
        }
        // With no host set, the loop returns once the queue is empty, so rows that post no quit
        // end as well.
        RunMessageLoop(probe_, nullptr);
        EXPECT_EQ(seen, c.dispatched);
        // Clears anything still queued, a pending quit included, before the next row runs its own
        // loop.
        win::ResetMessageQueue();
    }
}

TEST_F(MessageLoopTest, AMergedNotificationKeepsTheFirstMessagesWindowTimeAndPoint) {
    // Calling the store directly allows chosen values for window, time and point. The second
    // message differs in each of them, so the checks show which one was kept.
    StoreCommNotify({probe_, kNotify, 0, win::CN_EVENT, 1000, {3, 4}});
    StoreCommNotify({nullptr, kNotify, 0, win::CN_RECEIVE, 2000, {5, 6}});
    // Two notifications for one port share one slot, and the pending value stays at 1.
    EXPECT_EQ(fCommNotifyPending, 1);
    // This is a reference into the table, not a copy. The flush clears the slot, so the saved
    // fields have to be checked before it.
    const win::MSG& saved = commNotifyTable[0].msg;
    EXPECT_EQ(saved.lParam, 5);
    EXPECT_EQ(saved.time, 1000u);
    EXPECT_EQ(saved.hwnd, probe_);
    EXPECT_EQ(saved.pt.x, 3);
    FlushCommNotify();
    EXPECT_EQ(seen, (std::vector<Seen>{{kNotify, 0, 5}}));
    EXPECT_EQ(fCommNotifyPending, 0);
    // A message value of 0 marks the slot as empty after the flush.
    EXPECT_EQ(commNotifyTable[0].msg.message, 0u);
}

// ---- the menu after each command ----

constexpr int kItems[] = {119, 120, 121, 114, 127, 256, 257, 259};

// E enabled, G grayed, per item of kItems.
std::string MenuRow(const Json& menu) {
    std::string row;
    for (int id : kItems) {
        const Json& item = MenuItem(menu, id);
        // Grayed is tested first, so an item that is both grayed and disabled reads G; D is left
        // for one that is disabled without being grayed.
        row += item["grayed"].boolean ? 'G' : (item["disabled"].boolean ? 'D' : 'E');
    }
    return row;
}

// Looks no further than the first close event, so menus recorded during shutdown do not count. The
// pointer leads into the transcript's own events and is valid only while that transcript lives; it
// is nullptr when no menu was recorded.
const Json* FinalMenu(const Transcript& t) {
    return t.Last("menu", "close");
}

TEST(MenuStateTest, EveryCommandOfTheShellAndTheLogLeavesTheMenuAsTheTablesGiveIt) {
    ScratchDir dir;
    const std::string existing = dir.File("existing.ev");
    // The existing log is 256 zero bytes followed by three frames. The bytes are kept in memory so
    // the file can be restored after each row.
    Bytes log(256, 0);
    const Bytes frames = Frames(3);
    log.insert(log.end(), frames.begin(), frames.end());
    WriteBytes(existing, log);
    struct Case {
        const char* name;
        std::string script;
        std::string menu; // 119 120 121 114 127 256 257 259
        std::vector<std::string> boxes = {};
    };
    // Read a row against kItems: EEGGGEGE at the start means 119, 120, 256 (Connect) and 259 are
    // enabled, and 121, 114, 127 and 257 (Disconnect) are grayed. After Connect, EGGGGGEG has 256
    // grayed and 257 enabled instead.
    const Case cases[] = {
        {"window created", "", "EEGGGEGE"},
        {"Connect succeeded", "menu Connect", "EGGGGGEG"},
        {"Disconnect without a log", "menu Connect\nmenu Disconnect", "EEGGGEGE"},
        {"Shift+Page Up connects", "key Shift+PageUp", "EGGGGGEG"},
        {"Shift+Page Down disconnects", "key Shift+PageUp\nkey Shift+PageDown", "EEGGGEGE"},
        {"Page Up without Shift is no command", "key PageUp", "EEGGGEGE"},
        {"Shift+Page Down while disconnected does nothing", "key Shift+PageDown", "EEGGGEGE"},
        {"New EV Log", "menu \"&New EV Log\"\nfile {DIR}/new.ev", "GGEGGEGE"},
        {"Connect with a log started", "menu \"&New EV Log\"\nfile {DIR}/new.ev\nmenu Connect",
         "GGEGGGEG"},
        {"Disconnect with a log named enables Review Log",
         "menu \"&New EV Log\"\nfile {DIR}/new.ev\nmenu Connect\nmenu Disconnect", "GGEEGEGE"},
        {"Open Existing Log", "menu \"&Open Existing Log\"\nfile {EXISTING}", "GGEEEGGE"},
        {"Close EV Log after Open Existing Log",
         "menu \"&Open Existing Log\"\nfile {EXISTING}\nmenu \"&Close EV Log\"", "EEGGGEGE"},
        {"Close EV Log while connected",
         "menu \"&New EV Log\"\nfile {DIR}/new.ev\nmenu Connect\nmenu \"&Close EV Log\"",
         "EGGGGGEG"},
        {"Connect that fails",
         "menu Connect\nanswer Ok",
         "EEGGGEGE",
         {"CommPort Failure | Connection failed.\n\nCheck your parameters."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An expected box also selects the input: that row gets an empty byte source, which makes
        // Connect fail, while the others get four frames.
        const bool failing = !c.boxes.empty();
        const ScriptRun run =
            RunInProcess(Fill(c.script, {{"DIR", dir.File("")}, {"EXISTING", existing}}),
                         failing ? Bytes{} : Frames(4));
        // A run may change or create these files, so the existing log is rewritten and new.ev
        // removed; each row then starts from the same files whatever ran before it.
        WriteBytes(existing, log);
        std::filesystem::remove(dir.File("new.ev"));
        EXPECT_EQ(run.status, 0) << run.error;
        const Json* menu = FinalMenu(run.transcript);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(MenuRow(*menu), c.menu);
        // Compared for every row, so a row that lists no boxes also checks that none appeared.
        EXPECT_EQ(run.transcript.Boxes(), c.boxes);
    }
}

TEST(MenuStateTest, ConnectAndDisconnectAreDisabledAsWellAsGrayed) {
    const ScriptRun run = RunInProcess("menu Connect", Frames(2));
    // The last menu before the first script step is the one the window started with. MenuRow
    // cannot show the disabled flag of a grayed item, so the flags are read directly here.
    const Json* atStart = run.transcript.Last("menu", "step");
    const Json* connected = FinalMenu(run.transcript);
    ASSERT_NE(atStart, nullptr);
    ASSERT_NE(connected, nullptr);
    EXPECT_TRUE(MenuItem(*atStart, 257)["disabled"].boolean);
    EXPECT_TRUE(MenuItem(*connected, 256)["disabled"].boolean);
    EXPECT_FALSE(MenuItem(*connected, 257)["disabled"].boolean);
}

TEST(MenuStateTest, ACounterToggleErasesTheCountersAtOnceAndBringsThemBackWithTheNextFrame) {
    const ScriptRun run =
        RunInProcess("menu Connect\nshow screen\nmenu \"&Lock / UnLock Counter\"\nshow screen\n"
                     "show menu\nmenu \"&Lock / UnLock Counter\"\nshow screen\nshow menu",
                     Frames(2));
    const Transcript& t = run.transcript;
    const auto screens = t.All("screen");
    ASSERT_EQ(screens.size(), 3u);
    // Positions are needed rather than pointers, because the menus below are found by searching
    // onward from a given screen.
    const std::size_t second = t.Find("screen", t.Find("screen") + 1);
    const std::size_t third = t.Find("screen", second + 1);
    // Find returns events.size() when nothing matches. A menu after the third screen also proves
    // there is one after the second, so both indexes below are in range.
    ASSERT_LT(t.Find("menu", third), t.events.size());
    // The counters are on row index 27 of the screen text.
    const auto counters = [](const Json& screen) { return screen["rows"][27].Str(); };
    EXPECT_NE(counters(*screens[0]).find("Locked-On: 2"), std::string::npos);
    EXPECT_EQ(counters(*screens[1]).find("Locked-On"), std::string::npos);
    // The first screen already counted both frames, so none is left to redraw the counters after
    // the second toggle, although the menu item is checked again.
    EXPECT_EQ(counters(*screens[2]).find("Locked-On"), std::string::npos) << "until a frame";
    EXPECT_FALSE(MenuItem(t.events[t.Find("menu", second)], 126)["checked"].boolean);
    EXPECT_TRUE(MenuItem(t.events[t.Find("menu", third)], 126)["checked"].boolean);
}

// ---- Settings ----

int Selection(const Json& dialog, int id) {
    // The selection is a zero-based index: 0 is COM1 in list 544, and 99 is 100% in list 549.
    return Control(dialog, id)["selection"].Int();
}

TEST(SettingsTest, TheSampleRateGivesTheRecordingInterval) {
    struct Case {
        int rate;
        int interval;
    };
    // The intervals equal 100 / rate with the remainder dropped: 34 gives 2 (2.94), 33 gives 3
    // (3.03), and each rate above 50 gives 1.
    const Case cases[] = {{50, 2}, {34, 2}, {33, 3}, {1, 100}, {75, 1}, {51, 1}, {100, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        // The dialog is opened twice: the first time to choose and confirm a rate, the second to
        // see what was kept.
        const ScriptRun run = RunInProcess("menu Settings\nchoose 549 \"" + std::to_string(c.rate) +
                                           "%\"\npress \"&Ok\"\nmenu Settings\npress Cancel");
        EXPECT_EQ(run.status, 0) << run.error;
        // The program runs inside the test process, so its global can still be read after the run
        // has ended.
        EXPECT_EQ(nSampleInterval, c.interval);
        const auto dialogs = run.transcript.All("dialog");
        ASSERT_EQ(dialogs.size(), 2u);
        EXPECT_EQ(Selection(*dialogs[0], 549), 99) << "100% at start";
        EXPECT_EQ(Selection(*dialogs[0], 544), 0) << "COM1 at start";
        // Rate 50 is at index 49, since the list begins with 1%.
        EXPECT_EQ(Selection(*dialogs[1], 549), c.rate - 1);
    }
}

TEST(SettingsTest, DefaultCancelAndTheLists) {
    struct Case {
        const char* name;
        std::string script; // ends with the dialog whose lists are checked open
        int interval;
        int port;
        int rate;
    };
    // The expected port and rate are list indexes. Default and Cancel end at COM1 (0), 100% (99)
    // and interval 1; Ok with COM2 and 10% ends at 1, 9 and interval 10.
    const Case cases[] = {
        {"Default after 50%",
         "menu Settings\nchoose 549 50%\npress Ok\nmenu Settings\npress \"&Default\"", 1, 0, 99},
        {"Default takes nothing from the lists",
         "menu Settings\nchoose 549 20%\nchoose 544 COM3\npress \"&Default\"", 1, 0, 99},
        {"Cancel after changing both lists",
         "menu Settings\nchoose 544 COM2\nchoose 549 10%\npress \"Ca&ncel\"", 1, 0, 99},
        {"Ok takes both lists", "menu Settings\nchoose 544 COM2\nchoose 549 10%\npress Ok", 10, 1,
         9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reopening the dialog shows the stored settings rather than what the lists held when it
        // closed, and Cancel leaves them as they are.
        const ScriptRun run = RunInProcess(c.script + "\nmenu Settings\npress Cancel");
        EXPECT_EQ(run.status, 0) << run.error;
        EXPECT_EQ(nSampleInterval, c.interval);
        const Json* last = run.transcript.Last("dialog");
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(Selection(*last, 544), c.port);
        EXPECT_EQ(Selection(*last, 549), c.rate);
        EXPECT_EQ(Control(*last, 544)["items"].size(), 4u);
        EXPECT_EQ(Control(*last, 549)["items"].size(), 100u);
        EXPECT_EQ(Control(*last, 549)["items"][0].Str(), "1%");
    }
}

// Settings is grayed on the menu while connected; the dialog is run through
// the window procedure to see it in that state.
TEST(SettingsTest, WhileConnectedThePortListIsDisabledButTheRateCanChange) {
    // This test builds the window itself instead of using RunInProcess, so it has to clear the
    // shared port, window and queue state first.
    win::ResetComm();
    win::ResetWindows();
    win::ResetMessageQueue();
    // The port needs its byte source before the connect command below opens it.
    win::MapCommPort("COM1", std::make_shared<win::MemoryByteSource>(Frames(1)));
    std::vector<win::ScriptStep> steps;
    std::string error;
    ASSERT_TRUE(win::ParseScript("choose 544 COM2\nchoose 549 50%\npress Ok", steps, error));
    std::ostringstream out;
    win::ScriptHost host(steps, out);
    win::SetHost(&host);
    // Declared after host, so it is destroyed first: SetHost(nullptr) runs before host goes away,
    // even when an ASSERT leaves the test early.
    struct HostGone {
        ~HostGone() { win::SetHost(nullptr); }
    } hostGone;
    StartProgramRecords();
    win::SetModuleInstance(EVResources());
    ASSERT_TRUE(RegisterEVWndClass(EVResources()));
    win::HWND hwnd = CreateMainWindow(EVResources());
    // Set only now because the window did not exist when the host was built.
    host.mainWindow = [hwnd] { return hwnd; };
    win::SendMessage(hwnd, win::WM_COMMAND, IDM_CONNECT, 0);
    ASSERT_TRUE(GetEVInfo(hwnd)->fConnected);

    // Sending the command directly bypasses the grayed menu item. The call returns after the
    // scripted steps have closed the dialog, so the transcript can be read right away.
    win::SendMessage(hwnd, win::WM_COMMAND, IDM_SETTINGS, 0);
    const Transcript t(out.str());
    const Json* dialog = t.Last("dialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(Control(*dialog, 544)["enabled"].boolean);
    EXPECT_TRUE(Control(*dialog, 549)["enabled"].boolean);
    // Choosing from the disabled port list is recorded as an ignored step for control 544, and the
    // script goes on to the rate.
    ASSERT_EQ(t.All("ignored").size(), 1u);
    EXPECT_EQ((*t.All("ignored")[0])["id"].Int(), 544);
    // bPort counts from 1, unlike the list index, so 1 here means the port is still COM1.
    EXPECT_EQ(GetEVInfo(hwnd)->bPort, 1);
    EXPECT_EQ(GetEVInfo(hwnd)->wSampleRate, 50);
    EXPECT_EQ(nSampleInterval, 2);
    EXPECT_TRUE(GetEVInfo(hwnd)->fConnected) << "the settings were applied to the open port";
    EXPECT_TRUE(t.Boxes().empty());

    win::DestroyWindow(hwnd);
    win::ResetComm();
    win::ResetWindows();
}

// ---- About ----

TEST(AboutTest, ShowsVersionDateModeAndFreeMemory) {
    ScriptRunOptions options;
    // A fixed figure keeps the text independent of the machine: 4,194,304 / 1024 = 4096 KB.
    options.freeMemoryBytes = 4'194'304;
    const ScriptRun run = RunInProcess("menu \"&About...\"\npress OK", {}, options);
    EXPECT_EQ(run.status, 0) << run.error;
    const Json* about = run.transcript.Last("dialog");
    ASSERT_NE(about, nullptr);
    EXPECT_EQ((*about)["id"].Int(), 100);
    EXPECT_EQ((*about)["caption"].Str(), "About EV Monitor & Diagnostics");
    EXPECT_EQ(Control(*about, 530)["text"].Str(), "EV14.043\n01/11/96");
    EXPECT_EQ(Control(*about, 532)["text"].Str(), "386 Enhanced mode");
    EXPECT_EQ(Control(*about, 533)["text"].Str(), "4096 KB Free");
    EXPECT_FALSE(Control(*about, 528)["visible"].boolean) << "the icon gives way to bitmap 500";
}

// The first two rows sit on either side of the 32-bit limit: 4,294,967,295 bytes round down to
// 4194303 KB, and one byte more gives 4194304. The third, well past the limit, divides exactly to
// 23437500.
TEST(AboutTest, FreeMemoryIsTheMachinesWholeFigureInKB) {
    struct Case {
        std::uint64_t bytes;
        const char* shown;
    } cases[] = {
        {4'294'967'295ull, "4194303 KB Free"},
        {4'294'967'296ull, "4194304 KB Free"},
        {24'000'000'000ull, "23437500 KB Free"},
    };
    for (const Case& c : cases) {
        ScriptRunOptions options;
        options.freeMemoryBytes = c.bytes;
        const ScriptRun run = RunInProcess("menu \"&About...\"\npress OK", {}, options);
        const Json* about = run.transcript.Last("dialog");
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(Control(*about, 533)["text"].Str(), c.shown);
    }
}

// The script presses no button, so the key alone has to close the box.
TEST(AboutTest, EnterAndEscapeBothCloseTheBox) {
    for (const char* key : {"Enter", "Escape"}) {
        SCOPED_TRACE(key);
        const ScriptRun run = RunInProcess(std::string("menu About\nkey ") + key + "\nshow menu");
        EXPECT_EQ(run.status, 0) << run.error;
        const std::size_t closed = run.transcript.Find("dialog closed");
        // Find gives events.size() when the box was never closed, so this stops the test in that
        // case.
        ASSERT_LT(closed, run.transcript.events.size());
        EXPECT_LT(closed, run.transcript.Find("menu", closed + 1)) << "closed by the key";
        EXPECT_TRUE(run.transcript.All("ignored").empty());
    }
}

} // namespace
