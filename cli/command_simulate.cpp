// evtool simulate: the simulated charge controller as a capture file, or
// served live at its line pace on a new pty or on a loopback TCP port.
#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "cli/stop_requests.h"
#include "sim/simulated_line.h"
#include "sim/simulator_byte_source.h"
#include "sim/simulator_options.h"

namespace {

constexpr char kHelp[] =
    "usage: evtool simulate [--speed X] [--faults LIST] [--seed N]\n"
    "                       (--out FILE [--frames N] | --pty | --tcp PORT)\n"
    "\n"
    "The simulated charge controller: whole charge sessions as its serial line\n"
    "carries them, the same bytes for the same options.\n"
    "  --out FILE   writes N frames (default 1000) as a capture file (FILE '-'\n"
    "               is standard output), for decode, record --from, replay:FILE.\n"
    "  --pty        serves the line on a new pseudo-terminal and prints its path\n"
    "               (/dev/pts/N), for EV --port COM1=/dev/pts/N or any serial\n"
    "               program; a peer may close and open it again.\n"
    "  --tcp PORT   serves the line to one client at a time on 127.0.0.1:PORT\n"
    "               and prints tcp:127.0.0.1:PORT (PORT 0 takes a free port);\n"
    "               a client that comes while another is served is closed.\n"
    "Served lines run at 960 bytes a second times X (--speed, 0.001 to 1000,\n"
    "default 1) until SIGINT or SIGTERM; bytes nobody takes are lost, as\n"
    "on a line. --faults: on, off, or a list of damaged, dropped, noise,\n"
    "fault255. --seed: 0 to 4294967295, default 1.\n"
    "Exit status: 0 written, or served until stopped, 1 the file, the pty or\n"
    "the port could not be made or written, 2 usage.\n";

int Fail(const std::string& why) {
    std::fprintf(stderr, "evtool simulate: %s\n", why.c_str());
    return kStatusFailed;
}

int WriteCapture(const SimulateOptions& o) {
    int fd = 1;
    if (o.out != "-") {
        std::string error;
        fd = CreateOutput(o.out, error);
        if (fd < 0) {
            return Fail(error);
        }
    }
    sim::SimulatorOptions options = o.sim;
    options.frames = o.frames;
    sim::SimulatedLine line(options);
    Output out(fd);
    std::vector<std::uint8_t> bytes;
    while (!out.Failed() && line.NextFrameBytes(bytes)) {
        out.Append(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        bytes.clear();
    }
    out.Flush();
    const bool closed = fd == 1 || ::close(fd) == 0;
    if (out.Failed() || !closed) {
        return Fail("cannot write '" + o.out +
                    "': " + (out.Failed() ? out.Reason() : std::strerror(errno)));
    }
    return 0;
}

// Wakes the main thread for a stop, or for a client whose line failed.
class Waker {
  public:
    Waker() {
        if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
            fds_[0] = fds_[1] = -1;
        }
    }
    ~Waker() {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    bool Made() const { return fds_[0] >= 0; }
    // Any thread.
    void Wake() {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(fds_[1], &byte, 1);
    }
    int Fd() const { return fds_[0]; }
    void Drain() {
        char bytes[64];
        while (::read(fds_[0], bytes, sizeof bytes) > 0) {
        }
    }

  private:
    int fds_[2] = {-1, -1};
};

// The line's far end as a file descriptor: what cannot be written at once is
// lost, as bytes are on a line whose receiver is not keeping up.
class LineSink : public win::CommSink {
  public:
    LineSink(int fd, bool pty, Waker& waker) : fd_(fd), pty_(pty), waker_(waker) {}

    // Driver thread.
    void Deliver(const std::uint8_t* bytes, std::size_t count) override {
        if (pty_) {
            // Nobody has the pty open: bytes written now would wait in the
            // pty for the next peer, which would then get a stale piece.
            pollfd p{fd_, 0, 0};
            if (::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP)) {
                return;
            }
            // What the peer sends is not listened to.
            char in[256];
            while (::read(fd_, in, sizeof in) > 0) {
            }
            [[maybe_unused]] const ssize_t n = ::write(fd_, bytes, count);
            return;
        }
        const ssize_t n = ::send(fd_, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            failed_ = true;
            waker_.Wake();
        }
    }
    std::size_t Room() const override { return SIZE_MAX; }
    void InputEnded() override {}
    // Any thread.
    bool Failed() const { return failed_; }

  private:
    int fd_;
    bool pty_;
    Waker& waker_;
    std::atomic<bool> failed_{false};
};

// Says where the line is served, for the program that connects to it.
bool Announce(const std::string& where) {
    return std::printf("%s\n", where.c_str()) > 0 && std::fflush(stdout) == 0;
}

int ServePty(const SimulateOptions& o, Waker& waker, StopRequests& stops) {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    cfsetispeed(&raw, B9600);
    cfsetospeed(&raw, B9600);
    if (::openpty(&master, &slave, name, &raw, nullptr) != 0) {
        return Fail(std::string("cannot make a pty: ") + std::strerror(errno));
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    // Only a peer holds the slave open: the pty then tells whether one is there.
    ::close(slave);
    if (!Announce(name)) {
        ::close(master);
        return Fail("cannot write the pty's name");
    }
    LineSink sink(master, true, waker);
    sim::SimulatorByteSource source(o.sim);
    source.Open(sink);
    while (stops.Signal() == 0) {
        pollfd p{waker.Fd(), POLLIN, 0};
        ::poll(&p, 1, -1);
        waker.Drain();
    }
    source.Close();
    ::close(master);
    return 0;
}

int ServeTcp(const SimulateOptions& o, Waker& waker, StopRequests& stops) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        return Fail(std::string("cannot make a socket: ") + std::strerror(errno));
    }
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(o.tcpPort);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const std::string why = std::strerror(errno);
        ::close(listener);
        return Fail("cannot listen on 127.0.0.1:" + std::to_string(o.tcpPort) + ": " + why);
    }
    if (!Announce("tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port)))) {
        ::close(listener);
        return Fail("cannot write the port's address");
    }
    sim::SimulatorByteSource source(o.sim);
    int client = -1;
    std::unique_ptr<LineSink> sink;
    auto dropClient = [&] {
        source.Close();
        sink.reset();
        ::close(client);
        client = -1;
    };
    while (stops.Signal() == 0) {
        pollfd p[3] = {{waker.Fd(), POLLIN, 0}, {listener, POLLIN, 0}, {client, POLLIN, 0}};
        ::poll(p, client >= 0 ? 3 : 2, -1);
        waker.Drain();
        // The client's end first: one that hangs up and connects again at once
        // is seen gone in the same poll as its new connection, which is then
        // served instead of being turned away as a second client.
        if (client >= 0) {
            bool gone = sink->Failed() || (p[2].revents & (POLLHUP | POLLERR));
            if (!gone && (p[2].revents & POLLIN)) {
                // What the client sends is not listened to; read to its end.
                char in[256];
                ssize_t n = 0;
                while ((n = ::recv(client, in, sizeof in, MSG_DONTWAIT)) > 0) {
                }
                gone =
                    n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
            }
            if (gone) {
                dropClient();
            }
        }
        if (p[1].revents & POLLIN) {
            const int incoming = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (incoming >= 0 && client >= 0) {
                ::close(incoming); // one client at a time
            } else if (incoming >= 0) {
                client = incoming;
                sink = std::make_unique<LineSink>(client, false, waker);
                source.Open(*sink);
            }
        }
    }
    if (client >= 0) {
        dropClient();
    }
    ::close(listener);
    return 0;
}

} // namespace

int RunSimulate(const Args& args) {
    if (WantsHelp(args)) {
        return PrintOut("simulate", kHelp) ? 0 : kStatusFailed;
    }
    SimulateOptions o;
    std::string message;
    if (ParseSimulateOptions(args, o, message) != 0) {
        return UsageError("simulate", message);
    }
    if (o.haveOut) {
        return WriteCapture(o);
    }
    Waker waker;
    if (!waker.Made()) {
        return Fail(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    StopRequests stops([&waker] { waker.Wake(); }, std::chrono::milliseconds(0));
    return o.pty ? ServePty(o, waker, stops) : ServeTcp(o, waker, stops);
}
