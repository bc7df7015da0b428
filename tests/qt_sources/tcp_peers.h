// Loopback TCP peers for the tests: a socket on a port the system chose, and
// ser2net serving a pty on such a port, as a serial device server would.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

extern char** environ;

// A loopback socket bound to a port the system chose; listening when asked.
class LoopbackSocket {
  public:
    explicit LoopbackSocket(bool listen) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        if (listen) {
            ::listen(fd_, 1);
        }
    }
    ~LoopbackSocket() { Close(); }
    std::uint16_t Port() const { return port_; }
    int Fd() const { return fd_; }
    void Close() {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// ser2net serving a pty on a loopback port, as a serial device server would.
class Ser2net {
  public:
    Ser2net(const std::string& device, std::uint16_t port) {
        config_ = testing::TempDir() + "ser2net-" + std::to_string(port) + ".yaml";
        std::ofstream(config_) << "connection: &con0\n"
                               << "  accepter: tcp,127.0.0.1," << port << "\n"
                               << "  connector: serialdev," << device << ",9600n81,local\n";
        const char* argv[] = {"ser2net", "-n", "-d", "-c", config_.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "ser2net", &actions, nullptr, const_cast<char**>(argv), environ) !=
            0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Ser2net() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        std::remove(config_.c_str());
    }
    bool Started() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
    std::string config_;
};
