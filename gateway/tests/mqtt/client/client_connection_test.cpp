// Connections to a real mosquitto broker at every protocol level, with and without credentials,
// over TLS, and the refusals with the reason each one logs: wrong credentials, a certificate for
// another host name, an expired one, a broker whose CA is not trusted, TLS against a plain
// listener and the reverse.

#include <algorithm>
#include <cstdlib>
#include <mutex>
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

enum class listener { plain, password, tls, wrong_name_tls, expired_tls };

struct connection_case {
    const char* label;
    listener port;
    bool ssl;
    std::string host;
    mqtt::version version;
    std::string username;
    std::string password;
    bool trust_test_ca;
    bool accepted;
    // Accepted: what the broker's "New client connected" line shows. Refused: the reason the
    // client's warning gives.
    std::string shown;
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
    case listener::expired_tls:
        return broker.expired_tls_port();
    }
    return 0;
}

const std::string good_password = mosquitto_broker::password;
const std::string not_authorised = "refused by the broker: Connection Refused: not authorised.";
const std::string refused_certificate = "TLS handshake failed: certificate verify failed: ";

const std::vector<connection_case> connection_cases = {
    {"level 3 (MQTT 3.1)", listener::plain, false, "127.0.0.1", mqtt::version::v3_1, "", "", false, true,
     "(p1, c1, k5)"},
    {"level 4 (MQTT 3.1.1)", listener::plain, false, "127.0.0.1", mqtt::version::v3_1_1, "", "", false, true,
     "(p2, c1, k5)"},
    {"level 5 (MQTT 5.0)", listener::plain, false, "127.0.0.1", mqtt::version::v5, "", "", false, true,
     "(p5, c1, k5)"},
    {"good credentials", listener::password, false, "127.0.0.1", mqtt::version::v3_1_1, "morvex", good_password,
     false, true, "u'morvex'"},
    {"good credentials at level 5", listener::password, false, "127.0.0.1", mqtt::version::v5, "morvex",
     good_password, false, true, "u'morvex'"},
    {"wrong password", listener::password, false, "127.0.0.1", mqtt::version::v3_1_1, "morvex", "not-the-password",
     false, false, not_authorised},
    {"wrong password at level 5", listener::password, false, "127.0.0.1", mqtt::version::v5, "morvex",
     "not-the-password", false, false, "refused by the broker: Not authorized"},
    {"no credentials where they are required", listener::password, false, "127.0.0.1", mqtt::version::v3_1_1, "", "",
     false, false, not_authorised},
    {"TLS by host name", listener::tls, true, "localhost", mqtt::version::v3_1_1, "", "", true, true, "(p2, c1, k5)"},
    {"TLS by address", listener::tls, true, "127.0.0.1", mqtt::version::v5, "", "", true, true, "(p5, c1, k5)"},
    {"TLS certificate for another host name", listener::wrong_name_tls, true, "localhost", mqtt::version::v3_1_1, "",
     "", true, false, refused_certificate + "hostname mismatch"},
    {"TLS certificate for another address", listener::wrong_name_tls, true, "127.0.0.1", mqtt::version::v3_1_1, "",
     "", true, false, refused_certificate + "IP address mismatch"},
    {"TLS from a CA the host does not trust", listener::tls, true, "localhost", mqtt::version::v3_1_1, "", "", false,
     false, refused_certificate + "self-signed certificate in certificate chain"},
    {"TLS certificate that has expired", listener::expired_tls, true, "localhost", mqtt::version::v3_1_1, "", "",
     true, false, refused_certificate + "certificate has expired"},
    // The plain listener takes the TLS greeting for a malformed packet and hangs up (and a TLS
    // listener the plain CONNECT), with a reset when the rest was still unread; a reset that
    // comes before the socket is looked at leaves only a closed connection.
    {"TLS against a plain listener", listener::plain, true, "127.0.0.1", mqtt::version::v3_1_1, "", "", true, false,
     "the broker closed the connection without answering|Connection reset by peer|the connection failed|"
     "TLS handshake failed: unexpected eof while reading"},
    {"plain against a TLS listener", listener::tls, false, "127.0.0.1", mqtt::version::v3_1_1, "", "", true, false,
     "the broker closed the connection without answering|Connection reset by peer|the connection failed"},
};

// gtest names a case by its label instead of dumping its bytes.
void PrintTo(const connection_case& value, std::ostream* out) { *out << value.label; }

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
    settings.ssl = param.ssl;
    settings.username = param.username;
    settings.password = param.password;
    settings.version = param.version;
    settings.reconnect_enable = false;
    auto broker_client = make_initialized_client(loop.loop, settings);
    ASSERT_TRUE(broker_client);
    // Whatever the attempt meets, it is under way or handled: a refusal shows in the log.
    ASSERT_TRUE(broker_client->start());

    const auto whole_log = [&log] {
        std::string text;
        for (const auto& line : log.lines()) {
            text += line.text + "\n";
        }
        return text;
    };
    if (param.accepted) {
        ASSERT_TRUE(wait_until([&] { return broker_client->connected(); })) << whole_log();
        EXPECT_EQ(broker_client->connection_count(), 1u);
        const auto seen = broker.log_lines_containing("as " + broker_client->client_id() + " ");
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_NE(seen[0].find(param.shown), std::string::npos) << seen[0];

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
        // One warning that names the broker and gives the reason in words; the TLS rows' reason
        // can only come from a handshake that failed on the certificate.
        const std::string failure = "[warning] MQTT client name(broker) cannot connect to " + param.host + ":" +
                                    std::to_string(settings.port) + ": ";
        ASSERT_TRUE(wait_until([&] { return log.contains(failure); }));
        const auto lines = log.lines_containing(failure);
        ASSERT_EQ(lines.size(), 1u);
        // One of the reasons the row allows ("a|b").
        bool explained = false;
        for (std::size_t from = 0; from <= param.shown.size();) {
            const auto bar = std::min(param.shown.find('|', from), param.shown.size());
            explained = explained || lines[0].text.find(param.shown.substr(from, bar - from)) != std::string::npos;
            from = bar + 1;
        }
        EXPECT_TRUE(explained) << whole_log();
        EXPECT_TRUE(lines[0].text.ends_with("; reconnecting is off")) << lines[0].text;
        EXPECT_FALSE(log.contains("disconnected with client id"));
        EXPECT_FALSE(broker_client->connected());
        EXPECT_EQ(broker_client->connection_count(), 0u);
        EXPECT_FALSE(broker_client->publish("case/refused", "x", 0, false));
        EXPECT_TRUE(broker.log_lines_containing("as " + broker_client->client_id() + " ").empty());
        // Started, just not connected: nothing tries again without reconnecting enabled.
        EXPECT_TRUE(broker_client->started());
        EXPECT_FALSE(log.contains("next attempt in"));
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

TEST(ClientSubscription, MessagesFromTheBrokerReachTheOwnerUntilUnsubscribed) {
    mosquitto_broker broker;
    timed_log log;
    running_loop loop;
    std::mutex mutex;
    std::vector<message> received;
    client_settings settings;
    settings.port = broker.plain_port();
    settings.version = mqtt::version::v5;
    settings.on_message = [&](const message& arrived) {
        std::lock_guard lock(mutex);
        received.push_back(arrived);
    };
    auto broker_client = make_initialized_client(loop.loop, settings);
    ASSERT_TRUE(broker_client);
    EXPECT_FALSE(broker_client->subscribe("in/#", 1));  // not connected yet
    ASSERT_TRUE(broker_client->start());
    ASSERT_TRUE(wait_until([&] { return broker_client->connected(); }));
    ASSERT_TRUE(broker_client->subscribe("sync/#", 1));
    ASSERT_TRUE(broker_client->subscribe("in/#", 1));
    const std::string suback = "Sending SUBACK to " + broker_client->client_id();
    ASSERT_TRUE(wait_until([&] { return broker.log_lines_containing(suback).size() == 2; }));

    const auto send = [&broker](const std::string& topic) {
        return std::system(("mosquitto_pub -h 127.0.0.1 -p " + std::to_string(broker.plain_port()) + " -q 1 -t " +
                            topic + " -m 'a b' >/dev/null 2>&1")
                               .c_str());
    };
    ASSERT_EQ(send("in/one"), 0);
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard lock(mutex);
        return !received.empty();
    }));
    ASSERT_TRUE(broker_client->unsubscribe("in/#"));
    ASSERT_TRUE(broker.wait_for_log("Sending UNSUBACK to " + broker_client->client_id()));
    ASSERT_EQ(send("in/two"), 0);
    // The broker keeps the order on one connection: had in/two been sent, it came first.
    ASSERT_EQ(send("sync/after"), 0);
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard lock(mutex);
        return received.back().topic == "sync/after";
    }));
    broker_client->stop();

    std::lock_guard lock(mutex);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].topic, "in/one");
    EXPECT_EQ(received[0].payload, "a b");
    EXPECT_EQ(received[0].qos, 1);
    EXPECT_TRUE(log.contains("MQTT client name(broker) with client id(" + broker_client->client_id() +
                             ") received message"));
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
