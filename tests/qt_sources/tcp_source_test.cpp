#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "platform/qt/tcp_byte_source.h"
#include "program_side.h"
#include "pty_pair.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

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

// Connects, giving a server that is still starting a few seconds to listen.
int ConnectWhenListening(ProgramSide& program) {
    int cid = win::IE_HARDWARE;
    for (int attempt = 0; attempt < 100 && cid < 0; ++attempt) {
        cid = program.Connect();
        if (cid < 0) {
            std::this_thread::sleep_for(50ms);
        }
    }
    return cid;
}

TEST(TcpByteSource, ThroughSer2netEveryByteArrivesThenTheHangUpIsReportedOnce) {
    Pty pty;
    std::uint16_t port = 0;
    {
        LoopbackSocket probe(false);
        port = probe.Port();
    }
    Ser2net server(pty.Path(), port);
    ASSERT_TRUE(server.Started()) << "ser2net is not installed (scripts/install-deps)";
    auto source =
        std::make_shared<CountingSource>(std::make_shared<win::TcpByteSource>("127.0.0.1", port));
    ProgramSide program(source);
    ASSERT_EQ(ConnectWhenListening(program), 0);
    std::this_thread::sleep_for(300ms); // ser2net opens the pty once a client is in

    const Bytes sent = FrameLikeBytes(4);
    std::thread writer([&] {
        pty.WriteAtLinePace(sent);
        EXPECT_TRUE(source->WaitDelivered(sent.size()));
        pty.CloseMaster(); // ser2net then closes the connection
    });
    const Received got = program.ReadUntil([](const Received& r) { return r.lossNotices > 0; });
    writer.join();
    program.Drain();

    EXPECT_EQ(got.bytes, sent);
    EXPECT_EQ(got.lossNotices, 1);
    EXPECT_EQ(source->lost, 1);
    EXPECT_TRUE(win::CommLineLost(program.Cid()));
    EXPECT_LT(CpuOverWall(300ms), 0.1);
    EXPECT_EQ(win::QueuedMessageCount(), 0);
}

TEST(TcpByteSource, APeerThatResetsTheConnectionEndsTheLineOnce) {
    LoopbackSocket listener(true);
    auto source = std::make_shared<CountingSource>(
        std::make_shared<win::TcpByteSource>("127.0.0.1", listener.Port()));
    ProgramSide program(source);
    const Bytes sent = FrameLikeBytes(5);
    std::thread peer([&] {
        const int fd = accept(listener.Fd(), nullptr, nullptr);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
        EXPECT_TRUE(source->WaitDelivered(sent.size()));
        linger reset{1, 0}; // close with RST
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(fd);
    });
    ASSERT_EQ(program.Connect(), 0);
    const Received got = program.ReadUntil([](const Received& r) { return r.lossNotices > 0; });
    peer.join();
    program.Drain();

    EXPECT_EQ(got.bytes, sent);
    EXPECT_EQ(got.lossNotices, 1);
    EXPECT_EQ(source->lost, 1);
    EXPECT_TRUE(win::CommSourcesExhausted());
    EXPECT_LT(CpuOverWall(300ms), 0.1);
    EXPECT_EQ(win::QueuedMessageCount(), 0);
}

TEST(TcpByteSource, ARefusedConnectionFailsToOpen) {
    std::uint16_t port = 0;
    {
        LoopbackSocket probe(false);
        port = probe.Port(); // nothing listens there now
    }
    ProgramSide program(std::make_shared<win::TcpByteSource>("127.0.0.1", port));
    EXPECT_EQ(program.Connect(), win::IE_HARDWARE);
}

} // namespace
