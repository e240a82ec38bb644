// The start-up checks of the simulator's settings: every rule with its message, in one table.

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/device/sim/utils.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using namespace morvex::device::sim::utils;

// The simulator's settings as validate_config takes them, on their defaults.
struct settings {
    // Defaults every case starts from. Publish 50 ms is two 25 ms ticks, and the table's messages
    // spell out these numbers, e.g. "publish 60 tick 25" expects tick_interval(25ms), so changing
    // a default means rewriting those expected strings.
    milliseconds manager_interval{500};
    milliseconds tick_interval{25};
    milliseconds publish_interval{50};
    milliseconds noise_slow_period{30000};
    // The table relies on what this returns: SIM0001 with model VCP-GOS360 and a single
    // temperature channel of min 15, mean 22, max 30, stddev 2, and SIM0002 with model VCP-WYL520
    // and an atmospheric_pressure channel carrying a wave with amplitude, period and phase.
    json devices = default_devices();
    // Must be finite and not negative; 0 passes, as "fast ratio 0" shows.
    double noise_fast_ratio = 0.2;
};

// Returns a reference into s.devices, so a case edits the settings in place. Non-const nlohmann
// operator[] inserts a missing serial or key, which is how "virtual channel given" creates
// dew_point on SIM0002.
json& channel(settings& s, const char* serial, const char* key) { return s.devices[serial]["channels"][key]; }
// Shortcut for the one channel of SIM0001, the channel most range and period cases change.
json& sim1_temperature(settings& s) { return channel(s, "SIM0001", "temperature"); }
// Shortcut for the SIM0002 channel that has a wave, for the wave cases.
json& sim2_pressure(settings& s) { return channel(s, "SIM0002", "atmospheric_pressure"); }

// A complete channel whose period, 30000, is 600 × 50. A case that adds it or renames a channel to
// it fails only on the channel count or the channel name, not on the definition.
const json one_temperature = json::parse(R"({"min": 15, "max": 30, "mean": 22, "stddev": 2, "period": 30000})");

// Messages print these as "nan" and "inf", e.g. "period(nanms)".
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// One row. name labels failures, change is applied to fresh default settings, and message is the
// exact text of the single warning expected, with nothing after the "[MSG] " prefix.
struct check_case {
    // Shown through SCOPED_TRACE when a check of this row fails.
    const char* name;
    // Edits the default settings; it may change several fields at once to pin the order of the
    // checks.
    std::function<void(settings&)> change;
    // Compared with the warning text after the "[MSG] " marker.
    const char* message;  // empty: the settings pass
};

// Rows follow the order of the checks, and each row breaks one rule so its message is the first
// failure. Rows that break two rules ("first failure only", "devices in key order", "range checked
// before period", "period checked before wave", "channels in model order") prove that only the
// first failure is reported. Channel periods are truncated to whole milliseconds: 30000.9 becomes
// 30000 = 600 × 50 and passes, while 0.5 becomes 0 and fails. 9007199254740950 is 50 ×
// 180143985094819 and below 2^53, so the double holds it exactly and it passes. Huge periods print
// in six significant digits, as in 1e+30ms and 9.22337e+18ms.
const check_case check_cases[] = {
    // validate_config, in its order.
    {"defaults", [](settings&) {}, ""},
    {"manager interval 0", [](settings& s) { s.manager_interval = milliseconds(0); },
     "sim manager_interval(0ms) must be positive"},
    {"manager interval -3", [](settings& s) { s.manager_interval = milliseconds(-3); },
     "sim manager_interval(-3ms) must be positive"},
    {"manager interval 1", [](settings& s) { s.manager_interval = milliseconds(1); }, ""},
    {"publish 60 tick 25", [](settings& s) { s.publish_interval = milliseconds(60); },
     "sim publish_interval(60ms) must be a positive multiple of sim tick_interval(25ms)"},
    {"publish 0", [](settings& s) { s.publish_interval = milliseconds(0); },
     "sim publish_interval(0ms) must be a positive multiple of sim tick_interval(25ms)"},
    {"tick 0", [](settings& s) { s.tick_interval = milliseconds(0); },
     "sim publish_interval(50ms) must be a positive multiple of sim tick_interval(0ms)"},
    {"tick -25", [](settings& s) { s.tick_interval = milliseconds(-25); },
     "sim publish_interval(50ms) must be a positive multiple of sim tick_interval(-25ms)"},
    {"publish equal to tick", [](settings& s) { s.publish_interval = milliseconds(25); }, ""},
    {"fast ratio nan", [](settings& s) { s.noise_fast_ratio = nan; },
     "sim noise_fast_ratio(nan) must be finite and non-negative"},
    {"fast ratio inf", [](settings& s) { s.noise_fast_ratio = infinity; },
     "sim noise_fast_ratio(inf) must be finite and non-negative"},
    {"fast ratio -0.1", [](settings& s) { s.noise_fast_ratio = -0.1; },
     "sim noise_fast_ratio(-0.1) must be finite and non-negative"},
    {"fast ratio 0", [](settings& s) { s.noise_fast_ratio = 0.0; }, ""},
    {"slow period 0", [](settings& s) { s.noise_slow_period = milliseconds(0); },
     "sim noise_slow_period(0ms) must be positive"},
    {"first failure only", [](settings& s) { s.manager_interval = milliseconds(0); s.devices = 1; },
     "sim manager_interval(0ms) must be positive"},

    // validate_devices: the document and each device.
    {"devices empty", [](settings& s) { s.devices = json::object(); }, ""},
    {"devices array", [](settings& s) { s.devices = json::array(); }, "sim devices config must be a JSON object"},
    {"devices null", [](settings& s) { s.devices = nullptr; }, "sim devices config must be a JSON object"},
    {"serial unknown", [](settings& s) { s.devices["SIMX"] = s.devices["SIM0001"]; },
     "sim device serial(SIMX) is not a valid serial number"},
    {"serial empty", [](settings& s) { s.devices[""] = s.devices["SIM0001"]; },
     "sim device serial() is not a valid serial number"},
    {"serial production kind", [](settings& s) { s.devices["A123456"] = s.devices["SIM0001"]; }, ""},
    {"serial placeholder", [](settings& s) { s.devices["UNDEF"] = s.devices["SIM0001"]; }, ""},
    {"model missing", [](settings& s) { s.devices["SIM0001"].erase("model"); },
     "sim device(SIM0001) is missing a model"},
    {"model a number", [](settings& s) { s.devices["SIM0001"]["model"] = 360; },
     "sim device(SIM0001) is missing a model"},
    {"device not an object", [](settings& s) { s.devices["SIM0001"] = "VCP-GOS360"; },
     "sim device(SIM0001) is missing a model"},
    {"model of the catalogue only", [](settings& s) { s.devices["SIM0001"]["model"] = "VCP-GOS360-CAL"; },
     "sim device(SIM0001) has unsupported model(VCP-GOS360-CAL)"},
    {"model unknown", [](settings& s) { s.devices["SIM0001"]["model"] = "USB-GOS360"; },
     "sim device(SIM0001) has unsupported model(USB-GOS360)"},
    {"channels missing", [](settings& s) { s.devices["SIM0001"].erase("channels"); },
     "sim device(SIM0001) is missing a channels object"},
    {"channels array", [](settings& s) { s.devices["SIM0001"]["channels"] = json::array(); },
     "sim device(SIM0001) is missing a channels object"},
    {"channels one too many",
     [](settings& s) { s.devices["SIM0001"]["channels"]["humidity"] = one_temperature; },
     "sim device(SIM0001) channels count(2) does not match model(VCP-GOS360)'s real channel count(1)"},
    {"channel of another name",
     [](settings& s) { s.devices["SIM0001"]["channels"] = {{"humidity", one_temperature}}; },
     "sim device(SIM0001) is missing channel(temperature) required by model(VCP-GOS360)"},
    {"virtual channel given",
     [](settings& s) { s.devices["SIM0002"]["channels"].erase("temperature"); channel(s, "SIM0002", "dew_point") = one_temperature; },
     "sim device(SIM0002) is missing channel(temperature) required by model(VCP-WYL520)"},
    {"devices in key order", [](settings& s) { s.devices["SIM0002"].erase("model"); s.devices["SIM0001"].erase("model"); },
     "sim device(SIM0001) is missing a model"},

    // Channel definitions.
    {"min missing", [](settings& s) { sim1_temperature(s).erase("min"); },
     "sim device(SIM0001) channel(temperature) is missing required fields"},
    {"max a string", [](settings& s) { sim1_temperature(s)["max"] = "30"; },
     "sim device(SIM0001) channel(temperature) is missing required fields"},
    {"mean null", [](settings& s) { sim1_temperature(s)["mean"] = nullptr; },
     "sim device(SIM0001) channel(temperature) is missing required fields"},
    {"stddev a boolean", [](settings& s) { sim1_temperature(s)["stddev"] = true; },
     "sim device(SIM0001) channel(temperature) is missing required fields"},
    {"period missing", [](settings& s) { sim1_temperature(s).erase("period"); },
     "sim device(SIM0001) channel(temperature) is missing required fields"},
    {"channel not an object", [](settings& s) { sim1_temperature(s) = 22; },
     "sim device(SIM0001) channel(temperature) is missing required fields"},
    {"mean above max", [](settings& s) { sim1_temperature(s)["mean"] = 31; },
     "sim device(SIM0001) channel(temperature) has an invalid min(15)/mean(31)/max(30)/stddev(2)"},
    {"mean below min", [](settings& s) { sim1_temperature(s)["mean"] = 14.5; },
     "sim device(SIM0001) channel(temperature) has an invalid min(15)/mean(14.5)/max(30)/stddev(2)"},
    {"min above max", [](settings& s) { sim1_temperature(s)["min"] = 31; sim1_temperature(s)["mean"] = 31; },
     "sim device(SIM0001) channel(temperature) has an invalid min(31)/mean(31)/max(30)/stddev(2)"},
    {"stddev negative", [](settings& s) { sim1_temperature(s)["stddev"] = -0.5; },
     "sim device(SIM0001) channel(temperature) has an invalid min(15)/mean(22)/max(30)/stddev(-0.5)"},
    {"min nan", [](settings& s) { sim1_temperature(s)["min"] = nan; },
     "sim device(SIM0001) channel(temperature) has an invalid min(nan)/mean(22)/max(30)/stddev(2)"},
    {"max 1e309 parses as infinite", [](settings& s) { sim1_temperature(s)["max"] = infinity; },
     "sim device(SIM0001) channel(temperature) has an invalid min(15)/mean(22)/max(inf)/stddev(2)"},
    {"stddev 0, mean at min", [](settings& s) { sim1_temperature(s)["stddev"] = 0; sim1_temperature(s)["mean"] = 15; }, ""},
    {"mean at max", [](settings& s) { sim1_temperature(s)["mean"] = 30.0; }, ""},
    {"min equal to max", [](settings& s) { sim1_temperature(s)["min"] = 22; sim1_temperature(s)["max"] = 22; }, ""},

    // Channel periods: whole milliseconds, a positive multiple of the publish interval.
    {"period 30010", [](settings& s) { sim1_temperature(s)["period"] = 30010; },
     "sim device(SIM0001) channel(temperature) period(30010ms) must be a positive multiple of publish_interval(50ms)"},
    {"period 30000.9 truncated", [](settings& s) { sim1_temperature(s)["period"] = 30000.9; }, ""},
    {"period 0.5 truncated to 0", [](settings& s) { sim1_temperature(s)["period"] = 0.5; },
     "sim device(SIM0001) channel(temperature) period(0ms) must be a positive multiple of publish_interval(50ms)"},
    {"period -50", [](settings& s) { sim1_temperature(s)["period"] = -50; },
     "sim device(SIM0001) channel(temperature) period(-50ms) must be a positive multiple of publish_interval(50ms)"},
    {"period 50", [](settings& s) { sim1_temperature(s)["period"] = 50; }, ""},
    {"period 1e30", [](settings& s) { sim1_temperature(s)["period"] = 1e30; },
     "sim device(SIM0001) channel(temperature) period(1e+30ms) must be a positive multiple of publish_interval(50ms)"},
    {"period -1e30", [](settings& s) { sim1_temperature(s)["period"] = -1e30; },
     "sim device(SIM0001) channel(temperature) period(-1e+30ms) must be a positive multiple of publish_interval(50ms)"},
    {"period 2^63", [](settings& s) { sim1_temperature(s)["period"] = 9223372036854775808.0; },
     "sim device(SIM0001) channel(temperature) period(9.22337e+18ms) must be a positive multiple of publish_interval(50ms)"},
    {"period of the largest unsigned", [](settings& s) { sim1_temperature(s)["period"] = 18446744073709551615ULL; },
     "sim device(SIM0001) channel(temperature) period(1.84467e+19ms) must be a positive multiple of publish_interval(50ms)"},
    {"period nan", [](settings& s) { sim1_temperature(s)["period"] = nan; },
     "sim device(SIM0001) channel(temperature) period(nanms) must be a positive multiple of publish_interval(50ms)"},
    {"period inf", [](settings& s) { sim1_temperature(s)["period"] = infinity; },
     "sim device(SIM0001) channel(temperature) period(infms) must be a positive multiple of publish_interval(50ms)"},
    {"period large multiple", [](settings& s) { sim1_temperature(s)["period"] = 9007199254740950LL; }, ""},

    // The optional wave.
    {"wave null", [](settings& s) { sim2_pressure(s)["wave"] = nullptr; },
     "sim device(SIM0002) channel(atmospheric_pressure) has an invalid wave definition"},
    {"wave a number", [](settings& s) { sim2_pressure(s)["wave"] = 800; },
     "sim device(SIM0002) channel(atmospheric_pressure) has an invalid wave definition"},
    {"wave without phase", [](settings& s) { sim2_pressure(s)["wave"].erase("phase"); },
     "sim device(SIM0002) channel(atmospheric_pressure) has an incomplete wave definition"},
    {"wave amplitude a string", [](settings& s) { sim2_pressure(s)["wave"]["amplitude"] = "800"; },
     "sim device(SIM0002) channel(atmospheric_pressure) has an incomplete wave definition"},
    {"wave period 0", [](settings& s) { sim2_pressure(s)["wave"]["period"] = 0; },
     "sim device(SIM0002) channel(atmospheric_pressure) has an invalid wave definition"},
    {"wave period negative", [](settings& s) { sim2_pressure(s)["wave"]["period"] = -1; },
     "sim device(SIM0002) channel(atmospheric_pressure) has an invalid wave definition"},
    {"wave amplitude negative", [](settings& s) { sim2_pressure(s)["wave"]["amplitude"] = -1; },
     "sim device(SIM0002) channel(atmospheric_pressure) has an invalid wave definition"},
    {"wave phase nan", [](settings& s) { sim2_pressure(s)["wave"]["phase"] = nan; },
     "sim device(SIM0002) channel(atmospheric_pressure) has an invalid wave definition"},
    {"wave period inf", [](settings& s) { sim2_pressure(s)["wave"]["period"] = infinity; },
     "sim device(SIM0002) channel(atmospheric_pressure) has an invalid wave definition"},
    {"wave amplitude 0, negative phase", [](settings& s) { sim2_pressure(s)["wave"]["amplitude"] = 0; sim2_pressure(s)["wave"]["phase"] = -1.5; }, ""},
    {"wave with extra member", [](settings& s) { sim2_pressure(s)["wave"]["unit"] = "pa"; }, ""},
    {"wave on a one-channel device", [](settings& s) { sim1_temperature(s)["wave"] = {{"amplitude", 1}, {"period", 1000}, {"phase", 0}}; }, ""},
    {"range checked before period", [](settings& s) { sim1_temperature(s)["mean"] = 40; sim1_temperature(s)["period"] = 1; },
     "sim device(SIM0001) channel(temperature) has an invalid min(15)/mean(40)/max(30)/stddev(2)"},
    {"period checked before wave", [](settings& s) { sim2_pressure(s)["period"] = 7; sim2_pressure(s)["wave"] = nullptr; },
     "sim device(SIM0002) channel(atmospheric_pressure) period(7ms) must be a positive multiple of publish_interval(50ms)"},
    {"channels in model order", [](settings& s) { channel(s, "SIM0002", "relative_humidity").erase("min"); sim2_pressure(s).erase("max"); },
     "sim device(SIM0002) channel(atmospheric_pressure) is missing required fields"},
    {"other members ignored", [](settings& s) { s.devices["SIM0001"]["note"] = 1; sim1_temperature(s)["unit"] = "c"; }, ""},
    {"serial with control bytes cut for the log",
     [](settings& s) { s.devices[std::string("S\x01") + std::string(80, 'x')] = 1; },
     "sim device serial(S\\x01xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...) is not a valid serial number"},
};

// Runs every row against validate_config, checking both the returned bool and the logged warning.
TEST(validate_config, every_rule_passes_or_fails_with_its_message) {
    for (const auto& c : check_cases) {
        // Adds the row's name to any failure message, because every row runs inside this one test.
        SCOPED_TRACE(c.name);
        // Fresh defaults for each row, so no row's edit carries into the next.
        settings s;
        // For the last row the device value is 1, not an object, yet the serial message is
        // expected, so the serial is checked before the device's contents.
        c.change(s);
        // Each row gets its own capture object, made after the edit and right before the call.
        morvex::testing::log_capture capture;
        // Passing means no message is expected; any expected message means the call must return
        // false.
        const bool valid = validate_config(s.manager_interval, s.tick_interval, s.publish_interval,
                                           s.noise_slow_period, s.devices, s.noise_fast_ratio);
        const std::string expected = c.message;
        EXPECT_EQ(valid, expected.empty());
        std::vector<std::string> warnings;
        // Keeps only warning lines and strips everything up to and including "[MSG] ", 6
        // characters, to leave the bare message.
        for (const auto& line : capture.lines()) {
            // rfind at position 0 is a starts-with test for the "[warning] " prefix.
            if (line.rfind("[warning] ", 0) == 0) {
                warnings.push_back(line.substr(line.find("[MSG] ") + 6));
            }
        }
        // A passing row must log no warning. The streamed front() is evaluated only when the
        // expectation fails, which is exactly when a warning exists.
        if (expected.empty()) {
            EXPECT_TRUE(warnings.empty()) << warnings.front();
        } else {
            // Exactly one warning per failing row. ASSERT ends the whole test here, skipping the
            // remaining rows, so front() below is reached only with one element.
            ASSERT_EQ(warnings.size(), 1U) << (warnings.empty() ? "" : warnings.front());
            EXPECT_EQ(warnings.front(), expected);
        }
    }
}

// validate_devices takes its own publish interval and checks it directly. Its message,
// "publish_interval(0)", carries no "ms", unlike validate_config's.
TEST(validate_devices, checks_its_own_publish_interval) {
    morvex::testing::log_capture capture;
    // A zero interval fails before any device is looked at.
    EXPECT_FALSE(validate_devices(default_devices(), milliseconds(0)));
    EXPECT_TRUE(capture.contains("[warning] ") && capture.contains("sim publish_interval(0) must be positive"));
    EXPECT_TRUE(validate_devices(default_devices(), milliseconds(50)));
    // An empty devices object passes, even with a 1 ms interval.
    EXPECT_TRUE(validate_devices(json::object(), milliseconds(1)));
    // Every default period is a multiple of 1 ms, and 30000 of 30000.
    EXPECT_TRUE(validate_devices(default_devices(), milliseconds(30000)));
    // 30000 passes but 60000 fails, so at least one default channel period is not a multiple of
    // 60000.
    EXPECT_FALSE(validate_devices(default_devices(), milliseconds(60000)));
}

// One direct call to is_valid_channel_parameters and whether it must accept.
struct parameter_case {
    double min, max, mean, stddev;
    bool valid;
};

// Accepted rows keep mean within [min, max], including at either end and with min equal to max.
// Every NaN, infinity, reversed range or negative stddev, even -1e-9, is rejected.
TEST(is_valid_channel_parameters, needs_finite_ordered_values_and_a_non_negative_stddev) {
    const parameter_case cases[] = {
        {0, 10, 5, 1, true},     {0, 0, 0, 0, true},      {0, 10, 0, 0, true},   {0, 10, 10, 0, true},
        {10, 0, 5, 1, false},    {0, 10, -1, 1, false},   {0, 10, 11, 1, false}, {0, 10, 5, -1e-9, false},
        {nan, 10, 5, 1, false},  {0, nan, 5, 1, false},   {0, 10, nan, 1, false}, {0, 10, 5, nan, false},
        {-infinity, 10, 5, 1, false}, {0, infinity, 5, 1, false}, {0, 10, 5, infinity, false},
    };
    for (const auto& c : cases) {
        // The streamed four values identify the failing row, since the rows have no names.
        EXPECT_EQ(is_valid_channel_parameters(c.min, c.max, c.mean, c.stddev), c.valid)
            << c.min << " " << c.max << " " << c.mean << " " << c.stddev;
    }
}

}  // namespace
