/*
 * Serves HTTP from a single poll loop over a wake pipe, the listening socket and the clients.
 * Listen binds, then Start stores the callbacks and launches Serve, which accepts connections,
 * gathers request heads and has Answer queue each response in the client's out buffer, drained as
 * the socket takes it. The client list belongs to the server thread until Stop has joined it;
 * Notify and Stop reach that thread through two atomic flags and a byte in the pipe.
 */
#include "cli/http_server.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How much of a file body is read at a time.
constexpr std::size_t kFileChunk = 64 * 1024;

// A comment line now and then lets a stream notice a client gone away.
constexpr auto kKeepAlive = std::chrono::seconds(15);

int FromHex(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string Decode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && FromHex(text[i + 1]) >= 0 &&
                   FromHex(text[i + 2]) >= 0) {
            // "%41" becomes the one byte 4 * 16 + 1 = 65, 'A'. A '%' without two hex digits after
            // it is kept as it stands, so "100%" comes through unchanged.
            out += static_cast<char>(FromHex(text[i + 1]) * 16 + FromHex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Parses the head of a request; false when it is not one.
bool ParseHead(const std::string& head, HttpRequest& request) {
    const std::size_t lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    const std::size_t sp1 = line.find(' ');
    const std::size_t sp2 = line.rfind(' ');
    // The first and last space bound the target: "GET /a HTTP/1.1" has them at 3 and 6. With a
    // single space both are the same and the line is refused.
    if (sp1 == std::string::npos || sp2 == sp1 || line.compare(sp2 + 1, 5, "HTTP/") != 0) {
        return false;
    }
    request.method = line.substr(0, sp1);
    const std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::size_t q = target.find('?');
    request.path = Decode(target.substr(0, q));
    request.query = q == std::string::npos ? "" : target.substr(q + 1);
    std::size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (at < head.size()) {
        std::size_t end = head.find("\r\n", at);
        if (end == std::string::npos) {
            end = head.size();
        }
        const std::string field = head.substr(at, end - at);
        const std::size_t colon = field.find(':');
        if (colon != std::string::npos) {
            std::string name = field.substr(0, colon);
            for (char& c : name) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            std::size_t v = colon + 1;
            while (v < field.size() && field[v] == ' ') {
                ++v;
            }
            // A header sent twice keeps its last value.
            request.headers[name] = field.substr(v);
        }
        at = end + 2;
    }
    return true;
}

// The length comes in separately because a file body is not in r.body. A stream has no known
// length, so it goes without Content-Length.
std::string Head(const HttpResponse& r, bool stream, std::uint64_t length) {
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + HttpReason(r.status) +
                       "\r\nContent-Type: " + (stream ? "text/event-stream" : r.type) +
                       "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
    for (const auto& [name, value] : r.headers) {
        head += name + ": " + value + "\r\n";
    }
    if (stream) {
        head += "Connection: keep-alive\r\n\r\n";
    } else {
        head += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
    }
    return head;
}

} // namespace

// The first parameter of that name wins. The query is split at '&' and '=' before decoding, so an
// encoded "%26" stays inside its value: "a=x%26y&b=2" gives "x&y" for a.
std::string HttpRequest::Param(const std::string& name) const {
    std::size_t at = 0;
    while (at <= query.size()) {
        std::size_t end = query.find('&', at);
        if (end == std::string::npos) {
            end = query.size();
        }
        const std::string pair = query.substr(at, end - at);
        const std::size_t eq = pair.find('=');
        if (Decode(pair.substr(0, eq)) == name) {
            return eq == std::string::npos ? "" : Decode(pair.substr(eq + 1));
        }
        at = end + 1;
    }
    return {};
}

HttpResponse MakeResponse(int status, std::string body, std::string type) {
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    r.type = std::move(type);
    return r;
}

const char* HttpReason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

// Destroying a std::thread that is still joinable ends the program, so Stop has to join it first.
HttpServer::~HttpServer() {
    Stop();
}

bool HttpServer::Listen(const std::string& host, std::uint16_t port, std::string& error) {
    sockaddr_storage address{};
    socklen_t length = 0;
    int family = AF_INET;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        family = AF_INET6;
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
    } else {
        error = "'" + host + "' is not a numeric address";
        return false;
    }
    listener_ = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int yes = 1;
    if (listener_ < 0 || ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0) {
        // Read before close, which may change errno.
        error = std::strerror(errno);
        if (listener_ >= 0) {
            ::close(listener_);
            listener_ = -1;
        }
        return false;
    }
    // With port 0 the system picks the port, so the number to report is asked back from the
    // socket.
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    return true;
}

void HttpServer::Start(Handler handler, StreamEvent streamEvent) {
    handler_ = std::move(handler);
    streamEvent_ = std::move(streamEvent);
    // Both ends are non-blocking: Serve reads the pipe until nothing is left, and a full pipe must
    // not hold up Notify. The thread starts last, once the callbacks and the pipe are in place.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) == 0) {
        thread_ = std::thread([this] { Serve(); });
    }
}

void HttpServer::Stop() {
    if (thread_.joinable()) {
        // The flag goes up before the byte is written, so the woken loop sees it. The join comes
        // before the closes below because the server thread uses those descriptors and clients_.
        stop_ = true;
        const char c = 's';
        (void)!::write(wake_[1], &c, 1);
        thread_.join();
    }
    for (Client& c : clients_) {
        if (c.file >= 0) {
            ::close(c.file);
        }
        ::close(c.fd);
    }
    clients_.clear();
    for (int& fd : wake_) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (listener_ >= 0) {
        ::close(listener_);
        listener_ = -1;
    }
}

void HttpServer::Notify() {
    // Set before the wake byte, so the woken loop finds it. Several calls before one pass merge
    // into a single event per stream.
    news_ = true;
    if (wake_[1] >= 0) {
        const char c = 'n';
        (void)!::write(wake_[1], &c, 1);
    }
}

void HttpServer::Accept() {
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        // Past the limit a connection is closed without a response.
        if (clients_.size() >= kMaxClients) {
            ::close(fd);
            continue;
        }
        Client client;
        client.fd = fd;
        client.since = std::chrono::steady_clock::now();
        clients_.push_back(std::move(client));
    }
}

void HttpServer::Answer(Client& client) {
    const std::size_t end = client.in.find("\r\n\r\n");
    HttpRequest request;
    HttpResponse response;
    if (!ParseHead(client.in.substr(0, end), request)) {
        response = MakeResponse(400, "not an HTTP request\n");
    } else if (request.method != "GET" && request.method != "HEAD") {
        response = MakeResponse(405, "only GET\n");
        response.headers.push_back({"Allow", "GET, HEAD"});
    } else {
        response = handler_(request);
    }
    client.in.clear();
    // A HEAD request or a status other than 200 turns a stream response into an ordinary one that
    // closes when sent.
    const bool stream = response.stream && response.status == 200 && request.method == "GET";
    std::uint64_t length = response.body.size();
    if (!response.file.empty()) {
        // The file is opened before the head is built, while a failure can still become a 503 and
        // the size can still go into Content-Length.
        struct stat st {};
        client.file = ::open(response.file.c_str(), O_RDONLY | O_CLOEXEC);
        if (client.file < 0 || ::fstat(client.file, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (client.file >= 0) {
                ::close(client.file);
                client.file = -1;
            }
            response = MakeResponse(503, "the file cannot be read now\n");
            length = response.body.size();
        } else {
            length = static_cast<std::uint64_t>(st.st_size);
        }
    }
    client.out += Head(response, stream, length);
    // HEAD gets the length of the file but none of its bytes.
    if (request.method == "HEAD" && client.file >= 0) {
        ::close(client.file);
        client.file = -1;
    }
    if (request.method != "HEAD" && client.file < 0) {
        client.out += response.body;
    }
    client.stream = stream;
    client.key = response.streamKey;
    client.closeWhenSent = !stream;
}

// Server thread.
void HttpServer::Serve() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastKeepAlive = Clock::now();
    while (!stop_) {
        // Entries 0 and 1 are the pipe and the listener, so client i sits at i + 2.
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const Client& c : clients_) {
            short events = c.stream ? 0 : POLLIN;
            // POLLOUT is asked for only while something is left to send; an idle socket is
            // normally writable and would keep poll from sleeping.
            if (!c.out.empty() || c.file >= 0) {
                events |= POLLOUT;
            }
            fds.push_back({c.fd, static_cast<short>(events | POLLRDHUP), 0});
        }
        ::poll(fds.data(), fds.size(), 1000);
        if (fds[0].revents != 0) {
            char drain[64];
            while (::read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
        if (fds[1].revents != 0) {
            Accept();
        }
        // Taken after the pipe is drained. The other way round, a Notify in between would lose its
        // wake byte and its event would wait for poll's timeout.
        const bool news = news_.exchange(false);
        // poll waits at most a second, so this and the request time limit are checked even without
        // traffic.
        const bool keepAlive = Clock::now() - lastKeepAlive > kKeepAlive;
        if (keepAlive) {
            lastKeepAlive = Clock::now();
        }
        for (std::size_t i = 0; i < clients_.size(); ++i) {
            Client& c = clients_[i];
            // Accept may have added clients since fds was built; they have no entry yet and count
            // as having no events.
            const short revents =
                i + 2 < fds.size() && fds[i + 2].fd == c.fd ? fds[i + 2].revents : 0;
            // A hangup ends a stream here, but a client that shuts its sending side after its
            // request can still get a plain response.
            bool drop = (revents & (POLLERR | POLLHUP | POLLRDHUP)) != 0 && c.stream;
            const bool answered = c.stream || c.closeWhenSent;
            // Counted from the accept and not renewed by data, so a head sent byte by byte gains
            // no time.
            if (!answered && Clock::now() - c.since > std::chrono::seconds(kRequestSeconds)) {
                drop = true; // a request that never comes holds a place no more
            }
            if (!answered && (revents & POLLIN) != 0) {
                char buffer[4096];
                const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    drop = true;
                } else {
                    c.in.append(buffer, static_cast<std::size_t>(n));
                    // The end of the head is looked for before the size is checked, so a last read
                    // can still complete a request with 16384 + 4096 = 20480 bytes in the buffer.
                    if (c.in.find("\r\n\r\n") != std::string::npos) {
                        Answer(c);
                    } else if (c.in.size() > kMaxRequest) {
                        c.in.clear();
                        const HttpResponse tooLarge = MakeResponse(413, "request too large\n");
                        c.out += Head(tooLarge, false, tooLarge.body.size()) + tooLarge.body;
                        c.closeWhenSent = true;
                    }
                }
            }
            if (c.stream && news) {
                c.out += streamEvent_(c.key);
            }
            if (c.stream && keepAlive) {
                c.out += ": keep-alive\n\n";
            }
            if (c.stream && c.out.size() > kMaxPending) {
                drop = true;
            }
            // Refilled when less than 64 KiB is queued, so a read leaves at most 65535 + 65536 =
            // 131071 bytes in out, however long the file is.
            if (c.file >= 0 && c.out.size() < kFileChunk) {
                char chunk[kFileChunk];
                const ssize_t n = ::read(c.file, chunk, sizeof chunk);
                if (n > 0) {
                    c.out.append(chunk, static_cast<std::size_t>(n));
                } else {
                    // The end, or a read that failed: the length says it is short.
                    ::close(c.file);
                    c.file = -1;
                    drop = drop || n < 0;
                }
            }
            if (!drop && !c.out.empty()) {
                // Tried without waiting for POLLOUT, since a full socket answers EAGAIN and the
                // bytes stay queued. MSG_NOSIGNAL makes a peer that has gone an error here instead
                // of a SIGPIPE.
                const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
                if (n > 0) {
                    c.out.erase(0, static_cast<std::size_t>(n));
                } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    drop = true;
                }
            }
            // An empty out is not the end while a file is open, as the next chunk is still to be
            // read.
            if (drop || (c.closeWhenSent && c.out.empty() && c.file < 0)) {
                if (c.file >= 0) {
                    ::close(c.file);
                }
                ::close(c.fd);
                // Both vectors lose the same client, which keeps the i + 2 pairing. For i = 0 the
                // unsigned --i wraps round and the loop's ++i brings it back to 0.
                clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(i));
                fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i + 2));
                --i;
            }
        }
    }
}
