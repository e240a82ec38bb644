// The vault's queue of device events: once the vault's thread falls behind, updates of one
// device that wait merge into one (the newest value of each path wins), additions and removals
// keep their order against every other event, and what waits stays bounded however many
// updates come.

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "morvex/testing/log_capture.hpp"
#include "vault/event_queue.hpp"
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

// Each step posts one event; nothing runs until the whole list is posted.
// "add S", "remove S", "set S channel magnitude", "insert S" (a patch with an "add" operation).
void post(vault_fixture& f, const std::string& step) {
    char op[16] = {};
    char serial[16] = {};
    char channel[32] = {};
    double magnitude = 0;
    const int read = std::sscanf(step.c_str(), "%15s %15s %31s %lf", op, serial, channel, &magnitude);
    const std::string kind = op;
    if (kind == "add") {
        f.add(serial, "usbvesko", "M", two_channels);
    } else if (kind == "remove") {
        f.remove(serial, "usbvesko");
    } else if (kind == "set" && read == 4) {
        const auto patch = magnitude_patch({channel}, magnitude);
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

TEST(vault_update_queue, merged_updates_apply_as_one_patch_so_a_part_that_cannot_apply_stops_all) {
    vault_fixture f;
    post(f, "add S1");
    f.drain();
    f.record.clear();
    fall_behind(f);
    post(f, "set S1 temperature 1");
    post(f, "set S1 missing 2");
    f.drain();
    EXPECT_TRUE(seen(f).empty());
    EXPECT_EQ(f.vault->usb_devices()["S1"]["channels"]["temperature"]["value"]["magnitude"], 1.5);
}

}  // namespace
