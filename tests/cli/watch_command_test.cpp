// evtool watch on a real terminal: a tmux pane of its own, driven with
// send-keys and read with capture-pane, against evtool render --format text
// of the same frame; and the difference writer behind it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/terminal_screen.h"
#include "cli/terminal_session.h"
#include "tests/cli/evtool_run.h"
#include "tests/cli/one_frame_log.h"

namespace {

using Lines = std::vector<std::string>;

std::string ReadFile(const std::string& path) {
    return ReadWholeFile(path);
}

Lines SplitLines(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Trailing blanks go, so that a row padded by one source equals the same row from another.
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// A tmux server of the test's own (its own socket, no configuration) with one
// pane of a given size running a command; killed by its own kill-server.
class Tmux {
  public:
    // A socket of its own each: a server just killed may still be going away.
    explicit Tmux(const std::string& dir)
        : socket_(dir + "/tmux" + std::to_string(++count_) + ".sock") {}
    // Also ends whatever still runs in the pane, such as the long sleep of WatchCommand. A copy
    // would kill the same server twice, hence the deleted copy operations.
    ~Tmux() { Run("kill-server 2>/dev/null"); }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    bool Start(const std::string& command, int cols, int rows) {
        // The command is wrapped in single quotes, so it must hold none itself; the quotes also
        // keep $? and the redirections for the shell inside the pane. True means that tmux made
        // the session, not that the command succeeded.
        return Run("new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
                   " '" + command + "'") == 0;
    }
    // The keys are tmux key names and go in unquoted, so "Down Down Down Right" is four presses.
    // The result is dropped; a key that had no effect shows when the following WaitFor runs out of
    // time.
    void Keys(const std::string& keys) { Run("send-keys -t 0 " + keys); }
    void Resize(int cols, int rows) {
        Run("resize-window -t 0 -x " + std::to_string(cols) + " -y " + std::to_string(rows));
    }
    Lines Capture() {
        // std::system hands back only a status, so the pane's text goes through a file,
        // overwritten by each capture.
        const std::string out = socket_ + ".pane";
        Run("capture-pane -p -t 0 > " + out);
        return SplitLines(ReadFile(out));
    }
    // Polls the pane until `done` holds of it (20 s at most); the last capture.
    Lines WaitFor(const std::function<bool(const Lines&)>& done) {
        Lines pane;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Captures at least once. On a timeout the last pane comes back without satisfying `done`,
        // so callers check it again themselves.
        do {
            pane = Capture();
            if (done(pane)) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < until);
        return pane;
    }

  private:
    int Run(const std::string& arguments) {
        return std::system(("tmux -S " + socket_ + " -f /dev/null " + arguments).c_str());
    }
    static inline int count_ = 0;
    std::string socket_;
};

// Rows [top, top + count) of `grid` seen `left` columns in, `width` wide.
Lines View(const Lines& grid, int left, int top, int width, int count) {
    // The result has exactly `count` rows: those past the end of the grid are empty, as a screen
    // shows them.
    Lines view;
    for (int r = top; r < top + count; ++r) {
        std::string row =
            r < static_cast<int>(grid.size()) ? grid[static_cast<std::size_t>(r)] : "";
        // substr throws when it starts past the end, so a row that ends left of the view becomes
        // empty instead.
        row = static_cast<int>(row.size()) > left ? row.substr(static_cast<std::size_t>(left)) : "";
        row.resize(std::min(row.size(), static_cast<std::size_t>(width)));
        // Cutting at the width can leave blanks at the end that were inside the full row; they go,
        // as in SplitLines.
        while (!row.empty() && row.back() == ' ') {
            row.pop_back();
        }
        view.push_back(row);
    }
    return view;
}

// Where two grids differ, row by row, for a failure's message.
[[maybe_unused]] std::string Differences(const Lines& got, const Lines& expected) {
    std::string text;
    for (std::size_t r = 0; r < std::max(got.size(), expected.size()); ++r) {
        const std::string a = r < got.size() ? got[r] : "<none>";
        const std::string b = r < expected.size() ? expected[r] : "<none>";
        if (a != b) {
            text += "row " + std::to_string(r) + ": '" + a + "' instead of '" + b + "'\n";
        }
    }
    return text;
}

// The pane's rows below the status line.
Lines Grid(const Lines& pane, int rows) {
    // Starts at row 1 to leave out the status line; the width of 1000 is far more than any pane
    // here has, so nothing is cut.
    return View(pane, 0, 1, 1000, rows);
}

class Watch : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's files.
        dir_ = testing::TempDir() + "evtool_watch_" + std::to_string(::getpid());
        std::filesystem::create_directories(dir_);
        // The tests read same.EV and frame.cap from this directory. A failure here keeps the test
        // body from running.
        ASSERT_TRUE(WriteOneFrameLog(dir_));
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // What render --format text shows of page `id` for the fixture's frame,
    // padded to the page's 30 rows.
    Lines Rendered(int id) {
        const EvtoolRun run = RunEvtool("render --page " + std::to_string(id) + " --format text " +
                                        Path("frame.cap"));
        EXPECT_EQ(run.status, 0) << run.err;
        Lines grid = SplitLines(run.out);
        // Gives the grid the same row count as Grid(pane, 30), so that the two can be compared
        // whole.
        grid.resize(30);
        return grid;
    }

    // The window title render gives with page `id`.
    std::string Title(int id) {
        const EvtoolRun run =
            RunEvtool("render --page " + std::to_string(id) + " " + Path("frame.cap"));
        for (const std::string& line : run.lines) {
            const std::string key = "{\"op\":\"title\",\"text\":\"";
            // A match at position 0 only, so this is a prefix test.
            if (line.rfind(key, 0) == 0) {
                // Takes what lies between the key and the closing quote and brace, the 2
                // characters left off. Escapes in the text are not undone.
                return line.substr(key.size(), line.size() - key.size() - 2);
            }
        }
        ADD_FAILURE() << "no title for page " << id;
        return "?";
    }

    // The pane runs watch, then writes its exit status and the terminal's
    // modes once it is over, and stays for the test to look at.
    std::string WatchCommand(const std::string& source) {
        // The order matters: stty's file is made after the status is written, so ExitStatus can
        // wait for that file alone. stty has to run in the pane to see the terminal that watch
        // used. The source goes in unquoted, which lets a test append a redirection to it.
        return std::string(EVTOOL_PATH) + " watch --port " + source + "; echo $? > " +
               Path("status") + "; stty -a > " + Path("stty") + "; sleep 120";
    }
    // The status the pane wrote, once it has (20 s at most).
    std::string ExitStatus() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Waits for the later of the two files. If it never comes, the loop ends and the
        // comparison in the test fails.
        while (!std::filesystem::exists(Path("stty")) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The shell creates the file before stty fills it, so its existence alone does not mean
        // that the modes are in it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // stty's write done
        return SplitLines(ReadFile(Path("status"))).empty()
                   ? ""
                   : SplitLines(ReadFile(Path("status"))).front();
    }

    std::string dir_;
};

TEST_F(Watch, EachPageKeyShowsTheGridRenderGivesOfTheFrame) {
    Tmux tmux(dir_);
    // 32 rows hold the status line and all 30 page rows, so nothing needs scrolling.
    ASSERT_TRUE(tmux.Start(WatchCommand("log:" + Path("same.EV") + ",speed=2"), 90, 32));
    const Lines overall = Rendered(105);
    // The counters are on at start; render leaves them out.
    Lines pane = tmux.WaitFor([](const Lines& p) {
        // Early captures may be short, so the size is checked before row 28 is read.
        return p.size() > 28 && p[28].find("Locked-On:") != std::string::npos;
    });
    ASSERT_NE(pane.at(0).find("EV Charge Controller Monitor & Diags - Overall Charging"),
              std::string::npos)
        << pane.at(0);
    // Turns the counters off; with them on, the grid could not equal what render gives.
    tmux.Keys("c");
    pane = tmux.WaitFor([&](const Lines& p) { return Grid(p, 30) == overall; });
    EXPECT_EQ(Grid(pane, 30), overall);

    struct Row {
        const char* key;
        int id;
    };
    // "o" comes last so that the overall page is showing again when the check of "a" below
    // compares with it.
    constexpr Row rows[] = {{"b", 116}, {"f", 123}, {"j", 104}, {"m", 122},
                            {"p", 128}, {"r", 125}, {"o", 105}};
    for (const Row& row : rows) {
        // Rendered before the key is sent, so its run does not use up the time WaitFor allows.
        const Lines expected = Rendered(row.id);
        tmux.Keys(row.key);
        pane = tmux.WaitFor([&](const Lines& p) { return Grid(p, 30) == expected; });
        EXPECT_EQ(Grid(pane, 30), expected) << row.key << "\n"
                                            << Differences(Grid(pane, 30), expected);
        // The status line must begin with a blank and then the page's title.
        EXPECT_EQ(pane.at(0).rfind(" " + Title(row.id), 0), 0u) << pane.at(0);
    }

    // Active Log Stats is grayed while connected: nothing changes but the note.
    tmux.Keys("a");
    pane = tmux.WaitFor([](const Lines& p) {
        return p.at(0).find("Active Log Stats is grayed") != std::string::npos;
    });
    EXPECT_NE(pane.at(0).find("Active Log Stats is grayed"), std::string::npos) << pane.at(0);
    EXPECT_EQ(Grid(pane, 30), overall);

    // The second press brings the counters back, which shows that the key works both ways.
    tmux.Keys("c");
    pane = tmux.WaitFor([](const Lines& p) {
        return p.size() > 28 && p[28].find("Locked-On:") != std::string::npos;
    });
    EXPECT_NE(pane.at(28).find("Locked-On:"), std::string::npos);
}

TEST_F(Watch, EveryWayOutRestoresTheTerminal) {
    struct Row {
        const char* name;
        std::string source;
        const char* waitFor; // on the status line before the key
        const char* key;
    };
    // The last row's source comes to its end by itself, yet watch stays up until the key. Ctrl+C
    // has to end with status 0 like q, not as a death by signal.
    const Row rows[] = {
        {"q while live", "log:" + Path("same.EV") + ",speed=2", "Overall Charging", "q"},
        {"Ctrl+C while live", "log:" + Path("same.EV") + ",speed=2", "Overall Charging", "C-c"},
        {"q once the source ended", "replay-fast:" + Path("frame.cap"), "the source ended", "q"},
    };
    for (const Row& row : rows) {
        // Left from the row before, these files would make ExitStatus return at once with the old
        // status.
        std::filesystem::remove(Path("status"));
        std::filesystem::remove(Path("stty"));
        Tmux tmux(dir_);
        ASSERT_TRUE(tmux.Start(WatchCommand(row.source), 90, 32)) << row.name;
        Lines pane = tmux.WaitFor([&](const Lines& p) {
            return !p.empty() && p[0].find(row.waitFor) != std::string::npos;
        });
        ASSERT_NE(pane.at(0).find(row.waitFor), std::string::npos)
            << row.name << ": " << pane.at(0);
        tmux.Keys(row.key);
        EXPECT_EQ(ExitStatus(), "0") << row.name;
        const std::string modes = ReadFile(Path("stty"));
        // stty puts a minus before a mode that is off, so the blank in front tells "icanon" from
        // "-icanon". The blanks around "echo" also keep "echoe" and the like from matching.
        EXPECT_NE(modes.find(" icanon"), std::string::npos) << row.name << ": " << modes;
        EXPECT_NE(modes.find(" echo "), std::string::npos) << row.name << ": " << modes;
        // Back on the shell's own screen: the page is gone from the pane.
        pane = tmux.Capture();
        for (const std::string& line : pane) {
            EXPECT_EQ(line.find("Program Name"), std::string::npos) << row.name;
        }
    }
}

TEST_F(Watch, ASourceThatWillNotOpenLeavesTheTerminalAsItWas) {
    Tmux tmux(dir_);
    // The redirection added to the source sends watch's own error output to a file, where the test
    // can read it.
    ASSERT_TRUE(tmux.Start(WatchCommand("log:" + Path("none.EV") + " 2> " + Path("err")), 90, 32));
    // A source that fails to open gives 1, unlike the 2 for a wrong command line in WatchRefusals.
    EXPECT_EQ(ExitStatus(), "1");
    EXPECT_NE(ReadFile(Path("err")).find("cannot open"), std::string::npos)
        << ReadFile(Path("err"));
    const std::string modes = ReadFile(Path("stty"));
    EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
}

TEST_F(Watch, ASmallTerminalSaysSoAndScrollsAndAResizeRedraws) {
    Tmux tmux(dir_);
    // 12 rows leave 11 for the page below the status line, and 40 columns cut its width.
    ASSERT_TRUE(tmux.Start(WatchCommand("log:" + Path("same.EV") + ",speed=2"), 40, 12));
    const Lines overall = Rendered(105);
    Lines pane =
        tmux.WaitFor([&](const Lines& p) { return Grid(p, 11) == View(overall, 0, 0, 40, 11); });
    EXPECT_EQ(Grid(pane, 11), View(overall, 0, 0, 40, 11));
    EXPECT_NE(pane.at(0).find("arrows scroll"), std::string::npos) << pane.at(0);
    // The counters' row, 27 of the page, is out of sight in the first view but inside the last
    // one, so they go off before scrolling.
    tmux.Keys("c");

    tmux.Keys("Down Down Down Right");
    // Three presses of Down move 3 rows, and one of Right moves 8 columns.
    pane = tmux.WaitFor([&](const Lines& p) { return Grid(p, 11) == View(overall, 8, 3, 40, 11); });
    EXPECT_EQ(Grid(pane, 11), View(overall, 8, 3, 40, 11));
    tmux.Keys("End");
    // End goes to the last full view, from row 30 - 11 = 19, and back to column 0.
    pane =
        tmux.WaitFor([&](const Lines& p) { return Grid(p, 11) == View(overall, 0, 19, 40, 11); });
    EXPECT_EQ(Grid(pane, 11), View(overall, 0, 19, 40, 11)) << "the page's last rows";

    // Now the whole page fits, so the scroll must fall back to the top left and the hint about
    // arrows must go.
    tmux.Resize(100, 40);
    pane = tmux.WaitFor([&](const Lines& p) { return Grid(p, 30) == overall; });
    EXPECT_EQ(Grid(pane, 30), overall) << Differences(Grid(pane, 30), overall);
    EXPECT_EQ(pane.at(0).find("arrows scroll"), std::string::npos) << pane.at(0);
}

TEST(WatchRefusals, NoTerminalOrNoSourceIsAUsageError) {
    struct Row {
        const char* arguments;
        const char* says;
    };
    // Each of these must be refused with status 2. The last names a usable source but takes the
    // terminal away from standard input.
    constexpr Row rows[] = {
        {"watch", "expected --port SOURCE"},
        {"watch --port", "--port needs a SOURCE"},
        {"watch --port bogus", "unknown source"},
        {"watch --port sim --page 3", "unexpected '--page'"},
        {"watch --port sim < /dev/null", "must be a terminal"},
    };
    for (const Row& row : rows) {
        const EvtoolRun run = RunEvtool(row.arguments);
        EXPECT_EQ(run.status, 2) << row.arguments;
        EXPECT_NE(run.err.find(row.says), std::string::npos) << row.arguments << ": " << run.err;
    }
}

// Cursor moves and the characters written by a Draw, as (row, col, text).
struct Write {
    // Row and column count from 0, while the cursor sequences count from 1; Writes subtracts the
    // difference.
    int row;
    int col;
    std::string text;
    bool operator==(const Write&) const = default;
};
[[maybe_unused]] std::ostream& operator<<(std::ostream& out, const Write& w) {
    return out << "(" << w.row << "," << w.col << ",\"" << w.text << "\")";
}
// Splits Draw's output at its escape sequences. "\x1b[2;11H6" becomes {1, 10, "6"}: a move with
// parameters opens a new write, and the characters after it are added to that write. The bare
// "\x1b[H", clears and colour resets are skipped. A move with parameters must come before the
// first character, since text is added to the last write.
std::vector<Write> Writes(const std::string& bytes) {
    std::vector<Write> writes;
    for (std::size_t at = 0; at < bytes.size();) {
        if (bytes.compare(at, 2, "\x1b[") == 0) {
            const std::size_t end = bytes.find_first_of("HJm", at);
            const std::string params = bytes.substr(at + 2, end - at - 2);
            if (bytes[end] == 'H' && !params.empty()) {
                const std::size_t semi = params.find(';');
                writes.push_back({std::stoi(params.substr(0, semi)) - 1,
                                  std::stoi(params.substr(semi + 1)) - 1, ""});
            }
            at = end + 1;
        } else {
            writes.back().text += bytes[at++];
        }
    }
    return writes;
}

TEST(TerminalScreen, WritesOnlyTheCellsThatChanged) {
    TerminalScreen screen;
    screen.Resize(20, 4);
    screen.SetStatus("title");
    screen.SetPage({"Volts: 12.5", "Amps:  3.0"}, 20);
    const std::string first = screen.Draw();
    EXPECT_EQ(first.rfind("\x1b[m\x1b[H\x1b[2J", 0), 0u) << "the first picture clears the screen";
    EXPECT_EQ(screen.Draw(), "") << "nothing changed, nothing written";

    struct Row {
        const char* name;
        std::vector<std::string> page;
        std::vector<Write> expected;
    };
    // Each row is compared with the page the row before it left, so their order matters. Page row
    // 0 is screen row 1, below the status. From 12.6 to 13.7 only columns 8 and 10 change, but the
    // dot between them is written too, giving "3.7". In the fourth row the text ends at column 9,
    // so the old characters at 9 and 10 are overwritten with two blanks.
    const Row rows[] = {
        {"one cell", {"Volts: 12.6", "Amps:  3.0"}, {{1, 10, "6"}}},
        {"two near cells joined", {"Volts: 13.7", "Amps:  3.0"}, {{1, 8, "3.7"}}},
        {"far cells apart", {"Xolts: 13.7", "Amps:  3.0         9"}, {{1, 0, "X"}, {2, 19, "9"}}},
        {"a shorter text blanks its tail", {"Xolts: 13", "Amps:  3.0         9"}, {{1, 9, "  "}}},
        {"a high byte in UTF-8", {"Xolts: 13\xB0", "Amps:  3.0         9"}, {{1, 9, "\xC2\xB0"}}},
    };
    for (const Row& row : rows) {
        screen.SetPage(row.page, 20);
        EXPECT_EQ(Writes(screen.Draw()), row.expected) << row.name;
    }
    // The size is the same as before, and still the next Draw must start from a cleared screen.
    screen.Resize(20, 4);
    EXPECT_EQ(screen.Draw().rfind("\x1b[m\x1b[H\x1b[2J", 0), 0u) << "a resize writes it all";
}

TEST(TerminalScreen, ScrollsOnlyAPageThatDoesNotFit) {
    TerminalScreen screen;
    screen.Resize(10, 3); // two page rows below the status line
    screen.SetPage({"0123456789abcdef", "row1", "row2", "row3"}, 16);
    EXPECT_FALSE(screen.PageFits());
    // Far too much on purpose: the scroll stops at 16 - 10 = 6 columns and 4 - 2 = 2 rows.
    screen.Scroll(100, 100);
    EXPECT_EQ(screen.ScrollX(), 6);
    EXPECT_EQ(screen.ScrollY(), 2);
    screen.Scroll(-100, -1);
    EXPECT_EQ(screen.ScrollX(), 0);
    EXPECT_EQ(screen.ScrollY(), 1);
    // One status row and four page rows, 16 wide, is exactly the page's size.
    screen.Resize(16, 5);
    EXPECT_TRUE(screen.PageFits());
    EXPECT_EQ(screen.ScrollY(), 0) << "a page that fits is seen from its top";
}

TEST(TerminalKeys, TakesKeysAndKeepsASequenceCutShort) {
    using Kind = TerminalKey::Kind;
    struct Row {
        const char* bytes;
        std::vector<Kind> keys;
        const char* left;
    };
    // `left` is what must stay in the buffer for the next read: a lone escape byte or "\x1b[" may
    // be the start of a longer sequence. A complete sequence with no key of its own, "\x1b[2~", is
    // taken out and gives nothing. "\x1bxq" gives two characters from its three bytes.
    const Row rows[] = {
        {"q", {Kind::Char}, ""},
        {"\x1b[A\x1b[B\x1bOC\x1b[D", {Kind::Up, Kind::Down, Kind::Right, Kind::Left}, ""},
        {"\x1b[5~\x1b[6~\x1b[H\x1b[4~", {Kind::PageUp, Kind::PageDown, Kind::Home, Kind::End}, ""},
        {"b\x1b[", {Kind::Char}, "\x1b["},
        {"\x1b", {}, "\x1b"},
        {"\x1b[2~c", {Kind::Char}, ""},
        {"\x1bxq", {Kind::Char, Kind::Char}, ""},
    };
    for (const Row& row : rows) {
        std::string pending = row.bytes;
        std::vector<Kind> kinds;
        // TakeKeys changes `pending` in place, so what is left can be checked after the loop.
        for (const TerminalKey& key : TakeKeys(pending)) {
            kinds.push_back(key.kind);
        }
        EXPECT_EQ(kinds, row.keys) << row.bytes;
        EXPECT_EQ(pending, row.left) << row.bytes;
    }
}

} // namespace
