// A host that resolves to several addresses: every one is tried in order within one attempt, as
// on a stock Debian 12 where "localhost" is ::1 first and 127.0.0.1 second, with brokers that
// listen on one of them only, and with a first address that gives no answer at all.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morvex/testing/hosts_file.hpp"
#include "morvex/testing/mosquitto_broker.hpp"
#include "mqtt/broker_addresses.hpp"
#include "mqtt/client/client_fixture.hpp"

namespace morvex::gateway::mqtt {
namespace {

using morvex::testing::hosts_entries;
using morvex::testing::ipv6_loopback;
using morvex::testing::mosquitto_broker;
using morvex::testing::ssl_cert_file_override;
using testing::client_settings;
using testing::connected_client;
using testing::running_loop;
using testing::timed_log;
using testing::wait_until;

client_settings settings_for(const std::string& host, std::uint16_t port, bool ssl = false) {
    client_settings settings;
    settings.host = host;
    settings.port = port;
    settings.ssl = ssl;
    settings.reconnect_enable = false;
    return settings;
}

// The position of the first log line with the text; -1 when there is none.
long position_of(const timed_log& log, const std::string& text) {
    const auto lines = log.lines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].text.find(text) != std::string::npos) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

// A listener on [::1]:port whose queue of waiting connections is full: the system drops the
// first packet of every further connection, so they get no answer, as from a host that is down.
class full_queue_listener {
public:
    explicit full_queue_listener(std::uint16_t port) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        listening_ = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        filler_ = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto* where = reinterpret_cast<const sockaddr*>(&address);
        if (listening_ < 0 || filler_ < 0 || bind(listening_, where, sizeof address) != 0 || listen(listening_, 0) != 0 ||
            connect(filler_, where, sizeof address) != 0) {
            throw std::runtime_error("silent listener: cannot fill the queue of [::1]:" + std::to_string(port));
        }
    }
    ~full_queue_listener() {
        close(filler_);
        close(listening_);
    }
    full_queue_listener(const full_queue_listener&) = delete;
    full_queue_listener& operator=(const full_queue_listener&) = delete;

private:
    int listening_ = -1;
    int filler_ = -1;
};

TEST(ClientAddresses, TheIsolationResolvesLocalhostAsAStockDebianDoes) {
    const auto resolved = resolve_broker("localhost");
    EXPECT_EQ(resolved.numeric, (std::vector<std::string>{"::1", "127.0.0.1"}));
}

TEST(ClientAddresses, LocalhostReachesABrokerOnlyOn127001AfterTryingIpv6First) {
    mosquitto_broker broker("127.0.0.1");
    ssl_cert_file_override trust(broker.ca_file());
    timed_log log;
    running_loop loop;
    for (const bool ssl : {false, true}) {
        const auto port = ssl ? broker.tls_port() : broker.plain_port();
        auto broker_client = connected_client(loop.loop, settings_for("localhost", port, ssl));
        ASSERT_TRUE(broker_client) << "ssl " << ssl;
        const long first = position_of(log, "connecting to [::1]:" + std::to_string(port));
        const long second = position_of(log, "connecting to 127.0.0.1:" + std::to_string(port));
        EXPECT_GE(first, 0);
        EXPECT_GT(second, first);
        EXPECT_FALSE(broker.log_lines_containing("as " + broker_client->client_id() + " ").empty());
        broker_client->stop();
    }
    EXPECT_FALSE(log.contains("cannot connect"));
}

TEST(ClientAddresses, LocalhostReachesABrokerOnlyOnIpv6Loopback) {
    if (!ipv6_loopback()) {
        GTEST_SKIP() << "this kernel gives loopback no ::1";
    }
    mosquitto_broker broker("::1");
    ssl_cert_file_override trust(broker.ca_file());
    timed_log log;
    running_loop loop;
    for (const bool ssl : {false, true}) {
        const auto port = ssl ? broker.tls_port() : broker.plain_port();
        auto broker_client = connected_client(loop.loop, settings_for("localhost", port, ssl));
        ASSERT_TRUE(broker_client) << "ssl " << ssl;
        // The TLS check is made for the name, though the connection goes to an address.
        EXPECT_FALSE(broker.log_lines_containing("as " + broker_client->client_id() + " ").empty());
        broker_client->stop();
    }
    EXPECT_EQ(position_of(log, "connecting to 127.0.0.1:"), -1);
    EXPECT_EQ(broker.log_lines_containing("New client connected from ::1").size(), 2u);
}

TEST(ClientAddresses, AFirstAddressThatGivesNoAnswerGivesWayToTheNext) {
    if (!ipv6_loopback()) {
        GTEST_SKIP() << "this kernel gives loopback no ::1";
    }
    mosquitto_broker broker("127.0.0.1");
    full_queue_listener silent(broker.plain_port());
    // ::1 sorts before an IPv4 address for the system's resolver, as for "localhost".
    hosts_entries names({"::1 silent-first.test", "127.0.0.1 silent-first.test"});
    ASSERT_EQ(resolve_broker("silent-first.test").numeric, (std::vector<std::string>{"::1", "127.0.0.1"}));
    timed_log log;
    running_loop loop;
    auto settings = settings_for("silent-first.test", broker.plain_port());
    auto broker_client = testing::make_initialized_client(loop.loop, settings);
    ASSERT_TRUE(broker_client);
    ASSERT_TRUE(broker_client->start());
    ASSERT_TRUE(wait_until([&] { return broker_client->connected(); }, std::chrono::seconds(20)));
    const std::string port = std::to_string(broker.plain_port());
    const long first = position_of(log, "connecting to [::1]:" + port);
    const long second = position_of(log, "connecting to 127.0.0.1:" + port);
    EXPECT_GE(first, 0);
    EXPECT_GT(second, first);
    EXPECT_FALSE(log.contains("cannot connect"));
    broker_client->stop();
}

TEST(ClientAddresses, WhenEveryAddressFailsTheWarningNamesEach) {
    mosquitto_broker broker("127.0.0.1");
    const std::string port = std::to_string(broker.plain_port());
    broker.kill();
    timed_log log;
    running_loop loop;
    auto broker_client = testing::make_initialized_client(loop.loop, settings_for("localhost", broker.plain_port()));
    ASSERT_TRUE(broker_client);
    ASSERT_TRUE(broker_client->start());
    const std::string expected = "[warning] MQTT client name(broker) cannot connect to localhost:" + port +
                                 ": [::1]:" + port + ": " + (ipv6_loopback() ? "Connection refused" : "") ;
    ASSERT_TRUE(wait_until([&] { return log.contains("cannot connect to localhost:"); }));
    const auto line = log.lines_containing("cannot connect to localhost:").front().text;
    EXPECT_TRUE(line.starts_with(expected)) << line;
    EXPECT_NE(line.find("; 127.0.0.1:" + port + ": Connection refused; reconnecting is off"), std::string::npos)
        << line;
    broker_client->stop();
}

TEST(ClientAddresses, AHostThatDoesNotResolveSaysSo) {
    timed_log log;
    running_loop loop;
    auto broker_client = testing::make_initialized_client(loop.loop, settings_for("no-such-host.invalid", 1883));
    ASSERT_TRUE(broker_client);
    ASSERT_TRUE(broker_client->start());
    const std::string failure = "[warning] MQTT client name(broker) cannot connect to no-such-host.invalid:1883: ";
    ASSERT_TRUE(wait_until([&] { return log.contains(failure); }, std::chrono::seconds(30)));
    // The resolver's words: "Name or service not known", or without a name server in reach
    // "Temporary failure in name resolution".
    const auto line = log.lines_containing(failure).front().text;
    EXPECT_TRUE(line.ends_with("; reconnecting is off")) << line;
    EXPECT_GT(line.size(), failure.size() + std::string("; reconnecting is off").size() + 5) << line;
    broker_client->stop();
}

}  // namespace
}  // namespace morvex::gateway::mqtt
