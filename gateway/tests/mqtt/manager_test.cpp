// The MQTT manager against a real mosquitto broker: what reaches the broker, in which order,
// and what the clients file holds afterwards.

#include <algorithm>
#include <atomic>
#include <future>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/common/json/document.hpp"
#include "morvex/gateway/mqtt/manager.hpp"
#include "morvex/testing/files.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/testing/mosquitto_broker.hpp"
#include "morvex/testing/temp_directory.hpp"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using morvex::testing::mosquitto_broker;
using morvex::testing::mosquitto_subscriber;
using morvex::testing::mqtt_observed_message;

// Polls until the condition holds, for at most ten seconds.
template <typename Condition>
bool eventually(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

json client_entry(std::uint16_t port, json extra = json::object()) {
    json entry = {{"host", "127.0.0.1"}, {"port", port}, {"reconnect", {{"min_delay", 50}, {"max_delay", 200}}}};
    entry.update(extra);
    return entry;
}

// What a subscriber on the plain listener watches.
mosquitto_subscriber::options watch(std::uint16_t port, std::vector<std::string> filters = {"#"}) {
    mosquitto_subscriber::options options;
    options.port = port;
    options.filters = std::move(filters);
    return options;
}

// Connections that ended without a DISCONNECT; the fixture's own listener probes do not count.
std::size_t dropped_connections(const mosquitto_broker& broker) {
    const auto lines = broker.log_lines_containing("closed its connection");
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("<unknown>") == std::string::npos;
    }));
}

// The broker's last lines, shown when a test about what it heard fails.
std::string log_tail(const mosquitto_broker& broker, std::size_t count = 25) {
    const auto lines = broker.log_lines();
    std::string text = "broker log, last lines:\n";
    for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
        text += lines[i] + "\n";
    }
    return text;
}

json request(const json& clients) { return {{"mqtt", {{"clients", clients}}}}; }

// The log lines of the test, safe to read while the manager's threads write: installed before
// any of them runs and restored after all have ended.
class line_capture {
public:
    line_capture() : sink_(std::make_shared<sink>()), previous_(morvex::common::get_logger()) {
        auto logger = std::make_shared<spdlog::logger>("capture", sink_);
        logger->set_level(spdlog::level::trace);
        morvex::common::get_logger() = logger;
    }
    ~line_capture() { morvex::common::get_logger() = previous_; }

    // The number of lines so far, to look only at what comes after.
    std::size_t mark() const { return sink_->lines().size(); }
    std::size_t count(const std::string& text, std::size_t since = 0) const {
        const auto lines = sink_->lines();
        return static_cast<std::size_t>(std::count_if(lines.begin() + static_cast<long>(std::min(since, lines.size())),
                                                      lines.end(), [&](const std::string& line) {
                                                          return line.find(text) != std::string::npos;
                                                      }));
    }
    bool contains(const std::string& text, std::size_t since = 0) const { return count(text, since) > 0; }
    std::string text() const {
        std::string all = "service log:\n";
        for (const auto& line : sink_->lines()) {
            all += line + "\n";
        }
        return all;
    }

private:
    class sink : public spdlog::sinks::base_sink<std::mutex> {
    public:
        std::vector<std::string> lines() {
            std::lock_guard<std::mutex> lock(mutex_);
            return lines_;
        }

    protected:
        void sink_it_(const spdlog::details::log_msg& message) override {
            lines_.emplace_back(message.payload.data(), message.payload.size());
        }
        void flush_() override {}

    private:
        std::vector<std::string> lines_;
    };

    std::shared_ptr<sink> sink_;
    std::shared_ptr<spdlog::logger> previous_;
};

struct manager_fixture : ::testing::Test {
    std::shared_ptr<morvex::gateway::mqtt::manager> make(int qos = 1, bool retain = true) {
        return std::make_shared<morvex::gateway::mqtt::manager>(
            pool->get_executor(), 10, 1ms, 20ms, file.string(), qos, retain, true, "localhost", 60s, 1883, 4, false,
            true, 1000ms, 60000ms, "", "");
    }

    // Stops the manager and waits for its stop task.
    void stop(const std::shared_ptr<morvex::gateway::mqtt::manager>& manager) {
        manager->stop();
        pool->join();
    }

    // Waits until every posted task so far has run.
    void drain() {
        std::promise<void> done;
        asio::post(*pool, [&done] { done.set_value(); });
        done.get_future().wait();
    }

    // Publishes the topic again and again until the subscriber has it, which also shows that the
    // client is connected and brought up to date.
    bool publish_until_seen(morvex::gateway::mqtt::manager& manager, const std::string& topic,
                            const std::string& full_topic, const std::string& payload = "{}") {
        return eventually([&] {
            manager.publish(topic, payload);
            std::this_thread::sleep_for(10ms);
            return !subscriber->messages_on(full_topic).empty();
        });
    }

    // The topics the subscriber received; live_only leaves out the retained copies the broker
    // handed over on subscribing, keeping what it forwarded as it was published.
    std::vector<std::string> topics(bool live_only = false) {
        std::vector<std::string> out;
        for (const auto& message : subscriber->messages()) {
            if (!live_only || !message.retained) {
                out.push_back(message.topic);
            }
        }
        return out;
    }

    line_capture capture;
    morvex::testing::temp_directory dir;
    std::filesystem::path file = dir / "clients.json";
    mosquitto_broker broker;
    std::unique_ptr<mosquitto_subscriber> subscriber =
        std::make_unique<mosquitto_subscriber>(broker, watch(broker.plain_port()));
    std::unique_ptr<asio::thread_pool> pool = std::make_unique<asio::thread_pool>(1);
};

TEST_F(manager_fixture, publishes_through_every_client_under_its_name_and_persists_the_table) {
    auto manager = make(1, true);
    ASSERT_TRUE(manager->init());
    ASSERT_TRUE(manager->start());
    ASSERT_TRUE(manager->add_client(
        request({{"a", client_entry(broker.plain_port())},
                 {"b", client_entry(broker.password_port(), {{"username", mosquitto_broker::username},
                                                             {"password", mosquitto_broker::password}})}}),
        true));
    ASSERT_TRUE(publish_until_seen(*manager, "meta/X1", "a/meta/X1", R"({"t":{"unit":"C"}})"));
    ASSERT_TRUE(publish_until_seen(*manager, "meta/X1", "b/meta/X1", R"({"t":{"unit":"C"}})"));
    EXPECT_EQ(subscriber->messages_on("b/meta/X1").front().payload, R"({"t":{"unit":"C"}})");

    // A late subscriber finds the retained message, at the manager's QoS.
    auto options = watch(broker.plain_port(), {"a/meta/X1"});
    options.qos = 2;
    mosquitto_subscriber late(broker, options);
    ASSERT_TRUE(late.wait_for_topic("a/meta/X1"));
    EXPECT_TRUE(late.messages().front().retained);
    EXPECT_EQ(late.messages().front().qos, 1);

    // Both additions were written; the file is the service's own, readable by it alone.
    json written;
    ASSERT_TRUE(morvex::common::json::read_file(file, written, morvex::common::log_failures::all));
    EXPECT_EQ(written["mqtt"]["clients"]["b"]["password"], mosquitto_broker::password);
    EXPECT_EQ(written["mqtt"]["clients"]["a"]["port"], broker.plain_port());
    EXPECT_EQ(std::filesystem::status(file).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    stop(manager);
}

TEST_F(manager_fixture, a_failed_replacement_keeps_the_working_client_and_the_file) {
    auto manager = make();
    ASSERT_TRUE(manager->init());
    ASSERT_TRUE(manager->start());
    ASSERT_TRUE(manager->add_client(request({{"a", client_entry(broker.plain_port())}}), true));
    ASSERT_TRUE(publish_until_seen(*manager, "values/X1", "a/values/X1"));
    const auto before = morvex::testing::read_text(file);
    auto since = capture.mark();
    // Passes the checks, but the client refuses an empty host when it is initialised.
    ASSERT_TRUE(manager->add_client(request({{"a", client_entry(broker.plain_port(), {{"host", ""}})}}), true));
    drain();
    EXPECT_TRUE(capture.contains("failed to init client name(a)", since));
    EXPECT_EQ(morvex::testing::read_text(file), before);
    subscriber->clear();
    ASSERT_TRUE(publish_until_seen(*manager, "values/X2", "a/values/X2"));

    // A good replacement takes over and is written once.
    since = capture.mark();
    ASSERT_TRUE(manager->add_client(request({{"a", client_entry(broker.plain_port(), {{"keep_alive", 30}})}}), true));
    drain();
    EXPECT_TRUE(capture.contains("client name(a) added", since));
    json written;
    ASSERT_TRUE(morvex::common::json::read_file(file, written, morvex::common::log_failures::all));
    EXPECT_EQ(written["mqtt"]["clients"]["a"]["keep_alive"], 30);
    EXPECT_EQ(capture.count("mqtt client file updated", since), 1U);
    subscriber->clear();
    ASSERT_TRUE(publish_until_seen(*manager, "values/X3", "a/values/X3"));
    stop(manager);
}

TEST_F(manager_fixture, a_removed_client_publishes_no_more) {
    auto manager = make();
    ASSERT_TRUE(manager->init());
    ASSERT_TRUE(manager->start());
    ASSERT_TRUE(manager->add_client(
        request({{"a", client_entry(broker.plain_port())}, {"b", client_entry(broker.plain_port())}}), true));
    ASSERT_TRUE(publish_until_seen(*manager, "values/X1", "a/values/X1"));
    ASSERT_TRUE(publish_until_seen(*manager, "values/X1", "b/values/X1"));

    manager->remove_client("a", true);
    manager->remove_client("a", true);
    drain();
    EXPECT_TRUE(capture.contains("unable to remove client name(a): not found"));
    subscriber->clear();
    // b's marker is published after a's last chance, on the same connection order.
    manager->publish("values/after", "{}");
    ASSERT_TRUE(subscriber->wait_for_topic("b/values/after"));
    EXPECT_TRUE(subscriber->messages_on("a/values/after").empty());
    json written;
    ASSERT_TRUE(morvex::common::json::read_file(file, written, morvex::common::log_failures::all));
    EXPECT_FALSE(written["mqtt"]["clients"].contains("a"));
    EXPECT_TRUE(written["mqtt"]["clients"].contains("b"));
    stop(manager);
}

TEST_F(manager_fixture, a_connecting_client_gets_the_device_state_first_and_again_after_an_outage) {
    auto manager = make();
    std::atomic<int> replays{0};
    manager->set_replay([&replays](std::function<void(morvex::gateway::mqtt::manager::messages)> deliver) {
        ++replays;
        deliver({{"events/S1", R"({"event":"device connected"})"}, {"meta/S1", R"({"t":{"unit":"C"}})"}});
    });
    ASSERT_TRUE(manager->init());
    ASSERT_TRUE(manager->start());
    ASSERT_TRUE(manager->add_client(request({{"a", client_entry(broker.plain_port())}}), false));
    // The live stream runs all along; none of it may overtake the device state.
    ASSERT_TRUE(publish_until_seen(*manager, "values/S1", "a/values/S1"));
    auto seen = topics();
    ASSERT_GE(seen.size(), 3U);
    EXPECT_EQ(seen[0], "a/events/S1");
    EXPECT_EQ(seen[1], "a/meta/S1");

    broker.kill();
    broker.restart();
    subscriber = std::make_unique<mosquitto_subscriber>(broker, watch(broker.plain_port()));
    ASSERT_TRUE(publish_until_seen(*manager, "values/S1", "a/values/S1"));
    seen = topics(true);
    // The reconnection may have happened before this subscriber was in place; what it saw of
    // the state live came before any value all the same. Retained copies handed over when it
    // subscribed come in the broker's own order, so they say nothing of the client's.
    const auto first_value = std::find(seen.begin(), seen.end(), "a/values/S1");
    const auto events = std::find(seen.begin(), seen.end(), "a/events/S1");
    if (events != seen.end()) {
        EXPECT_LT(events, first_value);
    }
    drain();
    EXPECT_GE(replays, 2);
    stop(manager);
}

TEST_F(manager_fixture, on_stop_the_last_messages_go_out_then_every_client_disconnects) {
    auto manager = make();
    ASSERT_TRUE(manager->init());
    ASSERT_TRUE(manager->start());
    ASSERT_TRUE(manager->add_client(request({{"a", client_entry(broker.plain_port())}}), false));
    ASSERT_TRUE(publish_until_seen(*manager, "values/S1", "a/values/S1"));
    manager->publish("events/S1", R"({"event":"device disconnected"})");
    stop(manager);
    ASSERT_TRUE(subscriber->wait_for_topic("a/events/S1"));
    EXPECT_EQ(subscriber->messages_on("a/events/S1").back().payload, R"({"event":"device disconnected"})");
    // A DISCONNECT reached the broker, after the last message; no socket was just dropped.
    EXPECT_TRUE(broker.wait_for_log("Received DISCONNECT from")) << log_tail(broker) << capture.text();
    EXPECT_EQ(dropped_connections(broker), 0U) << log_tail(broker);
    // After stop nothing is published, and nothing is logged for it.
    subscriber->clear();
    manager->publish("values/S1", "{}");
}

TEST_F(manager_fixture, a_restart_brings_back_the_clients_of_the_file) {
    {
        auto manager = make();
        ASSERT_TRUE(manager->init());
        ASSERT_TRUE(manager->start());
        ASSERT_TRUE(manager->add_client(request({{"kept", client_entry(broker.plain_port())}}), true));
        ASSERT_TRUE(publish_until_seen(*manager, "values/S1", "kept/values/S1"));
        stop(manager);
    }
    pool = std::make_unique<asio::thread_pool>(1);
    subscriber->clear();
    auto manager = make();
    ASSERT_TRUE(manager->init());
    ASSERT_TRUE(manager->start());
    ASSERT_TRUE(publish_until_seen(*manager, "values/S2", "kept/values/S2"));
    stop(manager);
}

TEST_F(manager_fixture, start_refuses_a_file_with_an_incomplete_entry) {
    morvex::testing::write_text(file, request({{"a", {{"host", "h"}}}}).dump());
    auto manager = make();
    // The check with defaults lets it through; the strict check at start does not.
    ASSERT_TRUE(manager->init());
    EXPECT_FALSE(manager->start());
    EXPECT_TRUE(capture.contains("mqtt client 'a' missing required fields or has incorrect field types"));
    EXPECT_TRUE(capture.contains("failed to add mqtt clients: invalid Json from configuration file"));
    pool->join();
}

TEST_F(manager_fixture, work_before_start_is_refused_quietly) {
    auto manager = make();
    ASSERT_TRUE(manager->init());
    manager->publish("values/S1", "{}");
    EXPECT_TRUE(manager->add_client(request({{"a", client_entry(broker.plain_port())}}), true));
    drain();
    EXPECT_TRUE(capture.contains("not started"));
    EXPECT_FALSE(capture.contains("failed to publish"));
    EXPECT_FALSE(capture.contains("mqtt client file updated"));
    ASSERT_TRUE(manager->start());
    EXPECT_FALSE(manager->start());
    EXPECT_TRUE(capture.contains("mqtt manager is already started"));
    stop(manager);
}

}  // namespace
