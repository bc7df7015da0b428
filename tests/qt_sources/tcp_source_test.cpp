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

#include "program_side.h"
#include "pty_pair.h"
#include "qt_sources/tcp_byte_source.h"
#include "tcp_peers.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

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
