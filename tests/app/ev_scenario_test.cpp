// EV --headless --script as a user runs it: whole sessions on replayed
// streams, frames under dialogs and boxes, and scripts that go wrong.
#include <gtest/gtest.h>

#include "tests/app/ev_process.h"
#include "tests/app/ev_run.h"

namespace {

constexpr char kApp[] = "EV Charge Controller Monitor & Diags";

struct Session {
    int status = -1;
    Transcript transcript;
    std::string err;
};

Session RunEV(const std::vector<std::string>& args, const std::string& stdinPath = "",
              rlim_t fileSizeLimit = RLIM_INFINITY) {
    EvProcess ev(args, stdinPath, fileSizeLimit);
    Session s;
    if (!ev.Started()) {
        ADD_FAILURE() << "EV did not start";
        return s;
    }
    s.status = ev.Finish();
    s.transcript = ev.transcript;
    s.err = ev.Stderr();
    return s;
}

std::uint8_t FrameNumber(const Bytes& log, std::size_t record) {
    return log.at(record * 256 + 133);
}

std::vector<std::string> Titles(const Transcript& t) {
    std::vector<std::string> titles;
    for (const Json* e : t.All("title")) {
        titles.push_back((*e)["text"].Str());
    }
    return titles;
}

// The text of control 1011 (the record on show) in each look at dialog 107.
std::vector<std::string> ReviewPositions(const Transcript& t) {
    std::vector<std::string> shown;
    for (const Json* e : t.All("dialog")) {
        if ((*e)["id"].Int() == 107) {
            shown.push_back(Control(*e, 1011)["text"].Str());
        }
    }
    return shown;
}

TEST(EvScenario, AWholeSessionOnAReplayedStream) {
    ScratchDir dir;
    const std::string capture = dir.File("capture.bin");
    const std::string log = dir.File("journey.ev");
    WriteBytes(capture, Frames(10));
    const std::string script = Fill(R"(# a session as a user has it
timeout 5000
menu Settings
choose 549 "50%"
press "&Ok"
menu "&New EV Log"
file {LOG}
menu Connect
wait frames 10
show screen
menu "&Raw Data"
show screen
menu "&Overall Charging"
key Shift+PageDown
menu "&Review Log"
press "&First Record"
show dialog
press "&Next"
show dialog
press "&Last Record"
show dialog
press "&Next"
answer Ok
show dialog
press "&Exit"
menu "E&xit"
)",
                                    {{"LOG", log}});
    const Session s = RunEV({"--headless", "--port", "COM1=replay-fast:" + capture, "--script",
                             ScriptFile(dir.File(""), script)});
    ASSERT_EQ(s.status, 0) << s.err;
    const Transcript& t = s.transcript;
    EXPECT_TRUE(t.All("error").empty());
    EXPECT_TRUE(t.All("ignored").empty());

    // Every frame was accepted; at 50 % the 3rd, 5th, 7th and 9th were recorded.
    ASSERT_NE(t.Last("frames"), nullptr);
    EXPECT_EQ((*t.Last("frames"))["accepted"].Int(), 10);
    const Bytes bytes = ReadBytes(log);
    ASSERT_EQ(bytes.size(), 5u * 256) << "header and four frames";
    EXPECT_EQ(bytes[5 + 3], 3) << "the count field of a log of four frames";
    for (std::size_t r = 1; r <= 4; ++r) {
        EXPECT_EQ(FrameNumber(bytes, r), 2 * r + 1) << "record " << r;
    }

    // The pages switched: the Raw Data page shows other rows than Overall Charging.
    const auto screens = t.All("screen");
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_NE((*screens[0])["rows"].array[5].Str(), (*screens[1])["rows"].array[5].Str());

    // The review went from record 1 to the last, and stayed there at the end.
    EXPECT_EQ(ReviewPositions(t), (std::vector<std::string>{"0", "1", "2", "4", "4"}));
    EXPECT_EQ(t.Boxes(),
              (std::vector<std::string>{std::string(kApp) + " | End of File Encountered"}));

    // The title followed the log and the pages; Exit closed the log first.
    const auto titles = Titles(t);
    EXPECT_NE(std::find(titles.begin(), titles.end(), std::string(kApp) + " - journey.ev"),
              titles.end());
    EXPECT_NE(std::find(titles.begin(), titles.end(), std::string(kApp) + " - Raw Data"),
              titles.end());
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.back(), kApp);
    EXPECT_TRUE(t.All("close").empty()) << "the script ended the program itself";
    ASSERT_NE(t.Last("exit"), nullptr);
    EXPECT_EQ((*t.Last("exit"))["status"].Int(), 0);
}

TEST(EvScenario, FramesGoOnUnderAnOpenDialogAndUnderAMessageBox) {
    ScratchDir dir;
    const std::string capture = dir.File("capture.bin");
    const std::string existing = dir.File("existing.ev");
    WriteBytes(capture, Frames(9));
    WriteBytes(existing, Frames(2));
    const std::string script = Fill(R"(menu Connect
wait frames 1
menu About
wait frames 2
press OK
menu "&New EV Log"
file {EXISTING}
wait frames 2
answer No
)",
                                    {{"EXISTING", existing}});
    const Session s = RunEV({"--headless", "--port", "COM1=replay:" + capture, "--script",
                             ScriptFile(dir.File(""), script)});
    ASSERT_EQ(s.status, 0) << s.err;
    const Transcript& t = s.transcript;
    EXPECT_TRUE(t.All("error").empty());

    const std::size_t about = t.Find("dialog");
    const std::size_t aboutClosed = t.Find("dialog closed");
    const std::size_t underDialog = t.Find("frames", about);
    EXPECT_LT(underDialog, aboutClosed);
    EXPECT_GE(t.events.at(underDialog)["accepted"].Int(), 3);

    const std::size_t box = t.Find("messagebox");
    const std::size_t answer = t.Find("answer", box);
    const std::size_t underBox = t.Find("frames", box);
    ASSERT_LT(box, t.events.size());
    EXPECT_EQ(t.events[box]["caption"].Str(), "Open New Data Log");
    EXPECT_EQ(t.events[box]["text"].Str(),
              existing + " Already Exists!\n\nDelete Previously Logged Data?");
    EXPECT_EQ(t.events[box]["icon"].Str(), "question");
    EXPECT_LT(underBox, answer);
    EXPECT_GE(t.events.at(underBox)["accepted"].Int(), 5);
    EXPECT_EQ(ReadBytes(existing), Frames(2)) << "answered No: the file is untouched";
}

// A log that cannot grow (a file-size limit: no SIGXFSZ kill): the write
// failure's three messages come once, one after the other, while frames go
// on arriving and being accepted under the first, and the program ends
// normally.
TEST(EvScenario, AFailedLogWriteShowsItsMessagesOnceWhileFramesGoOn) {
    ScratchDir dir;
    const std::string log = dir.File("full.ev");
    const std::string script = Fill(R"(timeout 30000
menu "&New EV Log"
file {LOG}
menu Connect
wait frames 30
answer Ok
answer Ok
answer Ok
)",
                                    {{"LOG", log}});
    const Session s = RunEV(
        {"--headless", "--port", "COM1=sim:speed=10", "--script", ScriptFile(dir.File(""), script)},
        "", 4 * 256);
    ASSERT_EQ(s.status, 0) << s.err;
    const Transcript& t = s.transcript;
    EXPECT_TRUE(t.All("error").empty()) << s.err;
    EXPECT_EQ(t.Boxes(), (std::vector<std::string>{
                             "FileWrite Routine | Error writing data to the file.!",
                             std::string(kApp) + " | Could not write file full.ev",
                             "OutPut Data Manager | File Buffer Flush Failed!\nFile Log Closed."}));
    // The frames were waited for under the first box, and each box is
    // answered before the next opens: none inside another.
    const std::size_t first = t.Find("messagebox");
    EXPECT_LT(first, t.Find("step", first));
    std::size_t at = 0;
    for (int box = 0; box < 3; ++box) {
        const std::size_t opened = t.Find("messagebox", at);
        const std::size_t answered = t.Find("answer", opened);
        ASSERT_LT(answered, t.events.size());
        EXPECT_GT(t.Find("messagebox", opened + 1), answered) << "box " << box;
        at = answered;
    }
    EXPECT_EQ(ReadBytes(log).size(), 4u * 256);
}

TEST(EvScenario, ScriptsThatGoWrongNameTheLineAndEndTheProgram) {
    struct Case {
        const char* name;
        std::string script;
        int line;
        std::string message; // the start of it
        bool ran;            // whether the program ran at all
    };
    const Case cases[] = {
        {"an unknown action", "menu Connect\njump 3\n", 2, "unknown action 'jump'", false},
        {"an unknown button", "answer Maybe\n", 1, "unknown button 'Maybe'", false},
        {"an open quote", "menu \"&Connect\n", 1, "a quoted text is not closed", false},
        {"no such menu item", "# first\nmenu \"&Nonsense\"\n", 2, "the menu has no item", true},
        {"a box that never opens", "timeout 300\nanswer Yes\n", 2,
         "a message box was awaited for 300 ms; nothing is open", true},
        {"frames that never come", "timeout 300\nwait frames 1\n", 2,
         "1 frames awaited, 0 came in 300 ms", true},
        {"the menu under a dialog", "menu Settings\nmenu Connect\n", 2,
         "the main window takes no input while the dialog \"EV Settings...\" is open", true},
        {"a combo item that is not there", "menu Settings\nchoose 549 \"101%\"\n", 2,
         "combo box 549 has no item \"101%\"", true},
        {"a button the box does not offer", "menu Connect\nanswer Yes\n", 2,
         "the message box \"CommPort Failure\" offers", true},
        {"steps after Exit", "menu E&xit\nshow screen\n", 2, "the program had ended", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        // No port mapped to COM1: Connect fails.
        const Session s = RunEV({"--headless", "--port", "COM1=replay-fast:" + dir.File("none"),
                                 "--script", ScriptFile(dir.File(""), c.script)});
        EXPECT_EQ(s.status, 1);
        const std::string where = "line " + std::to_string(c.line) + ": " + c.message;
        EXPECT_NE(s.err.find(where), std::string::npos) << s.err;
        if (!c.ran) {
            EXPECT_TRUE(s.transcript.events.empty());
            continue;
        }
        const Json* error = s.transcript.Last("error");
        ASSERT_NE(error, nullptr);
        EXPECT_EQ((*error)["line"].Int(), c.line);
        EXPECT_EQ((*error)["message"].Str().rfind(c.message, 0), 0u) << (*error)["message"].Str();
        ASSERT_NE(s.transcript.Last("exit"), nullptr);
        EXPECT_EQ((*s.transcript.Last("exit"))["status"].Int(), 1);
    }
}

// A script that cannot be read whole is a usage error with its reason; the
// program does not start.
TEST(EvScenario, AScriptThatCannotBeReadOrABadSimulatorIsAUsageError) {
    ScratchDir dir;
    const std::string folder = dir.File("");
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string stdinPath;
        std::string message;
    } cases[] = {
        {"a directory",
         {"--headless", "--script", folder},
         "",
         "EV: cannot read the script " + folder + ": Is a directory\n"},
        {"a directory as standard input",
         {"--headless", "--script", "-"},
         folder,
         "EV: cannot read the script from standard input: Is a directory\n"},
        {"a missing file",
         {"--headless", "--script", dir.File("none")},
         "",
         "EV: cannot read the script " + dir.File("none") + ": No such file or directory\n"},
        {"endless",
         {"--headless", "--script", "/dev/zero"},
         "",
         "EV: cannot read the script /dev/zero: it is longer than 1048576 bytes, the most a "
         "script may have\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Session s = RunEV(c.args, c.stdinPath);
        EXPECT_EQ(s.status, 2);
        EXPECT_EQ(s.err, c.message);
        EXPECT_TRUE(s.transcript.events.empty());
    }
    // So is a simulator speed out of its range: no pause that never ends.
    const Session tiny = RunEV({"--headless", "--port", "COM1=sim:speed=1e-13"});
    EXPECT_EQ(tiny.status, 2);
    EXPECT_NE(tiny.err.find("speed takes a number from 0.001 to 1000, not '1e-13'"),
              std::string::npos)
        << tiny.err;
}

TEST(EvScenario, TheScriptCanComeFromStandardInputAndTheEndClosesTheWindow) {
    ScratchDir dir;
    const std::string script = ScriptFile(dir.File(""), "menu Settings\nshow title\n");
    const Session s = RunEV({"--headless", "--script", "-"}, script);
    ASSERT_EQ(s.status, 0) << s.err;
    const Transcript& t = s.transcript;
    ASSERT_NE(t.Last("title"), nullptr);
    // The first paint at start titled the window with the page on show.
    EXPECT_EQ((*t.Last("title"))["text"].Str(), std::string(kApp) + " - Overall Charging Data");
    // The dialog left open is cancelled, then the window is closed.
    const std::size_t cancel = t.Find("press");
    ASSERT_LT(cancel, t.events.size());
    EXPECT_EQ(t.events[cancel]["id"].Int(), 2);
    EXPECT_LT(t.Find("dialog closed"), t.Find("close"));
    EXPECT_LT(t.Find("close"), t.events.size());
}

} // namespace
