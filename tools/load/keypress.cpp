#include "tools/load/keypress.h"

#include <cerrno>
#include <csignal>
#include <iterator>
#include <termios.h>
#include <unistd.h>

namespace load {

namespace {

// A signal handler can reach only what lives outside the waiting function.
int gTerminal = -1;
termios gSaved{};

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RestoreAndReraise(int signal) {
    ::tcsetattr(gTerminal, TCSANOW, &gSaved);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void ReadOneByte(int fd) {
    char key = 0;
    while (::read(fd, &key, 1) < 0 && errno == EINTR) {
    }
}

} // namespace

void WaitForKeyPress(int fd) {
    if (!::isatty(fd) || ::tcgetattr(fd, &gSaved) != 0) {
        ReadOneByte(fd);
        return;
    }
    gTerminal = fd;
    struct sigaction restore {};
    restore.sa_handler = RestoreAndReraise;
    sigemptyset(&restore.sa_mask);
    struct sigaction previous[std::size(kEndingSignals)];
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        ::sigaction(kEndingSignals[i], &restore, &previous[i]);
    }

    termios raw = gSaved;
    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &raw);
    // The key is taken, so that it does not reach the shell after load ends.
    ReadOneByte(fd);
    ::tcsetattr(fd, TCSANOW, &gSaved);

    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        ::sigaction(kEndingSignals[i], &previous[i], nullptr);
    }
    gTerminal = -1;
}

} // namespace load
