// The serial-device backend's register mapping, on the slave side of a pseudo-terminal.
#include "sim/micro_controller_peer.h"
#include "tests/tools/tool_test_support.h"
#include "tools/uart_access/serial_device_uart.h"

#include <chrono>
#include <gtest/gtest.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The port is opened at base 0x3F0, and its registers begin at offset 8: data at 0x3F8, line
// status at 0x3FD.
constexpr std::uint16_t kData = 0x3F8;
constexpr std::uint16_t kLineStatus = 0x3FD;

// A pty has no output queue of its own: this one says how many bytes wait for the line.
class QueuedPort : public uart::SerialDeviceUart {
  public:
    using SerialDeviceUart::SerialDeviceUart;
    int queued = 0;

  protected:
    int QueuedForTheLine() override { return queued; }
};

class SerialDeviceUartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        termios tio{};
        ASSERT_EQ(::tcgetattr(line.slave, &tio), 0);
        // Terminal settings belong to the device and not to a descriptor, so the port finds this
        // flag when it opens the same slave by name.
        tio.c_cflag |= HUPCL; // as a serial driver starts out
        ASSERT_EQ(::tcsetattr(line.slave, TCSANOW, &tio), 0);
        std::string error;
        ASSERT_TRUE(port.Open(0x3F0, error)) << error;
    }

    // Sets the line as load's init_uart does.
    void InitAsLoad() {
        // The order matters. Bit 7 of 0x9A turns 0x3F8 and 0x3F9 into the divisor latch, which
        // gets 0x000F: 115200 / 15 = 7680 baud. Writing 0x03 clears that bit and sets eight data
        // bits, no parity and one stop bit, so the second write to 0x3F9 reaches the interrupt
        // enable register.
        for (auto [reg, value] : {std::pair{0x3FA, 0x00},
                                  {0x3FB, 0x9A},
                                  {0x3F8, 0x0F},
                                  {0x3F9, 0x00},
                                  {0x3FB, 0x03},
                                  {0x3F9, 0x00},
                                  {0x3FC, 0x02}}) {
            port.outp(static_cast<std::uint16_t>(reg), static_cast<std::uint8_t>(value));
        }
    }

    // A byte written to the master may take a moment to show on the slave side, so this polls for
    // about a second (200 times 5 ms) before giving up.
    bool DataReadySoon() {
        for (int i = 0; i < 200; ++i) {
            if (port.inp(kLineStatus) & 0x01) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // Must stay ahead of `port`, whose initializer reads the slave's name: members are built in
    // the order of declaration.
    tooltest::PtyPair line;
    QueuedPort port{line.slaveName};
};

TEST_F(SerialDeviceUartTest, LineSettingsComeFromTheRegisterWrites) {
    EXPECT_FALSE(port.HasModemLines());
    EXPECT_EQ(port.Name(), line.slaveName);
    InitAsLoad();
    EXPECT_EQ(sim::CheckLoadLineSettings(line.slave), "");
    port.outp(0x3FB, 0x80);
    EXPECT_EQ(port.inp(kData), 0x0F); // the divisor latch, not the line
    port.outp(0x3FB, 0x03);
}

TEST_F(SerialDeviceUartTest, DataRegisterAndLineStatusReachTheLine) {
    InitAsLoad();
    // Bit 0 is data ready and bit 5 is transmitter holding register empty: nothing received yet,
    // and free to send.
    EXPECT_EQ(port.inp(kLineStatus) & 0x21, 0x20);
    // Values a terminal in its usual mode would translate or act upon, such as carriage return,
    // line feed, interrupt and XON.
    constexpr std::uint8_t kBytes[] = {0x0D, 0x0A, 0x03, 0x11, 0x00, 0xFF};
    for (std::uint8_t byte : kBytes) {
        SCOPED_TRACE(static_cast<int>(byte));
        ASSERT_EQ(::write(line.master, &byte, 1), 1);
        ASSERT_TRUE(DataReadySoon());
        EXPECT_EQ(port.inp(kData), byte);
        EXPECT_EQ(port.inp(kLineStatus) & 0x01, 0);
        EXPECT_EQ(port.inp(kData), byte); // the buffer keeps its last byte, as the UART's does

        port.outp(kData, byte);
        std::uint8_t sent = 0;
        ASSERT_EQ(::read(line.master, &sent, 1), 1);
        EXPECT_EQ(sent, byte);
    }
}

TEST_F(SerialDeviceUartTest, TransmitterIsFreeOnlyWhenNothingWaitsForTheLine) {
    InitAsLoad();
    // 0x60 joins bits 5 and 6, holding register empty and transmitter empty. Even one queued byte
    // must clear both.
    const std::pair<int, int> cases[] = {{0, 0x60}, {1, 0x00}, {2048, 0x00}};
    for (auto [queued, status] : cases) {
        SCOPED_TRACE(queued);
        port.queued = queued;
        EXPECT_EQ(port.inp(kLineStatus) & 0x60, status);
    }
}

TEST_F(SerialDeviceUartTest, HungUpLineHasNoByteWaitingAndIsLost) {
    InitAsLoad();
    const std::uint8_t byte = 0x41;
    ASSERT_EQ(::write(line.master, &byte, 1), 1);
    ASSERT_TRUE(DataReadySoon());
    EXPECT_EQ(port.inp(kData), byte);
    ::close(line.master); // the far end goes away: the slave now polls readable for ever
    line.master = -1;
    // The loss is noticed by reading the line status, not by the close itself, so it is not
    // reported yet.
    EXPECT_FALSE(port.LineLost());
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(port.inp(kLineStatus) & 0x01, 0);
    }
    EXPECT_TRUE(port.LineLost());
}

TEST(SerialDeviceUart, RefusesWhatIsNotASerialDevice) {
    tooltest::TempDir dir;
    dir.Write("plain", {0x00});
    uart::SerialDeviceUart file((dir.path() / "plain").string());
    std::string error;
    EXPECT_FALSE(file.Open(0x2F0, error));
    // The file itself can be opened; it is the terminal call on it that fails, with ENOTTY, whose
    // system text ends the message.
    EXPECT_EQ(error, (dir.path() / "plain").string() +
                         " is not a serial device: Inappropriate ioctl for device");
}

TEST(SerialDeviceUart, KernelDeviceFollowsThePort) {
    EXPECT_EQ(uart::SerialDeviceUart::KernelDeviceFor(0x3F0), "/dev/ttyS0");
    EXPECT_EQ(uart::SerialDeviceUart::KernelDeviceFor(0x2F0), "/dev/ttyS1");
}

} // namespace
