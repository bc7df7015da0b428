// A plain HTTP client for the tests of evtool serve and --metrics: one request on a
// connection of its own to a loopback port.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

struct Reply {
    int status = 0;
    std::string head;
    std::string body;
};

// One request on a connection of its own; reads until the server closes it,
// or for a stream until `until` holds of what came (10 s at most).
inline Reply Get(std::uint16_t port, const std::string& target,
                 const std::string& extraHeaders = "", const std::string& method = "GET",
                 const std::function<bool(const std::string&)>& until = {}) {
    Reply reply;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return reply;
    }
    const std::string request =
        method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
    (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string all;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        char buffer[8192];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        all.append(buffer, static_cast<std::size_t>(n));
        if (until && until(all)) {
            break;
        }
    }
    ::close(fd);
    const std::size_t end = all.find("\r\n\r\n");
    reply.head = all.substr(0, end);
    reply.body = end == std::string::npos ? "" : all.substr(end + 4);
    if (all.rfind("HTTP/1.1 ", 0) == 0) {
        reply.status = std::stoi(all.substr(9, 3));
    }
    return reply;
}
