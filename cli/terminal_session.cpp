/*
 * Puts the terminal into the mode a full-screen command needs and turns its input bytes into keys.
 * The constructor saves the settings, changes them and then starts a thread running Read, which
 * waits on a stop pipe and standard input together. What TakeKeys makes of the bytes goes into a
 * queue guarded by mutex_, wake_ is called, and TakeEvents empties the queue. The destructor ends
 * the thread before it restores the terminal.
 */
#include "cli/terminal_session.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l";
constexpr char kLeave[] = "\x1b[m\x1b[?25h\x1b[?1049l";
// How often the reader looks at the terminal's size without a key.
constexpr int kSizeLookMs = 200;

} // namespace

std::deque<TerminalKey> TakeKeys(std::string& pending) {
    using Kind = TerminalKey::Kind;
    std::deque<TerminalKey> keys;
    std::size_t at = 0;
    while (at < pending.size()) {
        const char c = pending[at];
        if (c != '\x1b') {
            keys.push_back({Kind::Char, c});
            ++at;
            continue;
        }
        if (at + 1 >= pending.size()) {
            break; // ESC alone so far: the rest may follow
        }
        const char intro = pending[at + 1];
        if (intro != '[' && intro != 'O') {
            ++at; // a lone ESC, then whatever came after it
            continue;
        }
        // CSI or SS3: parameters, then one final byte from @ to ~.
        std::size_t end = at + 2;
        // Parameter bytes such as digits and ';' lie below 0x40, so the loop stops at the final
        // byte. For ESC [ 5 ~ it starts at index 2 and stops at 3, which leaves "5" as the
        // parameters and gives PageUp.
        while (end < pending.size() && (pending[end] < 0x40 || pending[end] > 0x7E)) {
            ++end;
        }
        if (end >= pending.size()) {
            // `at` still points at the ESC, so the whole unfinished sequence survives the erase
            // below.
            break;
        }
        const std::string params = pending.substr(at + 2, end - at - 2);
        // The letter keys ignore their parameters: ESC [ 1 ; 5 A, an Up with a modifier, counts as
        // plain Up.
        switch (pending[end]) {
        case 'A':
            keys.push_back({Kind::Up});
            break;
        case 'B':
            keys.push_back({Kind::Down});
            break;
        case 'C':
            keys.push_back({Kind::Right});
            break;
        case 'D':
            keys.push_back({Kind::Left});
            break;
        case 'H':
            keys.push_back({Kind::Home});
            break;
        case 'F':
            keys.push_back({Kind::End});
            break;
        case '~':
            if (params == "5") {
                keys.push_back({Kind::PageUp});
            } else if (params == "6") {
                keys.push_back({Kind::PageDown});
            } else if (params == "1" || params == "7") {
                keys.push_back({Kind::Home});
            } else if (params == "4" || params == "8") {
                keys.push_back({Kind::End});
            }
            break;
        default:
            break;
        }
        // A sequence that gave no key is skipped whole too, so its bytes are not taken for typed
        // characters.
        at = end + 1;
    }
    pending.erase(0, at);
    return keys;
}

TerminalSession::TerminalSession(std::function<void()> wake) : wake_(std::move(wake)) {
    if (::tcgetattr(0, &saved_) == 0) {
        termios raw = saved_;
        // ISIG stays set, which is why Ctrl+C still raises a signal.
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        // Without IXON, Ctrl+S and Ctrl+Q arrive as keys; without ICRNL, Enter arrives as '\r'.
        raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        restore_ = ::tcsetattr(0, TCSADRAIN, &raw) == 0; // keys typed ahead stay
    }
    Write(kEnter);
    // Without a pipe the reader could not be told to stop, so none is started.
    if (::pipe2(stopPipe_, O_CLOEXEC) == 0) {
        reader_ = std::thread([this] { Read(); });
    }
}

TerminalSession::~TerminalSession() {
    if (reader_.joinable()) {
        const char stop = 's';
        (void)!::write(stopPipe_[1], &stop, 1);
        reader_.join();
    }
    for (int fd : stopPipe_) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Write(kLeave);
    // TCSAFLUSH drops input nobody has read, so leftover keys do not reach the shell.
    if (restore_) {
        ::tcsetattr(0, TCSAFLUSH, &saved_);
    }
}

bool TerminalSession::Available() {
    return ::isatty(0) == 1 && ::isatty(1) == 1;
}

void TerminalSession::Size(int& cols, int& rows) {
    winsize ws{};
    if (::ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        cols = ws.ws_col;
        rows = ws.ws_row;
    } else {
        cols = 80;
        rows = 24;
    }
}

bool TerminalSession::Write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(1, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::deque<TerminalKey> TerminalSession::TakeEvents() {
    std::lock_guard lock(mutex_);
    std::deque<TerminalKey> events;
    events.swap(events_);
    return events;
}

// Reader thread.
void TerminalSession::Read() {
    std::string pending;
    int cols = 0;
    int rows = 0;
    Size(cols, rows);
    bool inputOpen = true;
    for (;;) {
        // The stop pipe comes first so that a count of 1 leaves standard input out.
        pollfd fds[2] = {{stopPipe_[0], POLLIN, 0}, {0, POLLIN, 0}};
        const int ready = ::poll(fds, inputOpen ? 2 : 1, kSizeLookMs);
        // An interrupted poll goes on with both revents at zero and still looks at the size.
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if (fds[0].revents != 0) {
            return;
        }
        std::deque<TerminalKey> got;
        if (inputOpen && fds[1].revents != 0) {
            char buffer[256];
            const ssize_t n = ::read(0, buffer, sizeof buffer);
            if (n > 0) {
                pending.append(buffer, static_cast<std::size_t>(n));
                got = TakeKeys(pending);
            } else if (n == 0 || errno != EINTR) {
                // A closed input would otherwise make every poll return at once and the loop spin.
                inputOpen = false; // the terminal hung up: only the size is left to watch
            }
        }
        int nowCols = 0;
        int nowRows = 0;
        Size(nowCols, nowRows);
        if (nowCols != cols || nowRows != rows) {
            cols = nowCols;
            rows = nowRows;
            got.push_back({TerminalKey::Kind::Resize});
        }
        if (!got.empty()) {
            {
                std::lock_guard lock(mutex_);
                events_.insert(events_.end(), got.begin(), got.end());
            }
            // Called with the mutex released, so that the callback may itself call TakeEvents
            // without a deadlock.
            wake_();
        }
    }
}
