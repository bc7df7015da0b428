#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>

#include "program_side.h"
#include "pty_pair.h"
#include "qt_sources/tcp_byte_source.h"
#include "sources/tcp_socket_source.h"
#include "tcp_peers.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Both TCP sources: Qt Network's and the plain sockets' the factory makes on
// Linux keep the same promises.
template <typename Source>
class TcpSource : public testing::Test {};
using TcpSources = testing::Types<win::TcpByteSource, win::TcpSocketSource>;
TYPED_TEST_SUITE(TcpSource, TcpSources);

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

TYPED_TEST(TcpSource, ThroughSer2netEveryByteArrivesThenTheHangUpIsReportedOnce) {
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

TYPED_TEST(TcpSource, APeerThatResetsTheConnectionEndsTheLineOnce) {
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

// Each way a connection is not made says its own why, which evtool prints.
TYPED_TEST(TcpSource, AConnectionNotMadeFailsToOpenSayingWhy) {
    std::uint16_t port = 0;
    {
        LoopbackSocket probe(false);
        port = probe.Port(); // nothing listens there now
    }
    const struct {
        std::string host;
        std::string says;
    } rows[] = {
        {"127.0.0.1",
         "The connection was refused: nothing listens on 127.0.0.1:" + std::to_string(port) + "."},
        {"no-such-host.invalid", "The host 'no-such-host.invalid' is not known."},
    };
    for (const auto& row : rows) {
        auto source = std::make_shared<TypeParam>(row.host, port);
        ProgramSide program(source);
        EXPECT_EQ(program.Connect(), win::IE_HARDWARE) << row.host;
        EXPECT_EQ(source->OpenFailure(), row.says);
    }
}

// A peer that goes on sending small segments at the line's pace, as the
// simulator and a serial device server do, then stops with the connection
// open: the steady line is announced at the trigger only, never taken for
// quiet between segments, and what is left below the trigger when it stops is
// announced once the line is quiet.
TYPED_TEST(TcpSource, ASteadyLineIsNotQuietAndTheLastBytesAreAnnouncedWhenItStops) {
    LoopbackSocket listener(true);
    auto source = std::make_shared<CountingSource>(
        std::make_shared<TypeParam>("127.0.0.1", listener.Port()));
    ProgramSide program(source);
    const Bytes sent = FrameLikeBytes(6); // 1536 bytes: one trigger's worth, then a rest
    std::atomic<bool> stop{false};
    std::thread peer([&] {
        const int fd = accept(listener.Fd(), nullptr, nullptr);
        ASSERT_GE(fd, 0);
        for (std::size_t at = 0; at < sent.size(); at += 20) {
            const std::size_t n = std::min<std::size_t>(20, sent.size() - at);
            ASSERT_EQ(write(fd, sent.data() + at, n), static_cast<ssize_t>(n));
            std::this_thread::sleep_for(20ms);
        }
        while (!stop) {
            std::this_thread::sleep_for(10ms);
        }
        close(fd);
    });
    ASSERT_EQ(program.Connect(), 0);
    const Received got =
        program.ReadUntil([&](const Received& r) { return r.bytes.size() >= sent.size(); });
    stop = true;
    peer.join();

    EXPECT_EQ(got.bytes, sent);
    EXPECT_EQ(got.errors, 0);
    // Before the trigger the reader may be woken for the first byte
    // (EV_RXCHAR) and its first paint. Then: at the trigger, and for the rest
    // once quiet; once more only on a machine so loaded that the peer itself
    // stalled for a quarter second.
    std::string wakes;
    for (const std::size_t n : got.drains) {
        wakes += " " + std::to_string(n);
    }
    const auto trigger = std::find_if(got.drains.begin(), got.drains.end(),
                                      [](std::size_t n) { return n >= 769; });
    ASSERT_TRUE(trigger != got.drains.end()) << "bytes taken at each wake:" << wakes;
    EXPECT_LT(got.drains.back(), 769u) << "bytes taken at each wake:" << wakes;
    const auto belowTrigger =
        std::count_if(trigger, got.drains.end() - 1, [](std::size_t n) { return n < 769; });
    EXPECT_LE(belowTrigger, 1) << "bytes taken at each wake:" << wakes;
}

// A peer that sends far more than the input queue holds while the program
// takes its time: the plain socket source reads no more than there is room
// for and TCP holds the rest, so every byte arrives in order and no overrun is
// flagged.
TEST(TcpSocketSource, MoreThanTheQueueHoldsArrivesWholeWithoutOverrun) {
    LoopbackSocket listener(true);
    auto source = std::make_shared<CountingSource>(
        std::make_shared<win::TcpSocketSource>("127.0.0.1", listener.Port()));
    ProgramSide program(source);
    const Bytes sent = FrameLikeBytes(400); // 100 KiB against a queue of 8 KiB
    std::thread peer([&] {
        const int fd = accept(listener.Fd(), nullptr, nullptr);
        ASSERT_GE(fd, 0);
        std::size_t at = 0;
        while (at < sent.size()) {
            const ssize_t n = write(fd, sent.data() + at, sent.size() - at);
            ASSERT_GT(n, 0);
            at += static_cast<std::size_t>(n);
        }
        close(fd);
    });
    ASSERT_EQ(program.Connect(), 0);
    std::this_thread::sleep_for(300ms); // the queue fills while nobody reads
    const Received got = program.ReadUntil([](const Received& r) { return r.lossNotices > 0; });
    peer.join();
    program.Drain();

    EXPECT_EQ(got.bytes.size(), sent.size());
    EXPECT_TRUE(got.bytes == sent);
    EXPECT_EQ(got.errors & win::CE_RXOVER, 0);
    EXPECT_EQ(win::CommOverruns(program.Cid()), 0u);
    EXPECT_EQ(got.lossNotices, 1);
}

// Closed by the program while the peer still sends: Close returns with the
// reader stopped, and opening again makes a fresh line that is not ended.
TEST(TcpSocketSource, ClosedWhileSendingStopsAtOnceAndOpensAgain) {
    LoopbackSocket listener(true);
    auto tcp = std::make_shared<win::TcpSocketSource>("127.0.0.1", listener.Port());
    auto source = std::make_shared<CountingSource>(tcp);
    std::atomic<bool> stop{false};
    std::thread peer([&] {
        for (int connection = 0; connection < 2; ++connection) {
            const int fd = accept(listener.Fd(), nullptr, nullptr);
            ASSERT_GE(fd, 0);
            const Bytes frame = FrameLikeBytes(1);
            while (!stop && send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) > 0) {
                std::this_thread::sleep_for(5ms);
            }
            close(fd);
        }
    });
    {
        ProgramSide program(source);
        ASSERT_EQ(program.Connect(), 0);
        EXPECT_TRUE(source->WaitDelivered(1000));
        win::CloseComm(program.Cid());
        EXPECT_FALSE(tcp->Exhausted());
        ASSERT_EQ(program.Connect(), 0);
        EXPECT_TRUE(source->WaitDelivered(3000));
        EXPECT_FALSE(tcp->Exhausted());
    }
    stop = true;
    peer.join();
    EXPECT_EQ(source->lost, 0);
}

} // namespace
