// The options of evtool publish as a user gets them: the defaults without
// naming them, the names a SOURCE gives, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command_options.h"

namespace {

// Calls ParsePublishOptions directly, with no process, broker or network, and looks at the status,
// the filled options and the message. Status 0 means the options can be read; kStatusUsage means a
// refusal whose message must name the cause. The tests cover the defaults, the charger names
// derived from sources, and the refusals, followed by one accepted set of values close to the
// refused ones.
TEST(PublishOptions, TheDefaultsAreQos1UnderEvWithAGibibyteSpoolAndLoopbackMetrics) {
    PublishOptions o;
    std::string message;
    ASSERT_EQ(ParsePublishOptions(
                  {"--port", "sim", "--broker", "mqtt://broker.example", "--metrics", "9100"}, o,
                  message),
              0)
        << message;
    EXPECT_EQ(o.qos, 1);
    EXPECT_EQ(o.topic, "ev");
    EXPECT_EQ(o.spoolLimit, 1ull << 30);
    EXPECT_EQ(o.brokerHost, "broker.example");
    // The URL gives no port, so this is the default, MQTT's registered port for plain connections.
    EXPECT_EQ(o.brokerPort, 1883);
    EXPECT_FALSE(o.tls);
    EXPECT_FALSE(o.reconnect);
    // Has to stop the test when it fails, because the next lines dereference the optional.
    ASSERT_TRUE(o.metrics);
    EXPECT_EQ(o.metrics->host, "127.0.0.1");
    EXPECT_EQ(o.metrics->port, 9100);
}

TEST(PublishOptions, AChargerIsNamedAfterItsSourceUnlessNamed) {
    struct Case {
        const char* port;
        const char* name;
        const char* source;
    };
    // Without NAME= the name comes from the source: a path gives its last part, tcp: drops the
    // scheme, and replay: and log: also lose the extension and any options. A colon or a space
    // becomes an underscore, so "bay 7.cap" gives bay_7. With NAME= the prefix is cut off and the
    // source keeps the rest.
    const Case cases[] = {
        {"/dev/serial/by-id/usb-FTDI_FT232R_A9X3-if00-port0", "usb-FTDI_FT232R_A9X3-if00-port0",
         "/dev/serial/by-id/usb-FTDI_FT232R_A9X3-if00-port0"},
        {"tcp:10.1.2.3:4001", "10.1.2.3_4001", "tcp:10.1.2.3:4001"},
        {"sim:speed=2", "sim", "sim:speed=2"},
        {"replay:/data/bay 7.cap", "bay_7", "replay:/data/bay 7.cap"},
        {"log:/data/bay9.EV,speed=2", "bay9", "log:/data/bay9.EV,speed=2"},
        {"bay-7=tcp:10.1.2.3:4001", "bay-7", "tcp:10.1.2.3:4001"},
        {"left=sim:seed=3", "left", "sim:seed=3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        // A fresh object for each case, so ports parsed earlier cannot add to the count checked
        // below.
        PublishOptions o;
        std::string message;
        ASSERT_EQ(ParsePublishOptions({"--port", c.port, "--broker", "mqtt://h:1"}, o, message), 0)
            << message;
        ASSERT_EQ(o.ports.size(), 1u);
        EXPECT_EQ(o.ports[0].name, c.name);
        EXPECT_EQ(o.ports[0].source, c.source);
    }
}

TEST(PublishOptions, WhatIsRefusedIsSaid) {
    struct Case {
        std::vector<std::string> args;
        const char* said;
    };
    const std::vector<std::string> base = {"--port", "sim", "--broker", "mqtt://h"};
    // Puts the valid base in front of the extra options. The base alone would be accepted, so a
    // refusal can come only from what was added.
    auto with = [&base](std::vector<std::string> more) {
        more.insert(more.begin(), base.begin(), base.end());
        return more;
    };
    const Case cases[] = {
        {{"--port", "sim"}, "--broker"},
        {{"--broker", "mqtt://h"}, "--port"},
        {{"--port", "sim", "--broker", "http://h"}, "mqtt://HOST:PORT"},
        {{"--port", "sim", "--broker", "mqtt://h:0"}, "port must be"},
        {with({"--port", "sim"}), "two ports are named 'sim'"},
        {with({"--qos", "2"}), "--qos takes 0 or 1"},
        {with({"--topic", "ev/#"}), "--topic"},
        {with({"--password", "x"}), "never taken from the command line"},
        {with({"--password=x"}), "never taken from the command line"},
        {with({"--tls-cert", "c.pem"}), "go together"},
        {with({"--tls-cert", "c.pem", "--tls-key", "k.pem"}), "needs TLS"},
        {with({"--password-file", "p"}), "goes with --user"},
        {with({"--spool-limit", "0"}), "--spool-limit"},
        {with({"--metrics", "0.0.0.0:0"}), "port from 1"},
        {with({"--metrics", "host:9100"}), "IPv4"},
        {{"--port", "nowhere", "--broker", "mqtt://h"}, "--port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        PublishOptions o;
        std::string message;
        EXPECT_EQ(ParsePublishOptions(c.args, o, message), kStatusUsage);
        // Looks for a telling part of the message only, so the wording around it may change.
        EXPECT_NE(message.find(c.said), std::string::npos) << message;
    }
    PublishOptions o;
    std::string message;
    ASSERT_EQ(ParsePublishOptions(with({"--spool-limit", "64M", "--metrics", "0.0.0.0:9100",
                                        "--tls-ca", "ca.pem", "--qos", "0"}),
                                  o, message),
              0)
        << message;
    // The M suffix counts in powers of two: 64M is 64 * 1048576 = 67108864 bytes.
    EXPECT_EQ(o.spoolLimit, 64ull << 20);
    EXPECT_EQ(o.metrics->host, "0.0.0.0");
    EXPECT_TRUE(o.tls);
    EXPECT_EQ(o.qos, 0);
}

} // namespace
