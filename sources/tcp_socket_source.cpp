#include "sources/tcp_socket_source.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace win {

namespace {

using Clock = std::chrono::steady_clock;

// How an attempt to connect ended, worst news last: the one told is the last
// address's.
enum class Failure { None, Refused, Unreachable, TimedOut, Other };

// Waits for a non-blocking connect on fd to finish until deadline.
// Returns 0 when connected, else the error (ETIMEDOUT when out of time).
int FinishConnect(int fd, Clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return ETIMEDOUT;
        }
        pollfd p{fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0) {
            return errno;
        }
        if (r == 0) {
            continue; // the deadline is checked above
        }
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
            return errno;
        }
        return error;
    }
}

} // namespace

TcpSocketSource::TcpSocketSource(std::string host, std::uint16_t port)
    : host_(std::move(host)), port_(port) {}

TcpSocketSource::~TcpSocketSource() {
    Close();
}

bool TcpSocketSource::Open(CommSink& sink) {
    Close();
    openFailure_.clear();
    const std::string where = host_ + ":" + std::to_string(port_);
    const auto deadline = Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int lookup =
        ::getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &found);
    if (lookup != 0) {
        if (lookup == EAI_NONAME || lookup == EAI_AGAIN || lookup == EAI_FAIL
#ifdef EAI_NODATA
            || lookup == EAI_NODATA
#endif
        ) {
            openFailure_ = "The host '" + host_ + "' is not known.";
        } else {
            openFailure_ = std::string(::gai_strerror(lookup)) + ".";
        }
        return false;
    }

    int fd = -1;
    int error = 0;
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                               a->ai_protocol);
        if (s < 0) {
            error = errno;
            continue;
        }
        error = ::connect(s, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        if (error == EINPROGRESS || error == EINTR) {
            error = FinishConnect(s, deadline);
        }
        if (error == 0) {
            fd = s;
        } else {
            ::close(s);
        }
        if (error == ETIMEDOUT) {
            break; // the time for every address is spent
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) {
        switch (error) {
        case ECONNREFUSED:
            openFailure_ = "The connection was refused: nothing listens on " + where + ".";
            break;
        case ETIMEDOUT:
            openFailure_ = "No answer from " + where + " within " +
                           std::to_string(kConnectTimeoutMs / 1000) + " s.";
            break;
        case ENETUNREACH:
        case EHOSTUNREACH:
            openFailure_ = "The network cannot reach " + where + ".";
            break;
        default:
            openFailure_ = std::string(std::strerror(error)) + ".";
            break;
        }
        return false;
    }
    // Notices a server that vanished without a word, given time.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);

    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) {
        openFailure_ = std::string(std::strerror(errno)) + ".";
        ::close(fd);
        return false;
    }
    fd_ = fd;
    // A line reopened after a loss is not ended.
    ended_ = false;
    reader_ = std::thread([this, &sink] { Read(sink); });
    ::pthread_setname_np(reader_.native_handle(), "comm driver");
    return true;
}

void TcpSocketSource::Close() {
    if (reader_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t w = ::write(stopFd_, &one, sizeof one);
        reader_.join();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (stopFd_ >= 0) {
        ::close(stopFd_);
        stopFd_ = -1;
    }
}

bool TcpSocketSource::WaitReadable(std::chrono::milliseconds wait, bool socketToo) {
    pollfd p[2] = {{stopFd_, POLLIN, 0}, {fd_, POLLIN, 0}};
    const auto deadline = Clock::now() + wait;
    for (;;) {
        int timeout = -1;
        if (wait.count() >= 0) {
            timeout = static_cast<int>(std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                       .count()));
        }
        const int r = ::poll(p, socketToo ? 2 : 1, timeout);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0) {
            // Nothing sensible is left to wait on; take it as a stop so the
            // thread does not spin.
            return false;
        }
        return (p[0].revents & POLLIN) == 0;
    }
}

void TcpSocketSource::Read(CommSink& sink) {
    std::uint8_t buffer[16384];
    for (;;) {
        if (!WaitReadable(std::chrono::milliseconds(-1), true)) {
            return;
        }
        bool lost = false;
        for (;;) {
            // What does not fit the input queue stays in the socket, and TCP
            // holds the server back: nothing is lost to a full queue.
            const std::size_t want = std::min(sink.Room(), sizeof buffer);
            if (want == 0) {
                break;
            }
            const ssize_t n = ::recv(fd_, buffer, want, 0);
            if (n > 0) {
                sink.Deliver(buffer, static_cast<std::size_t>(n));
                if (static_cast<std::size_t>(n) < want) {
                    break; // the socket is empty for now
                }
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            }
            // Closed (0) or reset by the server: what came before is
            // delivered, and the end is told once.
            lost = true;
            break;
        }
        if (lost) {
            ::shutdown(fd_, SHUT_RDWR);
            sink.LineLost();
            ended_ = true;
            return;
        }
        if (!WaitReadable(kGather, false)) {
            return;
        }
    }
}

} // namespace win
