// Connections to a real mosquitto broker at every protocol level, with and without credentials,
// over TLS, and the refusals: wrong credentials, a certificate for another host name, a broker
// whose CA is not trusted.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morvex/testing/mosquitto_broker.hpp"
#include "mqtt/client/client_fixture.hpp"

namespace morvex::gateway::mqtt {
namespace {

using morvex::testing::mosquitto_broker;
using morvex::testing::mosquitto_subscriber;
using morvex::testing::ssl_cert_file_override;
using testing::client_settings;
using testing::make_initialized_client;
using testing::running_loop;
using testing::timed_log;
using testing::wait_until;

enum class listener { plain, password, tls, wrong_name_tls };

struct connection_case {
    const char* label;
    listener port;
    std::string host;
    mqtt::version version;
    std::string username;
    std::string password;
    bool trust_test_ca;
    bool accepted;
    // What the broker's "New client connected" line shows for an accepted client.
    std::string broker_shows;
};

std::uint16_t port_of(const mosquitto_broker& broker, listener which) {
    switch (which) {
    case listener::plain:
        return broker.plain_port();
    case listener::password:
        return broker.password_port();
    case listener::tls:
        return broker.tls_port();
    case listener::wrong_name_tls:
        return broker.wrong_name_tls_port();
    }
    return 0;
}

const std::string good_password = mosquitto_broker::password;

const std::vector<connection_case> connection_cases = {
    {"level 3 (MQTT 3.1)", listener::plain, "127.0.0.1", mqtt::version::v3_1, "", "", false, true, "(p1, c1, k5)"},
    {"level 4 (MQTT 3.1.1)", listener::plain, "127.0.0.1", mqtt::version::v3_1_1, "", "", false, true,
     "(p2, c1, k5)"},
    {"level 5 (MQTT 5.0)", listener::plain, "127.0.0.1", mqtt::version::v5, "", "", false, true, "(p5, c1, k5)"},
    {"good credentials", listener::password, "127.0.0.1", mqtt::version::v3_1_1, "morvex", good_password, false, true,
     "u'morvex'"},
    {"good credentials at level 5", listener::password, "127.0.0.1", mqtt::version::v5, "morvex", good_password,
     false, true, "u'morvex'"},
    {"wrong password", listener::password, "127.0.0.1", mqtt::version::v3_1_1, "morvex", "not-the-password", false,
     false, ""},
    {"wrong password at level 5", listener::password, "127.0.0.1", mqtt::version::v5, "morvex", "not-the-password",
     false, false, ""},
    {"no credentials where they are required", listener::password, "127.0.0.1", mqtt::version::v3_1_1, "", "", false,
     false, ""},
    {"TLS by host name", listener::tls, "localhost", mqtt::version::v3_1_1, "", "", true, true, "(p2, c1, k5)"},
    {"TLS by address", listener::tls, "127.0.0.1", mqtt::version::v5, "", "", true, true, "(p5, c1, k5)"},
    {"TLS certificate for another host name", listener::wrong_name_tls, "localhost", mqtt::version::v3_1_1, "", "",
     true, false, ""},
    {"TLS from a CA the host does not trust", listener::tls, "localhost", mqtt::version::v3_1_1, "", "", false, false,
     ""},
};

class ClientConnection : public ::testing::TestWithParam<connection_case> {};

TEST_P(ClientConnection, ConnectsAndPublishesOrIsRefused) {
    const auto& param = GetParam();
    mosquitto_broker broker;
    std::optional<ssl_cert_file_override> trust;
    if (param.trust_test_ca) {
        trust.emplace(broker.ca_file());
    } else {
        // A CA file that holds nothing: the test CA is not among the host's trusted ones.
        trust.emplace("/dev/null");
    }
    mosquitto_subscriber subscriber(broker, {.port = broker.plain_port(), .filters = {"case/#"}, .qos = 1});
    timed_log log;
    running_loop loop;

    client_settings settings;
    settings.host = param.host;
    settings.port = port_of(broker, param.port);
    settings.ssl = param.port == listener::tls || param.port == listener::wrong_name_tls;
    settings.username = param.username;
    settings.password = param.password;
    settings.version = param.version;
    settings.reconnect_enable = false;
    auto broker_client = make_initialized_client(loop.loop, settings);
    ASSERT_TRUE(broker_client);
    ASSERT_TRUE(broker_client->start());

    if (param.accepted) {
        ASSERT_TRUE(wait_until([&] { return broker_client->connected(); }));
        EXPECT_EQ(broker_client->connection_count(), 1u);
        const auto seen = broker.log_lines_containing("as " + broker_client->client_id() + " ");
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_NE(seen[0].find(param.broker_shows), std::string::npos) << seen[0];

        EXPECT_TRUE(broker_client->publish("case/plain", "{\"a\":1}", 0, false));
        EXPECT_TRUE(broker_client->publish("case/retained", "{\"b\":2}", 1, true));
        ASSERT_TRUE(subscriber.wait_for_topic("case/retained"));
        const auto messages = subscriber.messages();
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0].topic, "case/plain");
        EXPECT_EQ(messages[0].payload, "{\"a\":1}");
        EXPECT_FALSE(messages[0].retained);
        EXPECT_EQ(messages[1].payload, "{\"b\":2}");
        EXPECT_EQ(messages[1].qos, 1);
        // A subscriber that comes later sees the retained message as retained.
        mosquitto_subscriber late(broker, {.port = broker.plain_port(), .filters = {"case/retained"}});
        ASSERT_TRUE(late.wait_for_topic("case/retained"));
        EXPECT_TRUE(late.messages()[0].retained);
    } else {
        ASSERT_TRUE(wait_until([&] { return log.contains("disconnected with client id"); }));
        EXPECT_FALSE(broker_client->connected());
        EXPECT_EQ(broker_client->connection_count(), 0u);
        EXPECT_FALSE(broker_client->publish("case/refused", "x", 0, false));
        EXPECT_TRUE(broker.log_lines_containing("as " + broker_client->client_id() + " ").empty());
        // Still started, just not connected: nothing tries again without reconnecting enabled.
        EXPECT_TRUE(broker_client->started());
        EXPECT_FALSE(log.contains("reconnecting in"));
    }

    broker_client->stop();
    if (param.accepted) {
        // A clean goodbye: the broker got a DISCONNECT, not a dropped socket.
        EXPECT_TRUE(broker.wait_for_log("Client " + broker_client->client_id() + " disconnected."));
    }
    EXPECT_FALSE(broker_client->connected());
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.text.find(good_password), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("not-the-password"), std::string::npos) << line.text;
    }
    EXPECT_TRUE(subscriber.messages_on("case/refused").empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ClientConnection, ::testing::ValuesIn(connection_cases),
                         [](const ::testing::TestParamInfo<connection_case>& info) {
                             std::string name;
                             for (const char* c = info.param.label; *c != '\0'; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c)) != 0) {
                                     name.push_back(*c);
                                 } else if (!name.empty() && name.back() != '_') {
                                     name.push_back('_');
                                 }
                             }
                             return name;
                         });

}  // namespace
}  // namespace morvex::gateway::mqtt
