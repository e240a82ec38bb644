// The vault's queue of device events: once the vault's thread falls behind, updates of one
// device that wait merge into one (the newest value of each path wins), additions and removals
// keep their order against every other event, and what waits stays bounded however many
// updates come.

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "morvex/testing/log_capture.hpp"
#include "vault/event_queue.hpp"
#include "vault/merged_update.hpp"
#include "vault/vault_fixture.hpp"

namespace {

using morvex::gateway::vault::testing::json;
using morvex::gateway::vault::testing::magnitude_patch;
using morvex::gateway::vault::testing::vault_fixture;

const std::vector<std::string> two_channels{"temperature", "relative_humidity"};

// Makes the vault's thread look behind: as many updates of a device that is not stored as it
// takes for newer updates to merge. They change nothing and reach no handle.
void fall_behind(vault_fixture& f) {
    const auto patch = magnitude_patch({"temperature"}, 0);
    for (std::size_t i = 0; i < morvex::gateway::vault::event_queue::merge_from; ++i) {
        f.update("FILLER", "usbvesko", patch, patch);
    }
}

std::vector<std::string> channels_of(const std::string& list) {
    std::vector<std::string> channels;
    std::size_t start = 0;
    for (std::size_t comma = list.find(','); comma != std::string::npos; comma = list.find(',', start)) {
        channels.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    channels.push_back(list.substr(start));
    return channels;
}

// Each step posts one event; nothing runs until the whole list is posted.
// "add S", "remove S", "set S channel[,channel...] magnitude", "insert S" (a patch with an "add"
// operation), "split S channel magnitude" (a device patch that applies with an exhaustive one that
// names a missing path), "whole S channel magnitude" (replaces the channel's whole value, so its
// path holds the magnitude's path).
void post(vault_fixture& f, const std::string& step) {
    char op[16] = {};
    char serial[16] = {};
    char channel[64] = {};
    double magnitude = 0;
    const int read = std::sscanf(step.c_str(), "%15s %15s %63s %lf", op, serial, channel, &magnitude);
    const std::string kind = op;
    if (kind == "add") {
        f.add(serial, "usbvesko", "M", two_channels);
    } else if (kind == "remove") {
        f.remove(serial, "usbvesko");
    } else if (kind == "set" && read == 4) {
        const auto patch = magnitude_patch(channels_of(channel), magnitude);
        f.update(serial, "usbvesko", patch, patch);
    } else if (kind == "split" && read == 4) {
        const auto patch = magnitude_patch({channel}, magnitude);
        auto exhaustive = patch;
        exhaustive.push_back({{"op", "replace"}, {"path", fmt::format("/channels/{}/missing", channel)}, {"value", 0}});
        f.update(serial, "usbvesko", patch, exhaustive);
    } else if (kind == "whole" && read == 4) {
        const json patch = json::array({{{"op", "replace"},
                                         {"path", fmt::format("/channels/{}/value", channel)},
                                         {"value", {{"magnitude", magnitude}, {"unit", "°C"}}}}});
        f.update(serial, "usbvesko", patch, patch);
    } else if (kind == "insert") {
        const json patch = json::array({{{"op", "add"}, {"path", "/channels/temperature/value/extra"}, {"value", 1}}});
        f.update(serial, "usbvesko", patch, patch);
    } else {
        FAIL() << "unknown step " << step;
    }
}

// What MQTT and WebSocket got: "values/S1 temperature=3 relative_humidity=2" for a values
// message, the topic alone otherwise; "update_value S1 temperature=3 ..." likewise.
std::vector<std::string> seen(const vault_fixture& f) {
    std::vector<std::string> lines;
    for (const auto& [topic, payload] : f.record.published) {
        std::string line = topic;
        if (topic.rfind("values/", 0) == 0) {
            const auto body = json::parse(payload);
            for (const auto& channel : two_channels) {
                line += fmt::format(" {}={}", channel, body[channel].value("value", -1.0));
            }
        }
        lines.push_back(line);
    }
    for (const auto& message : f.record.sent) {
        std::string line = message.value("type", "") + " " + message.value("serial", "");
        if (message.value("type", "") == "update_value") {
            for (const auto& channel : two_channels) {
                line += fmt::format(" {}={}", channel,
                                    message["exhaustive_devices"]["channels"][channel]["value"].value("magnitude", -1.0));
            }
        }
        lines.push_back(line);
    }
    return lines;
}

struct merge_case {
    std::string name;
    std::vector<std::string> steps;
    std::vector<std::string> seen;  // MQTT first, then WebSocket
};

// The fixture's documents start every magnitude at 1.5.
const std::vector<merge_case> merge_cases{
    {"updates of one device that wait merge into one, the newest value winning",
     {"add S1", "set S1 temperature 1", "set S1 temperature 2", "set S1 temperature 3"},
     {"events/S1", "meta/S1", "values/S1 temperature=1.5 relative_humidity=1.5",
      "values/S1 temperature=3 relative_humidity=1.5", "add_event S1",
      "update_value S1 temperature=3 relative_humidity=1.5"}},
    {"updates of other paths merge too, each path keeping its newest value",
     {"add S1", "set S1 temperature 1", "set S1 relative_humidity 2", "set S1 temperature 3"},
     {"events/S1", "meta/S1", "values/S1 temperature=1.5 relative_humidity=1.5",
      "values/S1 temperature=3 relative_humidity=2", "add_event S1",
      "update_value S1 temperature=3 relative_humidity=2"}},
    {"a removal and an addition keep their place: no update crosses them",
     {"add S1", "set S1 temperature 1", "remove S1", "add S1", "set S1 temperature 2", "set S1 temperature 3"},
     {"events/S1", "meta/S1", "values/S1 temperature=1.5 relative_humidity=1.5",
      "values/S1 temperature=1 relative_humidity=1.5", "events/S1", "events/S1", "meta/S1",
      "values/S1 temperature=1.5 relative_humidity=1.5", "values/S1 temperature=3 relative_humidity=1.5",
      "add_event S1", "update_value S1 temperature=1 relative_humidity=1.5", "remove_event S1", "add_event S1",
      "update_value S1 temperature=3 relative_humidity=1.5"}},
    {"an addition of another device also ends the merging",
     {"add S1", "set S1 temperature 1", "add S2", "set S1 temperature 2"},
     {"events/S1", "meta/S1", "values/S1 temperature=1.5 relative_humidity=1.5",
      "values/S1 temperature=1 relative_humidity=1.5", "events/S2", "meta/S2",
      "values/S2 temperature=1.5 relative_humidity=1.5", "values/S1 temperature=2 relative_humidity=1.5",
      "add_event S1", "update_value S1 temperature=1 relative_humidity=1.5", "add_event S2",
      "update_value S1 temperature=2 relative_humidity=1.5"}},
    {"devices merge apart and keep the order of their first waiting update",
     {"add S1", "add S2", "set S2 temperature 1", "set S1 temperature 2", "set S2 temperature 3",
      "set S1 temperature 4"},
     {"events/S1", "meta/S1", "values/S1 temperature=1.5 relative_humidity=1.5", "events/S2", "meta/S2",
      "values/S2 temperature=1.5 relative_humidity=1.5", "values/S2 temperature=3 relative_humidity=1.5",
      "values/S1 temperature=4 relative_humidity=1.5", "add_event S1", "add_event S2",
      "update_value S2 temperature=3 relative_humidity=1.5", "update_value S1 temperature=4 relative_humidity=1.5"}},
    {"a patch of other operations than replace is never merged and keeps its order",
     {"add S1", "set S1 temperature 1", "insert S1", "set S1 temperature 3", "set S1 temperature 4"},
     {"events/S1", "meta/S1", "values/S1 temperature=1.5 relative_humidity=1.5",
      "values/S1 temperature=1 relative_humidity=1.5", "values/S1 temperature=1 relative_humidity=1.5",
      "values/S1 temperature=4 relative_humidity=1.5", "add_event S1",
      "update_value S1 temperature=1 relative_humidity=1.5", "update_value S1 temperature=1 relative_humidity=1.5",
      "update_value S1 temperature=4 relative_humidity=1.5"}},
};

class update_merge : public ::testing::TestWithParam<merge_case> {};

TEST_P(update_merge, keeps_the_order_of_additions_and_removals_and_the_newest_values) {
    vault_fixture f;
    fall_behind(f);
    for (const auto& step : GetParam().steps) {
        post(f, step);
    }
    f.drain();
    EXPECT_EQ(seen(f), GetParam().seen);
}

TEST(vault_update_queue, carries_every_update_while_it_keeps_up) {
    vault_fixture f;
    for (const auto& step : {"add S1", "set S1 temperature 1", "set S1 temperature 2"}) {
        post(f, step);
    }
    f.drain();
    EXPECT_EQ(seen(f), (std::vector<std::string>{"events/S1", "meta/S1",
                                                 "values/S1 temperature=1.5 relative_humidity=1.5",
                                                 "values/S1 temperature=1 relative_humidity=1.5",
                                                 "values/S1 temperature=2 relative_humidity=1.5", "add_event S1",
                                                 "update_value S1 temperature=1 relative_humidity=1.5",
                                                 "update_value S1 temperature=2 relative_humidity=1.5"}));
}

INSTANTIATE_TEST_SUITE_P(vault, update_merge, ::testing::ValuesIn(merge_cases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(vault_update_queue, stays_bounded_however_many_updates_wait_and_reports_the_merges_once_a_minute) {
    morvex::testing::log_capture logs;
    vault_fixture f;
    post(f, "add S1");
    post(f, "add S2");
    f.drain();
    f.record.clear();

    fall_behind(f);
    for (int i = 0; i < 10000; ++i) {
        post(f, fmt::format("set S{} temperature {}", 1 + i % 2, i));
    }
    // Past the bound, one waiting update per device, whatever came.
    EXPECT_EQ(f.vault->inspect().events.size(), morvex::gateway::vault::event_queue::merge_from + 2);
    f.drain();
    EXPECT_EQ(seen(f), (std::vector<std::string>{"values/S1 temperature=9998 relative_humidity=1.5",
                                                 "values/S2 temperature=9999 relative_humidity=1.5",
                                                 "update_value S1 temperature=9998 relative_humidity=1.5",
                                                 "update_value S2 temperature=9999 relative_humidity=1.5"}));
    std::size_t reports = 0;
    for (const auto& line : logs.lines()) {
        if (line.find("vault: merged") != std::string::npos) {
            ++reports;
            EXPECT_EQ(line.rfind("[info]", 0), 0u) << line;
            EXPECT_NE(line.find("vault: merged 9998 device updates into newer ones while they waited"), std::string::npos)
                << line;
        }
    }
    EXPECT_EQ(reports, 1u);

    // Within the minute, further merges are counted but not reported.
    fall_behind(f);
    for (int i = 0; i < 3; ++i) {
        post(f, "set S1 temperature 5");
    }
    f.drain();
    reports = 0;
    for (const auto& line : logs.lines()) {
        reports += line.find("vault: merged") != std::string::npos;
    }
    EXPECT_EQ(reports, 1u);
    EXPECT_EQ(f.vault->inspect().events.size(), 0u);
}

// Merging changes how often the hooks run, never the outcome: the same steps, posted while the
// vault keeps up and while it is behind, leave the same documents, give the same failure lines,
// and the last messages carry the same values.
struct failing_case {
    std::string name;
    std::vector<std::string> steps;  // after "add S1", all while the vault is behind
    double temperature;              // the stored magnitude afterwards (both documents)
    double relative_humidity;
    std::size_t failures;  // "failed to apply patch" lines
    std::size_t waiting;   // updates of S1 that wait once merged
};

// Two good updates and then updates of further channels that do not exist, each of paths of its
// own: parts updates of different paths in all.
std::vector<std::string> updates_of_other_paths(std::size_t parts) {
    std::vector<std::string> steps{"set S1 temperature 1", "set S1 relative_humidity 2"};
    for (std::size_t i = steps.size(); i < parts; ++i) {
        steps.push_back(fmt::format("set S1 missing{} {}", i, i));
    }
    return steps;
}

constexpr std::size_t max_parts = morvex::gateway::vault::merged_update::max_parts;

const std::vector<failing_case> failing_cases{
    {"as many updates of different paths as one merge holds wait as one", updates_of_other_paths(max_parts), 1, 2,
     max_parts - 2, 1},
    {"one update of different paths more than one merge holds waits on its own", updates_of_other_paths(max_parts + 1),
     1, 2, max_parts - 1, 2},
    {"a newer update that names a missing path fails alone: the older value applies",
     {"set S1 temperature 1", "set S1 missing 2"},
     1,
     1.5,
     1,
     1},
    {"a failing update between two good ones of the same paths",
     {"set S1 temperature 1", "set S1 missing 2", "set S1 temperature 3"},
     3,
     1.5,
     1,
     1},
    {"an update of the same paths and a missing one fails whole, the older value stays",
     {"set S1 temperature 1", "set S1 temperature,missing 2"},
     1,
     1.5,
     1,
     1},
    {"an older update of more paths that fails is reported, its other values do not apply",
     {"set S1 temperature,missing 1", "set S1 temperature 2"},
     2,
     1.5,
     1,
     1},
    {"a newer update of fewer paths replaces only those",
     {"set S1 temperature,relative_humidity 1", "set S1 temperature 2"},
     2,
     1,
     0,
     1},
    {"failing updates of the same paths are each reported",
     {"set S1 missing 1", "set S1 missing 2", "set S1 relative_humidity 4", "set S1 missing 3"},
     1.5,
     4,
     3,
     1},
    {"an update whose exhaustive patch fails fails whole, on both documents",
     {"set S1 temperature 1", "split S1 temperature 2", "set S1 relative_humidity 3"},
     1,
     3,
     1,
     1},
    {"an update of a path that holds another update's path waits on its own",
     {"set S1 temperature 1", "whole S1 temperature 5", "set S1 temperature 6"},
     6,
     1.5,
     0,
     3},
};

class failing_update_merge : public ::testing::TestWithParam<failing_case> {};

struct outcome {
    json devices;
    json exhaustive_devices;
    std::vector<std::string> failures;
    std::vector<std::string> seen;
    std::size_t waiting = 0;
};

outcome run(const std::vector<std::string>& steps, bool behind) {
    morvex::testing::log_capture logs;
    vault_fixture f;
    post(f, "add S1");
    f.drain();
    f.record.clear();
    if (behind) {
        fall_behind(f);
    }
    for (const auto& step : steps) {
        post(f, step);
    }
    outcome result;
    result.waiting = f.vault->inspect().events.size() - (behind ? morvex::gateway::vault::event_queue::merge_from : 0);
    f.drain();
    result.devices = f.vault->usb_devices();
    result.exhaustive_devices = f.vault->exhaustive_usb_devices();
    for (const auto& line : logs.lines()) {
        // The level and the message, without the place in the code that logged it.
        if (const auto message = line.find("[MSG] "); line.find("failed to apply patch") != std::string::npos) {
            result.failures.push_back(line.substr(0, line.find(' ') + 1) + line.substr(message + 6));
        }
    }
    result.seen = seen(f);
    return result;
}

double magnitude_of(const json& devices, const std::string& channel) {
    return devices["S1"]["channels"][channel]["value"].value("magnitude", -1.0);
}

TEST_P(failing_update_merge, loses_no_value_that_applies_and_reports_each_update_that_fails) {
    const auto& c = GetParam();
    const auto alone = run(c.steps, false);
    const auto merged = run(c.steps, true);
    EXPECT_EQ(merged.waiting, c.waiting);
    for (const auto& devices : {merged.devices, merged.exhaustive_devices}) {
        EXPECT_EQ(magnitude_of(devices, "temperature"), c.temperature);
        EXPECT_EQ(magnitude_of(devices, "relative_humidity"), c.relative_humidity);
    }
    EXPECT_EQ(merged.devices, alone.devices);
    EXPECT_EQ(merged.exhaustive_devices, alone.exhaustive_devices);
    EXPECT_EQ(merged.failures.size(), c.failures);
    std::vector<std::string> sorted_merged = merged.failures;
    std::vector<std::string> sorted_alone = alone.failures;
    std::sort(sorted_merged.begin(), sorted_merged.end());
    std::sort(sorted_alone.begin(), sorted_alone.end());
    EXPECT_EQ(sorted_merged, sorted_alone);
    for (const auto& line : merged.failures) {
        EXPECT_EQ(line.rfind("[warning] ", 0), 0u) << line;
        EXPECT_NE(line.find("not found"), std::string::npos) << line;
    }
    // The last values message and the last update_value carry the same values either way.
    const auto last_of = [](const std::vector<std::string>& lines, const std::string& prefix) {
        std::string last;
        for (const auto& line : lines) {
            if (line.rfind(prefix, 0) == 0) {
                last = line;
            }
        }
        return last;
    };
    EXPECT_EQ(last_of(merged.seen, "values/"), last_of(alone.seen, "values/"));
    EXPECT_EQ(last_of(merged.seen, "update_value"), last_of(alone.seen, "update_value"));
}

INSTANTIATE_TEST_SUITE_P(vault, failing_update_merge, ::testing::ValuesIn(failing_cases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(vault_update_queue, a_merged_update_that_applies_nowhere_runs_no_hook) {
    const auto merged = run({"set S1 missing 1", "set S1 temperature,missing 2"}, true);
    EXPECT_TRUE(merged.seen.empty());
    EXPECT_EQ(merged.failures.size(), 2u);
    EXPECT_EQ(magnitude_of(merged.devices, "temperature"), 1.5);
}

}  // namespace
