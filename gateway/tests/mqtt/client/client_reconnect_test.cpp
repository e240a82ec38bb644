// A broker that dies and comes back: the waits between attempts, the client id, what happens to
// messages published meanwhile, and the threads that do the work.

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morvex/testing/mosquitto_broker.hpp"
#include "mqtt/client/client_fixture.hpp"

namespace morvex::gateway::mqtt {
namespace {

using namespace std::chrono_literals;
using morvex::testing::mosquitto_broker;
using morvex::testing::mosquitto_subscriber;
using morvex::testing::ssl_cert_file_override;
using testing::client_settings;
using testing::connected_client;
using testing::make_initialized_client;
using testing::running_loop;
using testing::timed_line;
using testing::timed_log;
using testing::wait_until;

// The same delays as the fixture defaults. Doubling from 50 ms and capping at 400 ms gives the
// wait sequence 50, 100, 200, 400, 400 and so on.
constexpr auto min_delay = 50ms;
constexpr auto max_delay = 400ms;

// A plain, unauthenticated connection to the test broker, using the short delays above.
client_settings plain_settings(const mosquitto_broker& broker, const std::string& name = "broker") {
    client_settings settings;
    settings.name = name;
    settings.port = broker.plain_port();
    settings.reconnect_min_delay = min_delay;
    settings.reconnect_max_delay = max_delay;
    return settings;
}

// announced marks the line of a failed attempt and the wait it starts; attempt marks the line
// written when that wait ends and the next attempt begins.
constexpr const char* announced = "next attempt in ";
constexpr const char* attempt = "reconnecting to ";

// The waits the client announced ("...; next attempt in Nms"), in order.
std::vector<long> announced_waits(const std::vector<timed_line>& lines) {
    std::vector<long> waits;
    for (const auto& line : lines) {
        const auto at = line.text.find(announced);
        if (at != std::string::npos) {
            waits.push_back(std::atol(line.text.c_str() + at + std::char_traits<char>::length(announced)));
        }
    }
    return waits;
}

// For every announced wait, the time until the attempt that followed it; an announcement that
// another one follows before any attempt counts as a wait without its attempt (-1 ms).
std::vector<std::pair<long, std::chrono::milliseconds>> measured_waits(const std::vector<timed_line>& lines) {
    std::vector<std::pair<long, std::chrono::milliseconds>> measured;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto at = lines[i].text.find(announced);
        if (at == std::string::npos) {
            continue;
        }
        const long wait = std::atol(lines[i].text.c_str() + at + std::char_traits<char>::length(announced));
        auto elapsed = std::chrono::milliseconds(-1);
        for (std::size_t j = i + 1; j < lines.size() && lines[j].text.find(announced) == std::string::npos; ++j) {
            if (lines[j].text.find(attempt) != std::string::npos) {
                elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(lines[j].at - lines[i].at);
                break;
            }
        }
        measured.emplace_back(wait, elapsed);
    }
    return measured;
}

// Counts the entries of /proc/self/fd, including "." and ".." and the descriptor opendir holds.
// These extras are the same in every call, so only the difference between two counts means
// anything. The count is 0 where /proc is missing.
std::size_t open_descriptors() {
    std::size_t count = 0;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (readdir(fds) != nullptr) {
            ++count;
        }
        closedir(fds);
    }
    return count;
}

TEST(ClientReconnect, WaitsDoubleUpToTheMaximumAndStartAgainAfterAGoodConnection) {
    mosquitto_broker broker;
    timed_log log;
    running_loop loop;
    std::mutex mutex;
    // Filled on the loop thread by on_connect and read by the test at the end, so the mutex guards
    // it.
    std::vector<std::pair<std::uint64_t, bool>> connections;  // count and flag seen by on_connect
    std::shared_ptr<client> broker_client;
    auto settings = plain_settings(broker);
    settings.on_connect = [&] {
        std::lock_guard lock(mutex);
        connections.emplace_back(broker_client->connection_count(), broker_client->connected());
    };
    // broker_client is assigned before start, so the callback, which captures it by reference,
    // never sees it empty.
    broker_client = make_initialized_client(loop.loop, settings);
    ASSERT_TRUE(broker_client);
    ASSERT_TRUE(broker_client->start());
    ASSERT_TRUE(wait_until([&] { return broker_client->connected(); }));
    const std::string id = broker_client->client_id();
    EXPECT_EQ(id.size(), 20u);
    // Taken while connected, to be compared once the second outage is over.
    const auto descriptors_while_connected = open_descriptors();

    broker.kill();
    // Six announcements cover 50, 100, 200 and 400 ms, plus two more at the cap.
    ASSERT_TRUE(wait_until([&] { return log.count(announced) >= 6; }));
    EXPECT_FALSE(broker_client->connected());
    broker.restart();
    ASSERT_TRUE(wait_until([&] { return broker_client->connected(); }));

    // A second outage starts from the minimum again.
    const std::size_t before_second = log.count(announced);
    broker.kill();
    // Two announcements are enough to show the reset: 50 then 100 ms.
    ASSERT_TRUE(wait_until([&] { return log.count(announced) >= before_second + 2; }));
    broker.restart();
    ASSERT_TRUE(wait_until([&] { return broker_client->connected(); }));
    // Every failed attempt's socket was closed again.
    EXPECT_EQ(open_descriptors(), descriptors_while_connected);
    broker_client->stop();

    const auto lines = log.lines();
    const auto waits = announced_waits(lines);
    ASSERT_GE(waits.size(), before_second + 2);
    // The first outage doubles from the minimum and stays at the maximum.
    EXPECT_EQ(std::vector<long>(waits.begin(), waits.begin() + 6), (std::vector<long>{50, 100, 200, 400, 400, 400}));
    for (std::size_t i = 6; i < before_second; ++i) {
        EXPECT_EQ(waits[i], 400) << "wait " << i;
    }
    // After a good connection, the next outage starts again from 50 ms.
    EXPECT_EQ(waits[before_second], 50);
    EXPECT_EQ(waits[before_second + 1], 100);

    // Every announced wait is followed by its attempt, in order, and the timer never fires
    // early (how late it is depends on the machine's load, so no bound from above).
    const auto measured = measured_waits(lines);
    ASSERT_EQ(measured.size(), waits.size());
    for (std::size_t i = 0; i < measured.size(); ++i) {
        EXPECT_EQ(measured[i].first, waits[i]) << "wait " << i;
        // Only a lower bound: the timer must not fire before the announced wait has passed.
        EXPECT_GE(measured[i].second.count(), measured[i].first) << "wait " << i;
    }

    // The same client id for every connection, across both broker runs.
    EXPECT_EQ(broker.log_lines_containing("as " + id + " ").size(), 3u);
    EXPECT_TRUE(broker.log_lines_containing("New client connected").size() == 3u);
    std::lock_guard lock(mutex);
    // Each on_connect saw connected() true and a count of 1, 2, then 3, so the count and the flag
    // are both set before the callback runs.
    EXPECT_EQ(connections, (std::vector<std::pair<std::uint64_t, bool>>{{1, true}, {2, true}, {3, true}}));
}

TEST(ClientReconnect, AFirstConnectionBacksOffLikeAReconnectionAndSaysWhyInWords) {
    mosquitto_broker broker;
    // Killed before the client starts, so even the very first attempt is refused.
    broker.kill();
    timed_log log;
    running_loop loop;
    auto broker_client = make_initialized_client(loop.loop, plain_settings(broker));
    ASSERT_TRUE(broker_client);
    ASSERT_TRUE(broker_client->start());
    ASSERT_TRUE(wait_until([&] { return log.count(announced) >= 5; }));
    broker.restart();
    ASSERT_TRUE(wait_until([&] { return broker_client->connected(); }));
    const std::size_t before_loss = log.count(announced);
    broker.kill();
    ASSERT_TRUE(wait_until([&] { return log.count(announced) >= before_loss + 2; }));
    broker_client->stop();

    // The common text of a refused attempt; only the wait at its end changes between lines.
    const std::string where = "MQTT client name(broker) cannot connect to 127.0.0.1:" +
                              std::to_string(broker.plain_port()) + ": Connection refused; next attempt in ";
    const auto failures = log.lines_containing(announced);
    ASSERT_GE(before_loss, 5u);
    ASSERT_GE(failures.size(), before_loss + 2);
    // The reason at warning when it is new, at debug while it repeats.
    EXPECT_EQ(failures[0].text, "[warning] " + where + "50ms");
    EXPECT_EQ(failures[1].text, "[debug] " + where + "100ms");
    EXPECT_EQ(failures[2].text, "[debug] " + where + "200ms");
    EXPECT_EQ(failures[3].text, "[debug] " + where + "400ms");
    EXPECT_EQ(failures[4].text, "[debug] " + where + "400ms");
    // The loss of a good connection is news, and so is the refusal after it.
    const std::size_t lost = before_loss;
    EXPECT_TRUE(failures[lost].text.starts_with("[warning] MQTT client name(broker) lost the connection to 127.0.0.1:"))
        << failures[lost].text;
    EXPECT_TRUE(failures[lost].text.ends_with("; next attempt in 50ms")) << failures[lost].text;
    // The first refusal after the loss counts as new, so it is logged at warning again, now with
    // 100 ms.
    EXPECT_EQ(failures[lost + 1].text, "[warning] " + where + "100ms");
    EXPECT_FALSE(log.contains("error code"));
}

TEST(ClientReconnect, NothingPublishedWhileDisconnectedReachesTheBrokerLater) {
    mosquitto_broker broker;
    timed_log log;
    running_loop loop;
    auto broker_client = connected_client(loop.loop, plain_settings(broker));
    ASSERT_TRUE(broker_client);

    broker.kill();
    ASSERT_TRUE(wait_until([&] { return !broker_client->connected(); }));
    // Both levels: the library would keep a QoS 1 message and send it after reconnecting.
    EXPECT_FALSE(broker_client->publish("gap/qos0", "lost", 0, false));
    EXPECT_FALSE(broker_client->publish("gap/qos1", "lost", 1, true));
    EXPECT_TRUE(log.contains("client name(broker) not connected"));

    broker.restart();
    // The subscriber takes every topic at QoS 1, so anything from the gap that reached the broker
    // would show up here.
    mosquitto_subscriber subscriber(broker, {.port = broker.plain_port(), .filters = {"#"}, .qos = 1});
    ASSERT_TRUE(wait_until([&] { return broker_client->connected(); }));
    // A live message proves the subscriber receives, so the absence of "gap/" topics below is
    // meaningful.
    EXPECT_TRUE(broker_client->publish("after/qos1", "live", 1, false));
    ASSERT_TRUE(subscriber.wait_for_topic("after/qos1"));
    broker_client->stop();

    for (const auto& message : subscriber.messages()) {
        // rfind with position 0 tests for a prefix: the topic must not start with "gap/".
        EXPECT_NE(message.topic.rfind("gap/", 0), 0u) << message.topic;
    }
    EXPECT_TRUE(broker.log_lines_containing("'gap/").empty());
}

TEST(ClientReconnect, AMessageMeantForAReplacedConnectionIsDropped) {
    mosquitto_broker broker;
    running_loop loop;
    auto broker_client = connected_client(loop.loop, plain_settings(broker));
    ASSERT_TRUE(broker_client);
    // The number of the connection in use; the stale publish below is addressed to it.
    const auto first = broker_client->connection_count();

    broker.kill();
    broker.restart();
    mosquitto_subscriber subscriber(broker, {.port = broker.plain_port(), .filters = {"#"}, .qos = 1});
    // Waits for exactly one reconnection, so first + 1 is the connection that replaced the first.
    ASSERT_TRUE(wait_until([&] { return broker_client->connection_count() == first + 1 && broker_client->connected(); }));
    // Approved for the first connection, sent after the second took its place: never sent.
    EXPECT_TRUE(broker_client->publish_on_connection(first, "old/connection", "stale", 1, false));
    EXPECT_TRUE(broker_client->publish_on_connection(first + 1, "new/connection", "live", 1, false));
    ASSERT_TRUE(subscriber.wait_for_topic("new/connection"));
    broker_client->stop();
    EXPECT_TRUE(subscriber.messages_on("old/connection").empty());
    EXPECT_TRUE(broker.log_lines_containing("'old/connection'").empty());
}

TEST(ClientReconnect, WithoutReconnectingADroppedConnectionStaysDown) {
    mosquitto_broker broker;
    timed_log log;
    running_loop loop;
    auto settings = plain_settings(broker);
    settings.reconnect_enable = false;
    auto broker_client = connected_client(loop.loop, settings);
    ASSERT_TRUE(broker_client);

    broker.kill();
    // Waits for the disconnect report; with reconnecting off, no wait is announced and nothing is
    // scheduled.
    ASSERT_TRUE(wait_until([&] { return log.contains("disconnected with client id"); }));
    broker.restart();
    EXPECT_FALSE(log.contains(announced));
    EXPECT_TRUE(log.contains("; reconnecting is off"));
    // The client stays started while disconnected, so only a stop followed by a start connects it
    // again.
    EXPECT_TRUE(broker_client->started());
    EXPECT_FALSE(broker_client->connected());
    EXPECT_FALSE(broker_client->publish("t", "x", 0, false));

    // A stop and a new start connect again.
    broker_client->stop();
    ASSERT_TRUE(broker_client->start());
    ASSERT_TRUE(wait_until([&] { return broker_client->connected(); }));
    // The count becomes 2, one per good connection, and publish stays refused until then.
    EXPECT_EQ(broker_client->connection_count(), 2u);
    broker_client->stop();
}

TEST(ClientReconnect, StopDuringAnOutageEndsTheAttemptsAndAStartConnectsAgain) {
    mosquitto_broker broker;
    timed_log log;
    running_loop loop;
    auto broker_client = connected_client(loop.loop, plain_settings(broker));
    ASSERT_TRUE(broker_client);
    broker.kill();
    ASSERT_TRUE(wait_until([&] { return log.count(announced) >= 2; }));

    // Stopping in the middle of the backoff ends the attempts; started() is false at once.
    broker_client->stop();
    EXPECT_FALSE(broker_client->started());
    const std::size_t before_start = log.count(announced);
    // A start while the broker is down is under way: it waits from the minimum again.
    ASSERT_TRUE(broker_client->start());
    EXPECT_TRUE(broker_client->started());
    ASSERT_TRUE(wait_until([&] { return log.count(announced) >= before_start + 2; }));
    const auto waits = announced_waits(log.lines());
    // The new start begins the waits from the minimum again, not from where the stopped run left
    // off.
    EXPECT_EQ(waits[before_start], 50);
    EXPECT_EQ(waits[before_start + 1], 100);

    broker.restart();
    ASSERT_TRUE(wait_until([&] { return broker_client->connected(); }));
    // Only good connections are counted; the refused attempts of both runs are not.
    EXPECT_EQ(broker_client->connection_count(), 2u);
    broker_client->stop();
    // The broker logs a client disconnect after stop, which shows the client ended the session
    // before stop finished.
    EXPECT_TRUE(broker.wait_for_log("Client " + broker_client->client_id() + " disconnected."));
}

// Names of the threads of this process, by thread id.
std::map<std::string, std::string> thread_names() {
    std::map<std::string, std::string> names;
    // /proc/self/task has one entry per thread id, and each entry's comm file holds that thread's
    // name.
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(tasks)) {
        const std::string id = entry->d_name;
        if (id == "." || id == "..") {
            continue;
        }
        std::ifstream comm("/proc/self/task/" + id + "/comm");
        std::string name;
        std::getline(comm, name);
        names[id] = name;
    }
    closedir(tasks);
    return names;
}

TEST(ClientThreads, OneNamedLoopThreadDoesAllTheWorkOfEveryClient) {
    mosquitto_broker broker;
    // Makes the broker's CA trusted for the TLS client while this object is alive.
    ssl_cert_file_override trust(broker.ca_file());
    timed_log log;
    // A snapshot taken before the loop exists, so any thread id not in it was started during the
    // test.
    const auto before = thread_names();
    std::vector<std::shared_ptr<client>> clients;
    {
        running_loop loop;
        auto tls = plain_settings(broker, "tls");
        tls.host = mosquitto_broker::tls_host;
        tls.port = broker.tls_port();
        tls.ssl = true;
        auto with_password = plain_settings(broker, "password");
        with_password.port = broker.password_port();
        with_password.username = mosquitto_broker::username;
        with_password.password = mosquitto_broker::password;
        // Three clients, one for each kind of connection: plain, TLS, and username with password.
        for (const auto& settings : {plain_settings(broker, "plain"), tls, with_password}) {
            clients.push_back(make_initialized_client(loop.loop, settings));
            ASSERT_TRUE(clients.back());
            ASSERT_TRUE(clients.back()->start());
        }
        for (const auto& each : clients) {
            ASSERT_TRUE(wait_until([&] { return each->connected(); })) << each->name();
        }
        broker.kill();
        broker.restart();
        for (const auto& each : clients) {
            // Each client must reconnect once and be connected again, a count of 2.
            ASSERT_TRUE(wait_until([&] { return each->connection_count() == 2 && each->connected(); }))
                << each->name();
        }

        std::vector<std::string> new_threads;
        for (const auto& [id, name] : thread_names()) {
            if (before.count(id) == 0) {
                new_threads.push_back(name);
            }
        }
        // The one new thread is the loop's, so the connects, TLS handshakes and reconnects of all
        // three clients ran on it.
        EXPECT_EQ(new_threads, std::vector<std::string>{"mqtt event loop"});
        for (const auto& each : clients) {
            each->stop();
        }
    }
    // With running_loop out of scope, its thread has been joined, leaving as many threads as
    // before.
    EXPECT_EQ(thread_names().size(), before.size());
    // The clients are released only after their loop has ended.
    clients.clear();
}

}  // namespace
}  // namespace morvex::gateway::mqtt
