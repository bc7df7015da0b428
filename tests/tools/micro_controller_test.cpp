// The simulated micro-controller and its UART: the stand-in must keep to the wire protocol and
// catch a PC that does not, or the tests of load prove nothing.
#include "sim/micro_controller.h"
#include "sim/micro_controller_uart.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(MicroControllerSetup, ParsesTheFaultList) {
    struct Case {
        const char* text;
        bool ok;
        sim::MicroControllerSetup expected;
    };
    // Items are separated by commas, and one trailing comma is allowed. Positions count from 1 up
    // to the size of the phase, 256 for the echo and 2048 for the read-back, so 0, 257 and 2049
    // are refused. A number must be there and be the whole rest of the item, which rules out
    // "slow:" and "slow:5ms", while "silent" takes none.
    const Case cases[] = {
        {"", true, {}},
        {"echo-mismatch:1", true, {.echoMismatchAt = 1}},
        {"readback-mismatch:2048,slow:5", true, {.readbackMismatchAt = 2048, .slowMs = 5}},
        {"silent", true, {.silent = true}},
        {"paced,echo-mismatch:256", true, {.echoMismatchAt = 256, .paced = true}},
        {"echo-mismatch:0", false, {}},
        {"echo-mismatch:257", false, {}},
        {"readback-mismatch:2049", false, {}},
        {"slow:", false, {}},
        {"slow:5ms", false, {}},
        {"silent:1", false, {}},
        {"noisy", false, {}},
        {"silent,", true, {.silent = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new setup for each case, so that nothing parsed earlier can show up in the fields
        // compared below.
        sim::MicroControllerSetup setup;
        std::string error;
        // A wrong result ends the test here, since the checks that follow depend on which way the
        // parse went.
        ASSERT_EQ(sim::ParseMicroControllerSetup(c.text, setup, error), c.ok);
        if (c.ok) {
            EXPECT_EQ(setup.echoMismatchAt, c.expected.echoMismatchAt);
            EXPECT_EQ(setup.readbackMismatchAt, c.expected.readbackMismatchAt);
            EXPECT_EQ(setup.silent, c.expected.silent);
            EXPECT_EQ(setup.slowMs, c.expected.slowMs);
            EXPECT_EQ(setup.paced, c.expected.paced);
        } else {
            EXPECT_NE(error.find("unknown simulation"), std::string::npos);
        }
    }
}

TEST(MicroController, KeepsToTheWireProtocol) {
    sim::MicroController target;
    EXPECT_EQ(target.Receive(0xFF), std::nullopt); // bootstrap start
    // The loop ends with 0xFF, which is echoed like any other byte in this phase. It goes
    // unanswered only as the start byte and in the EEPROM phase.
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(target.Receive(static_cast<std::uint8_t>(i)), static_cast<std::uint8_t>(i));
    }
    EXPECT_EQ(target.phase(), sim::MicroController::Phase::Eeprom);
    EXPECT_EQ(target.Receive(0x5A), 0x5A);
    // 0xFF gets no answer but still uses up a cell: the 0x00 sent next lands in cell 2, and cell 1
    // keeps 0xFF.
    EXPECT_EQ(target.Receive(0xFF), std::nullopt);
    EXPECT_EQ(target.Receive(0x00), 0x00);
    EXPECT_EQ(target.eeprom()[0], 0x5A);
    EXPECT_EQ(target.eeprom()[1], 0xFF);
    EXPECT_EQ(target.eeprom()[2], 0x00);
    EXPECT_EQ(target.eepromIn(), 3);
    EXPECT_EQ(target.eepromAnswered(), 2);
    EXPECT_TRUE(target.protocolErrors().empty());
}

TEST(MicroController, FlagsWhatTheProtocolDoesNotAllow) {
    sim::MicroController target;
    // The wrong start byte is recorded but still taken as the start, so the next 256 + 2048 bytes
    // fill both phases exactly.
    target.Receive(0x00);
    for (int i = 0; i < 256 + 2048; ++i) {
        target.Receive(0x11);
    }
    // This is byte 2049 of the EEPROM phase. It is not answered, and it adds the second error.
    EXPECT_EQ(target.Receive(0x22), std::nullopt);
    EXPECT_EQ(target.protocolErrors(),
              (std::vector<std::string>{"bootstrap did not start with 0xFF",
                                        "more than 2048 bytes sent to the EEPROM"}));
}

// A PC that sets the line as load does.
sim::MicroControllerUart ReadyUart(const sim::MicroControllerSetup& setup = {}) {
    sim::MicroControllerUart uart(setup);
    uart.Attach(0x3F0);
    // These are load's own settings up to RTS, without the final switch to DTR. Data sent on a
    // line set otherwise would add protocol errors to tests that expect none.
    const std::pair<std::uint16_t, std::uint8_t> init[] = {
        {0x3FA, 0x00}, {0x3FB, 0x9A}, {0x3F8, 0x0F}, {0x3F9, 0x00},
        {0x3FB, 0x03}, {0x3F9, 0x00}, {0x3FC, 0x02}};
    for (auto [port, value] : init) {
        uart.outp(port, value);
    }
    return uart;
}

TEST(MicroControllerUart, AnswerAppearsInTheReceiveBuffer) {
    sim::MicroControllerUart uart = ReadyUart();
    EXPECT_EQ(uart.inp(0x3FD) & 0x01, 0);
    uart.outp(0x3F8, 0xFF);
    // The start byte has no echo, so the data ready bit, 0x01, stays clear.
    EXPECT_EQ(uart.inp(0x3FD) & 0x01, 0);
    uart.outp(0x3F8, 0x42);
    // 0x61 is data ready (0x01), holding register empty (0x20) and transmitter empty (0x40).
    // Without pacing, the echo is there as soon as the byte is written.
    EXPECT_EQ(uart.inp(0x3FD) & 0x61, 0x61);
    EXPECT_EQ(uart.inp(0x3F8), 0x42);
    // Reading 0x3F8 took the answer and cleared data ready with it.
    EXPECT_EQ(uart.inp(0x3FD) & 0x01, 0);
    EXPECT_EQ(uart.answersRead(), 1);
    EXPECT_TRUE(uart.protocolErrors().empty());
}

TEST(MicroControllerUart, CatchesAPcThatBreaksTheProtocol) {
    struct Case {
        const char* name;
        void (*act)(sim::MicroControllerUart&);
        std::string error;
    };
    const Case cases[] = {
        {"answer not read",
         [](sim::MicroControllerUart& u) {
             u.outp(0x3F8, 0xFF);
             u.outp(0x3F8, 0x01);
             u.outp(0x3F8, 0x02);
             // This reads the line status, not the receive buffer, so it does not take an answer.
             u.inp(0x3FD);
         },
         "an answer was overwritten before the PC read it"},
        {"wrong divisor",
         [](sim::MicroControllerUart& u) {
             // With bit 0x80 set, the next write changes the divisor's low byte from 15 to 12,
             // which is 115200 / 12 = 9600 bit/s. The high byte is still 0 from ReadyUart.
             u.outp(0x3FB, 0x80);
             u.outp(0x3F8, 0x0C);
             u.outp(0x3FB, 0x03);
             u.outp(0x3F8, 0xFF);
         },
         "data sent at divisor 12, line control 0x03 instead of 7680 bit/s 8N1"},
        {"seven data bits",
         [](sim::MicroControllerUart& u) {
             // 0x02 selects seven data bits and leaves the divisor at 15, so the line control
             // value alone is wrong.
             u.outp(0x3FB, 0x02);
             u.outp(0x3F8, 0xFF);
         },
         "data sent at divisor 15, line control 0x02 instead of 7680 bit/s 8N1"},
        {"DTR instead of RTS",
         [](sim::MicroControllerUart& u) {
             u.outp(0x3FC, 0x01);
             u.outp(0x3F8, 0xFF);
         },
         "data sent with modem control 0x01 instead of 0x02"},
        {"outside the block", [](sim::MicroControllerUart& u) { u.outp(0x2F8, 0x00); },
         "write to port 0x2f8, outside the UART"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::MicroControllerUart uart = ReadyUart();
        c.act(uart);
        // The whole list is compared, so a breach must be reported once and must not set off a
        // second error.
        EXPECT_EQ(uart.protocolErrors(), std::vector<std::string>{c.error});
    }
}

TEST(MicroControllerUart, PacedLineTakesTenBitsAt7680PerByte) {
    using Clock = sim::MicroControllerUart::Clock;
    // Time stands still unless the test moves it. The model reads now through the reference, so
    // each step below takes effect at its next clock reading.
    Clock::time_point now{};
    sim::MicroControllerUart uart({.paced = true}, [&now] { return now; });
    uart.Attach(0x3F0);
    for (auto [port, value] :
         {std::pair{0x3FB, 0x80}, {0x3F8, 0x0F}, {0x3F9, 0x00}, {0x3FB, 0x03}, {0x3FC, 0x02}}) {
        uart.outp(static_cast<std::uint16_t>(port), static_cast<std::uint8_t>(value));
    }
    // Ten bits are a start bit, eight data bits and a stop bit. The value is cut to whole
    // nanoseconds.
    const auto character = std::chrono::nanoseconds(1302083); // 10 / 7680 s

    uart.outp(0x3F8, 0xFF);
    // One microsecond short of a full character the holding register must still be busy, and at
    // the full time it must be free.
    now += character - 1us;
    EXPECT_EQ(uart.inp(0x3FD) & 0x20, 0);
    now += 1us;
    EXPECT_EQ(uart.inp(0x3FD) & 0x20, 0x20);

    uart.outp(0x3F8, 0x33); // sent, then echoed: two characters
    now += 2 * character - 1us;
    EXPECT_EQ(uart.inp(0x3FD) & 0x01, 0);
    now += 1us;
    EXPECT_EQ(uart.inp(0x3FD) & 0x01, 0x01);
    EXPECT_EQ(uart.inp(0x3F8), 0x33);

    uart.outp(0x3F8, 0x34);
    // No time has passed since the write before, so the transmitter is still busy with 0x34 and
    // this byte is the error.
    uart.outp(0x3F8, 0x35);
    EXPECT_EQ(uart.protocolErrors(),
              std::vector<std::string>{"a byte was written while the transmitter was busy"});
}

} // namespace
