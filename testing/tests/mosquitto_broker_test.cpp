/*
 * Tests of the mosquitto broker fixture. Each test starts its own broker, publishes with the
 * mosquitto_pub tool and judges the result either through the fixture's subscriber or through the
 * tool's exit status. The tests cover delivery of topic, payload and retain flag, the password
 * listener, TLS listeners with a matching and a mismatching name, and a restart on the same ports.
 */
#include "morvex/testing/mosquitto_broker.hpp"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace morvex::testing {
namespace {

int publish_with_tool(const std::string& arguments) {
    // Only success (0) or failure (nonzero) of the wait status is checked, and the tool's output
    // is discarded. The arguments pass through the shell, so their quotes are shell quoting.
    return std::system(("mosquitto_pub -h 127.0.0.1 " + arguments + " >/dev/null 2>&1").c_str());
}

// The fixture is what the MQTT tests stand on: a wrong retain flag or a mangled payload here
// would make them pass or fail for the wrong reason.
TEST(MosquittoBroker, SubscriberSeesTopicPayloadAndRetainFlag) {
    mosquitto_broker broker;
    mosquitto_subscriber subscriber(broker, {.port = broker.plain_port(), .filters = {"fixture/#"}});

    const auto port = std::to_string(broker.plain_port());
    // The single quotes keep the space and the double quote inside the payload, which must arrive
    // as a b"c.
    ASSERT_EQ(publish_with_tool("-p " + port + " -t fixture/plain -m 'a b\"c'"), 0);
    ASSERT_EQ(publish_with_tool("-p " + port + " -t 'fixture/with space' -r -m '{\"v\":1}'"), 0);
    ASSERT_TRUE(subscriber.wait_for_topic("fixture/with space"));

    const auto messages = subscriber.messages();
    // Exactly two messages are expected, because the filter fixture/# matches both topics.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].topic, "fixture/plain");
    EXPECT_EQ(messages[0].payload, "a b\"c");
    EXPECT_FALSE(messages[0].retained);
    EXPECT_EQ(messages[1].payload, "{\"v\":1}");

    // A late subscriber gets the retained message with the flag set.
    mosquitto_subscriber late(broker, {.port = broker.plain_port(), .filters = {"fixture/#"}});
    // Only the second publish used -r, so the retained message is the one a subscriber arriving
    // later receives.
    ASSERT_TRUE(late.wait_for_topic("fixture/with space"));
    EXPECT_TRUE(late.messages().front().retained);
}

TEST(MosquittoBroker, PasswordListenerRefusesAnonymousAndWrongPassword) {
    mosquitto_broker broker;
    const auto port = std::to_string(broker.password_port());
    // Anonymous publishing and a wrong password must both fail, while the fixture's own
    // credentials succeed.
    EXPECT_NE(publish_with_tool("-p " + port + " -t t -m x"), 0);
    EXPECT_NE(publish_with_tool("-p " + port + " -u morvex -P wrong -t t -m x"), 0);
    EXPECT_EQ(publish_with_tool("-p " + port + " -u " + mosquitto_broker::username + " -P " +
                                mosquitto_broker::password + " -t t -m x"),
              0);
}

TEST(MosquittoBroker, TlsListenersServeTheRightAndTheWrongName) {
    mosquitto_broker broker;
    const std::string ca = " --cafile " + broker.ca_file().string() + " -t t -m x";
    EXPECT_EQ(publish_with_tool("-h localhost -p " + std::to_string(broker.tls_port()) + ca), 0);
    // Both runs use the same CA file and the same host name, so only the listener's port differs
    // between success and failure.
    EXPECT_NE(publish_with_tool("-h localhost -p " + std::to_string(broker.wrong_name_tls_port()) + ca), 0);
}

TEST(MosquittoBroker, RestartsOnTheSamePorts) {
    mosquitto_broker broker;
    broker.kill();
    EXPECT_FALSE(broker.running());
    // After kill the plain port refuses connections; after restart the same port number accepts
    // them again.
    EXPECT_NE(publish_with_tool("-p " + std::to_string(broker.plain_port()) + " -t t -m x"), 0);
    broker.restart();
    EXPECT_EQ(publish_with_tool("-p " + std::to_string(broker.plain_port()) + " -t t -m x"), 0);
}

}  // namespace
}  // namespace morvex::testing
