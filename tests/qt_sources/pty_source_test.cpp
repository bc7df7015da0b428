/*
 * Runs the serial device source against a pseudo-terminal: the test plays the controller on the
 * master side while the source opens the slave by its path. ProgramSide maps the source to COM1,
 * connects and reads as the program would, so bytes, line settings and hang-ups are checked
 * through the comm driver. The test keeps its own descriptor on the slave to see which settings
 * the source applied.
 */
#include <termios.h>

#include <gtest/gtest.h>

#include <thread>

#include "program_side.h"
#include "pty_pair.h"
#include "qt_sources/serial_device_source.h"

namespace {

using namespace std::chrono_literals;

// Settings belong to the terminal, not to one descriptor, so what the source set through its own
// shows up here.
speed_t SlaveSpeed(int slave) {
    termios t{};
    tcgetattr(slave, &t);
    return cfgetispeed(&t);
}

TEST(SerialDeviceSource, ReceivesEveryByteAtLinePaceThenReportsTheHangUpOnce) {
    Pty pty;
    ASSERT_FALSE(pty.Path().empty());
    auto source =
        std::make_shared<CountingSource>(std::make_shared<win::SerialDeviceSource>(pty.Path()));
    ProgramSide program(source);
    ASSERT_EQ(program.Connect(), 0);
    EXPECT_EQ(SlaveSpeed(pty.Slave()), B9600);

    const Bytes sent = FrameLikeBytes(6);
    // Writing needs its own thread because this one has to read meanwhile. Six frames of 256 bytes
    // are 1536 bytes, about 1.6 s at 960 bytes/s and well within ReadUntil's 15 s.
    std::thread writer([&] {
        pty.WriteAtLinePace(sent);
        // The controller is switched off once its last frame is through.
        EXPECT_TRUE(source->WaitDelivered(sent.size()));
        pty.CloseMaster();
    });
    const Received got = program.ReadUntil([](const Received& r) { return r.lossNotices > 0; });
    writer.join();
    // got was copied before this, so every byte must already have been read when the loss was
    // announced.
    program.Drain();

    EXPECT_EQ(got.bytes, sent);
    EXPECT_EQ(got.errors, 0);
    EXPECT_EQ(got.lossNotices, 1);
    EXPECT_EQ(source->lost, 1);
    EXPECT_EQ(source->ended, 0);
    EXPECT_TRUE(win::CommLineLost(program.Cid()));
    EXPECT_TRUE(win::CommSourcesExhausted());

    // A hung-up pty must not flood the program or keep a thread busy.
    EXPECT_LT(CpuOverWall(500ms), 0.1);
    EXPECT_EQ(win::QueuedMessageCount(), 0);
    EXPECT_EQ(source->lost, 1);
    EXPECT_EQ(win::CloseComm(program.Cid()), 0);
}

TEST(SerialDeviceSource, IdleLineCostsNoCpu) {
    Pty pty;
    ProgramSide program(std::make_shared<win::SerialDeviceSource>(pty.Path()));
    ASSERT_EQ(program.Connect(), 0);
    EXPECT_LT(CpuOverWall(500ms), 0.1);
    EXPECT_FALSE(win::CommLineLost(program.Cid()));
}

TEST(SerialDeviceSource, AppliesTheDcbAndRefusesWhatItCannotDo) {
    Pty pty;
    ProgramSide program(std::make_shared<win::SerialDeviceSource>(pty.Path()));
    win::DCB dcb;
    dcb.BaudRate = 4800; // a rate in bits per second
    ASSERT_EQ(program.Connect(&dcb), 0);
    EXPECT_EQ(SlaveSpeed(pty.Slave()), B4800);
    termios t{};
    tcgetattr(pty.Slave(), &t);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);

    struct Row {
        const char* name;
        win::WORD baud;
        win::BYTE byteSize, parity, stopBits;
    };
    // Each row spoils one setting and keeps the others acceptable, so a refusal can only be due to
    // that one.
    constexpr Row refused[] = {
        {"another CBR_ index", 0xFF18, 8, win::NOPARITY, win::ONESTOPBIT},
        {"no rate", 0, 8, win::NOPARITY, win::ONESTOPBIT},
        {"nine data bits", win::CBR_9600, 9, win::NOPARITY, win::ONESTOPBIT},
        {"parity", win::CBR_9600, 8, 2, win::ONESTOPBIT},
        {"two stop bits", win::CBR_9600, 8, win::NOPARITY, 2},
    };
    for (const Row& row : refused) {
        win::GetCommState(program.Cid(), &dcb);
        dcb.BaudRate = row.baud;
        dcb.ByteSize = row.byteSize;
        dcb.Parity = row.parity;
        dcb.StopBits = row.stopBits;
        EXPECT_LT(win::SetCommState(&dcb), 0) << row.name;
    }
    // Read back afresh, since dcb still holds the last refused row.
    win::GetCommState(program.Cid(), &dcb);
    EXPECT_EQ(dcb.BaudRate, 4800) << "a refused DCB leaves the port as it was";
    EXPECT_EQ(SlaveSpeed(pty.Slave()), B4800);
}

TEST(SerialDeviceSource, AMissingDeviceFailsToOpenAndReopeningAPtyWorks) {
    {
        // The inner scope ends this ProgramSide before the next is made: its destructor resets the
        // shared comm state and host, which would pull them from under a second one.
        ProgramSide program(std::make_shared<win::SerialDeviceSource>("/dev/pts/no-such-pty"));
        EXPECT_EQ(program.Connect(), win::IE_HARDWARE);
    }
    Pty pty;
    ProgramSide program(std::make_shared<win::SerialDeviceSource>(pty.Path()));
    ASSERT_EQ(program.Connect(), 0);
    EXPECT_EQ(win::CloseComm(program.Cid()), 0);
    ASSERT_EQ(program.Connect(), 0) << "Disconnect then Connect opens the device again";
}

} // namespace
