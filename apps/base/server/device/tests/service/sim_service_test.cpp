// The simulated devices through the real service binary, each test in its own private view.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "morvex/testing/eventually.hpp"
#include "service/service_process.hpp"

namespace {

using namespace morvex::testing;
using nlohmann::json;

json sim_defaults_document() { return json(morvex::server::device::config{}); }

// Polls the log until the condition holds for its messages, for at most ten seconds.
bool wait_for_log(const std::function<bool(const std::vector<std::string>&)>& condition) {
    return eventually([&condition] { return condition(log_messages(default_log_file)); }, std::chrono::seconds(10));
}

// One traced sample of a simulated device.
struct sample {
    long number;
    json values;
};

std::map<std::string, std::vector<sample>> samples_of(const std::vector<std::string>& messages) {
    static const std::regex line(R"(sim client\((SIM\d{4})\): sample\((\d+)\) values\((.*)\))");
    std::map<std::string, std::vector<sample>> samples;
    for (const auto& message : messages) {
        std::smatch match;
        if (std::regex_match(message, match, line)) {
            samples[match[1]].push_back({std::stol(match[2]), json::parse(match[3].str())});
        }
    }
    return samples;
}

std::size_t index_of(const std::vector<std::string>& messages, const std::string& message) {
    return static_cast<std::size_t>(std::find(messages.begin(), messages.end(), message) - messages.begin());
}

TEST(sim_service, on_its_defaults_serves_both_devices_with_moving_values_and_withdraws_them_on_sigterm) {
    json file = sim_defaults_document();
    file["other"]["logs_enable_trace"] = true;
    write_text(default_config_file, file.dump());
    service_process service;
    ASSERT_TRUE(service.wait_until_serving()) << service.output();
    ASSERT_TRUE(wait_for_log([](const std::vector<std::string>& messages) {
        const auto samples = samples_of(messages);
        return samples.count("SIM0001") && samples.at("SIM0001").size() >= 10 && samples.count("SIM0002") &&
               samples.at("SIM0002").size() >= 10;
    }));
    service.send(SIGTERM);
    EXPECT_EQ(service.wait_for_exit(), 0);
    const auto messages = log_messages(default_log_file);

    // The vault took both under the USB interface tag, with the products under their model keys.
    for (const char* serial : {"SIM0001", "SIM0002"}) {
        EXPECT_TRUE(has_message(messages, std::string("added device(") + serial + ") on interface(usbvesko)"));
        EXPECT_TRUE(has_message(messages, std::string("updated device(") + serial + ") on interface(usbvesko)"));
    }
    EXPECT_TRUE(mentions(messages, "product model(VCP-GOS360/v1)"));
    EXPECT_TRUE(mentions(messages, "product model(VCP-WYL520/v1)"));

    // Values within the configured ranges, samples counted one by one, timestamps advancing.
    const std::map<std::string, std::pair<double, double>> ranges{
        {"SIM0001/temperature", {15, 30}},
        {"SIM0002/atmospheric_pressure", {98000, 103000}},
        {"SIM0002/temperature", {18, 26}},
        {"SIM0002/relative_humidity", {30, 60}},
    };
    const auto samples = samples_of(messages);
    for (const auto& [serial, list] : samples) {
        SCOPED_TRACE(serial);
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].number, static_cast<long>(i));
            for (const auto& [key, value] : list[i].values.items()) {
                const auto range = ranges.find(serial + "/" + key);
                if (range != ranges.end()) {
                    const double magnitude = value.at("magnitude").get<double>();
                    EXPECT_GE(magnitude, range->second.first) << key;
                    EXPECT_LE(magnitude, range->second.second) << key;
                }
                EXPECT_FALSE(value.contains("error")) << key;
            }
            if (i > 0) {
                // Text of one fixed-width UTC form: it orders as the times do.
                EXPECT_GT(list[i].values.at("/temperature/timestamp"_json_pointer).get<std::string>(),
                          list[i - 1].values.at("/temperature/timestamp"_json_pointer).get<std::string>());
            }
        }
    }
    EXPECT_EQ(samples.at("SIM0002").front().values.size(), 7U);

    // SIGTERM withdraws both before the service says goodbye.
    const std::size_t end = index_of(messages, "application gracefully exited");
    ASSERT_LT(end, messages.size());
    EXPECT_EQ(end, messages.size() - 1);
    for (const char* serial : {"SIM0001", "SIM0002"}) {
        EXPECT_LT(index_of(messages, std::string("removed device(") + serial + ") on interface(usbvesko)"), end)
            << serial;
        EXPECT_LT(index_of(messages, std::string("sim client(") + serial + "): withdrawn from vault"), end) << serial;
    }
    EXPECT_LT(index_of(messages, "sim manager: stopped"), end);
}

TEST(sim_service, disabled_it_starts_with_no_devices) {
    json file = sim_defaults_document();
    file["service"]["sim"]["enable"] = false;
    write_text(default_config_file, file.dump());
    service_process service;
    ASSERT_TRUE(service.wait_until_serving()) << service.output();
    ASSERT_TRUE(wait_for_log([](const std::vector<std::string>& messages) {
        return has_message(messages, "sim manager: started with 0 configured device(s)");
    }));
    // The first sweep was queued on the sim thread when the manager started, and the stop is
    // queued behind it on that one thread: once the stop is logged, the sweep has run, and
    // what it would have added (clients are added by the sweep itself) is in the log before it.
    service.send(SIGTERM);
    EXPECT_EQ(service.wait_for_exit(), 0);
    const auto messages = log_messages(default_log_file);
    ASSERT_TRUE(has_message(messages, "sim manager: stopped"));
    EXPECT_FALSE(mentions(messages, "sim manager: added client"));
    EXPECT_FALSE(mentions(messages, "added device("));
    EXPECT_FALSE(mentions(messages, "sim client("));
}

TEST(sim_service, an_invalid_sim_configuration_exits_with_one_enabled_or_not) {
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        json file = sim_defaults_document();
        file["service"]["sim"]["enable"] = enabled;
        file["service"]["sim"]["devices"]["SIM0002"]["channels"]["temperature"]["mean"] = 40;
        write_text(default_config_file, file.dump());
        std::filesystem::remove(default_log_file);
        service_process service;
        EXPECT_EQ(service.wait_for_exit(), 1);
        const auto messages = log_messages(default_log_file);
        EXPECT_TRUE(has_message(messages,
                                "sim device(SIM0002) channel(temperature) has an invalid min(18)/mean(40)/max(26)/stddev(1)"));
        EXPECT_TRUE(has_message(messages, "sim configuration is invalid: skipping..."));
        EXPECT_FALSE(mentions(messages, "sim manager: initialized"));
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), "harness run has finished with error");
    }
}

}  // namespace
