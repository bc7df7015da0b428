// evtool watch: the live page on a terminal, redrawn in place as frames arrive.
#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/live_run.h"
#include "cli/live_source.h"
#include "cli/receive_session.h"
#include "cli/terminal_screen.h"
#include "cli/terminal_session.h"
#include "pages/page_dispatch.h"
#include "platform/gdi.h"
#include "platform/menu.h"
#include "platform/messages.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "resources/resources.h"

namespace {

constexpr char kHelp[] =
    "usage: evtool watch --port SOURCE\n"
    "\n"
    "Shows the monitor's live page on this terminal: the page's 80 x 30 text\n"
    "grid (what evtool render --format text gives), redrawn in place as frames\n"
    "arrive, under a status line with the window title. SOURCE is what\n"
    "EV --port COM1=SOURCE takes: a device path, tcp:HOST:PORT, sim[:OPTIONS],\n"
    "replay:FILE, replay-fast:FILE or log:FILE.EV[,speed=X].\n"
    "\n"
    "keys: the Display menu's letters choose the page (o Overall Charging,\n"
    "b Battery Data, f Flags, j J1850, m Miscellaneous, p Port Status, r Raw\n"
    "Data, a Active Log Stats), c shows or hides the counters, q or Ctrl+C\n"
    "quits. On a terminal smaller than 80 x 31 the arrow keys, Page Up/Down,\n"
    "Home and End scroll the page. Only the cells that changed are written.\n"
    "\n"
    "Exit status: 0 quit (or stopped by SIGINT or SIGTERM), 1 the source would\n"
    "not open or went away, or the terminal could not be written, 2 usage or\n"
    "no terminal.\n";

constexpr int kPageRows = win::Surface::kRows;
constexpr int kPageCols = win::Surface::kCols;

// The terminal wakes both the program's loop and the wait after it.
class Waker {
  public:
    explicit Waker(win::HeadlessHost& host) : host_(host) {}
    // The host's wake reaches the program's loop while it runs, the flag reaches Wait once the
    // loop is over. The flag stays set until a Wait takes it, so a wake that comes before the wait
    // is not lost, and several in a row count as one.
    void Wake() {
        host_.Wake();
        {
            std::lock_guard lock(mutex_);
            woken_ = true;
        }
        signal_.notify_all();
    }
    void Wait() {
        std::unique_lock lock(mutex_);
        signal_.wait(lock, [this] { return woken_; });
        woken_ = false;
    }

  private:
    win::HeadlessHost& host_;
    std::mutex mutex_;
    std::condition_variable signal_;
    bool woken_ = false;
};

// Joins the hidden window's text surface to the terminal: keys become scrolling or menu commands,
// and Refresh copies the surface out. It holds references only, so the window and the terminal
// session must outlive it.
class WatchView {
  public:
    WatchView(win::HWND hwnd, TerminalSession& terminal) : hwnd_(hwnd), terminal_(terminal) {
        Resize();
    }

    // Program thread. Takes the keys typed since the last look; false once
    // the user asked to quit. Page and counter keys are menu picks, so a
    // grayed item does nothing, as on the desktop.
    bool TakeKeys(bool live) {
        for (const TerminalKey& key : terminal_.TakeEvents()) {
            using Kind = TerminalKey::Kind;
            // The status line takes one row and one more is kept for overlap: on 31 rows a page
            // key moves by 29 of the 30 visible rows.
            const int page = screen_.Rows() - 2;
            switch (key.kind) {
            case Kind::Resize:
                Resize();
                break;
            case Kind::Up:
                screen_.Scroll(0, -1);
                break;
            case Kind::Down:
                screen_.Scroll(0, 1);
                break;
            case Kind::Left:
                screen_.Scroll(-8, 0);
                break;
            case Kind::Right:
                screen_.Scroll(8, 0);
                break;
            case Kind::PageUp:
                screen_.Scroll(0, -page);
                break;
            case Kind::PageDown:
                screen_.Scroll(0, page);
                break;
            case Kind::Home:
                // Home and End both ask for a full page of movement, 80 columns to the left and 30
                // rows up or down, so End also goes back to the left edge.
                screen_.Scroll(-kPageCols, -kPageRows);
                break;
            case Kind::End:
                screen_.Scroll(-kPageCols, kPageRows);
                break;
            case Kind::Char:
                // Ctrl+C is handled here as a typed character, the same as q. Keys behind it in
                // the same batch are dropped.
                if (key.c == 'q' || key.c == 'Q' || key.c == '\x03') {
                    return false;
                }
                // Once the source is over the program's loop no longer runs to handle a menu
                // command, so letters are ignored while scrolling, resizing and quitting still
                // work.
                if (live) {
                    Pick(key.c);
                }
                break;
            }
        }
        return true;
    }

    void SetNote(std::string note) { note_ = std::move(note); }

    // Writes what changed on the window or the terminal since the last call;
    // false when the terminal cannot be written.
    bool Refresh() {
        // Takes the whole page each time and leaves it to the screen to find the differences. When
        // Draw returns nothing there is nothing to write, and that counts as success.
        std::vector<std::string> rows;
        rows.reserve(kPageRows);
        for (int r = 0; r < kPageRows; ++r) {
            rows.push_back(hwnd_->surface.Row(r));
        }
        screen_.SetPage(std::move(rows), kPageCols);
        screen_.SetStatus(Status());
        const std::string bytes = screen_.Draw();
        return bytes.empty() || TerminalSession::Write(bytes);
    }

  private:
    void Resize() {
        int cols = 0;
        int rows = 0;
        TerminalSession::Size(cols, rows);
        screen_.Resize(cols, rows);
        // The page is blank after a change of size until the next Refresh, which fills in the
        // window's rows.
        screen_.SetPage(std::vector<std::string>(kPageRows), kPageCols);
    }

    // Upper and lower case count alike. An id of 0 means that no menu item belongs to the key, and
    // the status note is then left alone.
    void Pick(char c) {
        const char key = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        win::UINT id = 0;
        if (key == 'c') {
            id = IDM_COUNTERS;
        }
        for (const PageEntry& page : PageTable()) {
            if (PageMnemonic(page.id) == key) {
                id = static_cast<win::UINT>(page.id);
            }
        }
        if (id == 0) {
            return;
        }
        if ((win::GetMenuState(win::GetMenu(hwnd_), id, win::MF_BYCOMMAND) & win::MF_GRAYED) != 0) {
            note_ = PageName(static_cast<int>(id)) + " is grayed";
            return;
        }
        note_.clear();
        // Posted, not sent: the program's loop carries out the command after TakeKeys has
        // returned, and the new page shows at a later Refresh.
        win::PostMessage(hwnd_, win::WM_COMMAND, id, 0);
    }

    // The window title on the left; on the right what the user should know,
    // else how to scroll when the page does not fit, else the keys.
    std::string Status() const {
        const int cols = screen_.Cols();
        std::string right = note_;
        if (right.empty() && !screen_.PageFits()) {
            right = "arrows scroll: 80x" + std::to_string(kPageRows + 1) + " page";
        }
        std::string left = " " + hwnd_->title;
        if (right.empty()) {
            // The keys, as far as they fit beside the whole title.
            for (const char* hint : {"obfjmpra pages  c counters  q quit", "q quit"}) {
                // Needs a gap of two before the hint and one blank after it. On 80 columns the
                // long hint of 34 characters fits beside a left part of up to 43, the short one of
                // 6 beside up to 71.
                if (left.size() + 2 + std::char_traits<char>::length(hint) + 1 <=
                    static_cast<std::size_t>(cols)) {
                    right = hint;
                    break;
                }
            }
        }
        const std::size_t room = static_cast<std::size_t>(cols);
        if (left.size() + 2 + right.size() > room) {
            // If the text on the right fills the line by itself, the title is dropped and the text
            // is cut to the width. This also keeps the subtraction below from going under zero, as
            // right is then at least two shorter than the line.
            if (right.size() + 1 >= room) {
                return " " + right.substr(0, room > 1 ? room - 1 : 0);
            }
            // The title gives way to the note: on 80 columns a note of 20 leaves 58 for the title,
            // and with one blank between them and one at the end the line is exactly 80.
            left.resize(room - right.size() - 2);
        }
        return left + std::string(room - left.size() - right.size() - 1, ' ') + right + " ";
    }

    win::HWND hwnd_;
    TerminalSession& terminal_;
    TerminalScreen screen_;
    std::string note_;
};

std::string LastMessageBox(const win::HeadlessHost& host) {
    const auto boxes = host.MessageBoxes();
    if (boxes.empty()) {
        return {};
    }
    std::string text = boxes.back().text;
    for (char& c : text) {
        // The text goes into the one-line status, so line breaks become blanks.
        c = c == '\n' ? ' ' : c;
    }
    return text;
}

} // namespace

int RunWatch(const Args& args) {
    if (WantsHelp(args)) {
        return PrintOut("watch", kHelp) ? 0 : kStatusFailed;
    }
    WatchOptions o;
    std::string message;
    if (ParseWatchOptions(args, o, message) != 0) {
        return UsageError("watch", message);
    }
    if (!TerminalSession::Available()) {
        return UsageError("watch", "standard input and output must be a terminal");
    }
    LiveSources sources;
    std::string error;
    std::shared_ptr<win::ByteSource> source = sources.Make(o.port, error);
    if (!source) {
        return UsageError("watch", "--port: " + error);
    }
    ReceiveSession session(source);
    win::HWND hwnd = session.Window();
    // Connects before the terminal session is made, so a failure is printed as ordinary output.
    if (!session.Connect()) {
        PrintMessageBoxes(session.Host(), "evtool watch");
        const std::string why = LiveSources::WhyNotOpened(o.port);
        std::fprintf(stderr, "evtool watch: cannot open '%s'%s%s\n", o.port.c_str(),
                     why.empty() ? "" : ": ", why.c_str());
        return kStatusFailed;
    }
    // The page is painted as the desktop paints it when it first shows.
    win::InvalidateRect(hwnd, nullptr, win::TRUE);
    win::UpdateWindow(hwnd);

    bool quit = false;
    bool written = true;
    LiveRun::End end = LiveRun::End::Stopped;
    {
        // Declared in the order of use: the terminal calls the waker and the view uses the
        // terminal, so they are destroyed in reverse. The block ends before the messages at the
        // bottom are printed, when the terminal session is already gone.
        Waker waker(session.Host());
        TerminalSession terminal([&waker] { waker.Wake(); });
        WatchView view(hwnd, terminal);
        {
            LiveRun run(session, std::nullopt);
            run.OnEveryPump([&] {
                // After q the refresh is skipped and written stays true, so quitting is not taken
                // for a failed write. Either way the run is stopped only once.
                if (!quit && (!view.TakeKeys(true) || !(written = view.Refresh()))) {
                    quit = true;
                    run.Stop();
                }
            });
            written = view.Refresh();
            end = written ? run.Run() : LiveRun::End::Stopped;
        }
        // Shows what changed between the last pump and the end of the run, unless a write has
        // failed already.
        written = written && view.Refresh();
        // The source is over but the last page stays until the user quits.
        if (written && !quit && (end == LiveRun::End::SourceEnded || end == LiveRun::End::Lost)) {
            const std::string box = LastMessageBox(session.Host());
            view.SetNote(end == LiveRun::End::Lost && !box.empty() ? box + " q quits"
                                                                   : "the source ended; q quits");
            StopRequests signals([&waker] { waker.Wake(); }, std::chrono::milliseconds(0));
            // Keys, signals and redrawing are each looked at before the wait, so the note appears
            // at once. A wake during this pass makes Wait return immediately for another.
            while (view.TakeKeys(false) && signals.Signal() == 0 && (written = view.Refresh())) {
                waker.Wait();
            }
        }
    }
    PrintMessageBoxes(session.Host(), "evtool watch");
    if (!written) {
        std::fprintf(stderr, "evtool watch: cannot write to the terminal\n");
        return kStatusFailed;
    }
    // A lost source gives the failure status even if the user then quit with q; one that ended by
    // itself gives 0.
    return end == LiveRun::End::Lost ? kStatusFailed : 0;
}
