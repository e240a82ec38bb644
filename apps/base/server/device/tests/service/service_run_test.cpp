// The real service binary, each test in its own private view of /etc/morvex and /var/log/morvex.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "morvex/testing/temp_directory.hpp"
#include "service/service_process.hpp"

namespace {

using namespace morvex::testing;
using nlohmann::json;

// The default configuration serialized through the config type's JSON conversion. Files written by
// the service are compared against this.
json default_config_document() { return json(morvex::server::device::config{}); }

// Four-space indentation, the layout that the first start's file must match byte for byte.
std::string config_file_text(const json& document) { return document.dump(4); }

TEST(service_run, logs_the_thirteen_banner_lines) {
    // An empty optional, meaning the process was ended by a signal, also fails this comparison.
    ASSERT_EQ(run_until_serving_then_stop(), 0);
    const auto messages = log_messages(default_log_file);
    // The banner starts at the first line made of 61 dashes. That line and the 12 after it must
    // all exist.
    const auto first = std::find(messages.begin(), messages.end(), std::string(61, '-'));
    ASSERT_NE(first, messages.end());
    ASSERT_GE(messages.end() - first, 13);
    const std::vector<std::string> banner(first, first + 13);
    // Empty entries mark lines that vary between builds; they are matched by pattern below at
    // indices 7 and 9. "git branch:" followed by spaces is not empty, so it is compared exactly.
    const std::vector<std::string> fixed{
        std::string(61, '-'),
        "Morvex Device Server version information",
        "executable name: morvex-device-service",
        "project name:    morvex-utilities",
        "project version: 3.8.0.0",
        "git branch:      ",
        "git tag:         v3.8.0-r7",
        "",
        "git describe:    v3.8.0-r7",
        "",
        "dev mode:        false",
        "version string:  3.8.0.0|v3.8.0-r7",
        std::string(61, '='),
    };
    for (std::size_t i = 0; i < fixed.size(); ++i) {
        if (!fixed[i].empty()) {
            EXPECT_EQ(banner[i], fixed[i]) << "line " << i + 1;
        }
    }
    EXPECT_TRUE(std::regex_match(banner[7], std::regex("git hash:        [0-9a-f]{8}"))) << banner[7];
    EXPECT_TRUE(std::regex_match(banner[9], std::regex("build time:      \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ")))
        << banner[9];
}

TEST(service_run, names_its_files_after_the_executable_whatever_the_arguments) {
    // A renamed copy of the binary shows that the names of the log and config files come from the
    // executable's name.
    const morvex::testing::temp_directory copy;
    const std::string binary = copy / "bin" / "sensor-service.bin";
    std::filesystem::create_directories(copy / "bin");
    std::filesystem::copy_file(MORVEX_SERVICE_BINARY, binary);
    // The flags and the path are passed but change nothing: /elsewhere.json is never created, and
    // the run ends normally.
    service_process service(binary, {"--help", "-c", "/elsewhere.json"});
    ASSERT_TRUE(service.wait_until_serving()) << service.output();
    service.send(SIGTERM);
    EXPECT_EQ(service.wait_for_exit(), 0);
    // The name "sensor-service.bin" becomes "sensor-service", so the extension is dropped before
    // "-log.log" and "-config.json" are added.
    EXPECT_TRUE(std::filesystem::exists("/var/log/morvex/sensor-service-log.log"));
    EXPECT_TRUE(std::filesystem::exists("/etc/morvex/sensor-service-config.json"));
    EXPECT_FALSE(std::filesystem::exists(default_log_file));
    EXPECT_FALSE(std::filesystem::exists(default_config_file));
    EXPECT_FALSE(std::filesystem::exists("/elsewhere.json"));
    const auto messages = log_messages("/var/log/morvex/sensor-service-log.log");
    EXPECT_TRUE(has_message(messages, "executable name: sensor-service"));
    EXPECT_TRUE(has_message(messages, "application gracefully exited"));
}

TEST(service_run, first_start_writes_the_defaults_and_a_second_start_leaves_them) {
    ASSERT_EQ(run_until_serving_then_stop(), 0);
    const auto messages = log_messages(default_log_file);
    EXPECT_TRUE(has_message(messages, "config file not found: creating config file(" + default_config_file +
                                          ") with default values"));
    EXPECT_TRUE(has_message(messages, "loaded config file: " + default_config_file));
    EXPECT_FALSE(mentions(messages, "active config has more values"));

    const std::string written = read_text(default_config_file);
    EXPECT_EQ(json::parse(written), default_config_document());
    EXPECT_EQ(written, config_file_text(default_config_document()));
    struct stat first {};
    ASSERT_EQ(::stat(default_config_file.c_str(), &first), 0);
    // Only the permission bits are compared: read and write for the owner, nothing for anyone
    // else.
    EXPECT_EQ(first.st_mode & 0777, 0600U);

    // Removing the log means the messages read after the second run come from that run alone.
    std::filesystem::remove(default_log_file);
    ASSERT_EQ(run_until_serving_then_stop(), 0);
    struct stat second {};
    ASSERT_EQ(::stat(default_config_file.c_str(), &second), 0);
    // A rewrite replaces the file, so the same inode and bytes mean it was left alone.
    EXPECT_EQ(second.st_ino, first.st_ino);
    EXPECT_EQ(read_text(default_config_file), written);
    const auto again = log_messages(default_log_file);
    EXPECT_FALSE(mentions(again, "config file not found"));
    EXPECT_FALSE(mentions(again, "active config has more values"));
}

struct run_rewrite_case {
    const char* name;
    std::function<void(json&)> change_file;       // applied to the defaults before the start
    std::function<void(json&)> expected_change;   // applied to the defaults: the file afterwards
};

// The file afterwards is the defaults with expected_change applied. Extra keys are dropped, a
// missing key comes back, and a mistyped, negative or non-object value falls back to the default.
// A fraction of 2.5 ends up as 2. A valid port of 12000 is kept while the stray key x is removed.
const run_rewrite_case run_rewrite_cases[] = {
    {"extra key",
     [](json& d) {
         d["service"]["http"]["extra"] = 1;
         d["unknown"] = {{"a", true}};
     },
     [](json&) {}},
    {"missing key", [](json& d) { d["service"]["usb"].erase("client_timeout"); }, [](json&) {}},
    {"mistyped value", [](json& d) { d["service"]["http"]["port"] = "8080"; }, [](json&) {}},
    {"fraction for an integer", [](json& d) { d["service"]["timer"]["min_interval"] = 2.5; },
     [](json& d) { d["service"]["timer"]["min_interval"] = 2; }},
    {"negative for an unsigned", [](json& d) { d["service"]["veskonet"]["udp_port"] = -1; }, [](json&) {}},
    {"not an object",
     [](json& d) {
         d = json::array({1, 2});
     },
     [](json&) {}},
    {"changed value kept",
     [](json& d) {
         d["service"]["http"]["port"] = 12000;
         d["service"]["x"] = 0;
     },
     [](json& d) { d["service"]["http"]["port"] = 12000; }},
};

TEST(service_run, rewrites_a_file_that_differs_from_the_record) {
    for (const auto& c : run_rewrite_cases) {
        SCOPED_TRACE(c.name);
        json file = default_config_document();
        c.change_file(file);
        // The compact dump differs in layout from the written file. The next test shows that
        // layout alone causes no rewrite, so any rewrite here comes from the content change.
        write_text(default_config_file, file.dump());
        std::filesystem::remove(default_log_file);
        ASSERT_EQ(run_until_serving_then_stop(), 0);
        json expected = default_config_document();
        c.expected_change(expected);
        // The rewritten file takes the same four-space layout as a fresh one.
        EXPECT_EQ(read_text(default_config_file), config_file_text(expected));
        EXPECT_TRUE(has_message(log_messages(default_log_file),
                                "active config has more values than the one saved: updating to the latest"));
    }
}

TEST(service_run, equal_numbers_of_another_form_are_not_rewritten) {
    json file = default_config_document();
    // These values, written in the file's two-space layout, must cause no rewrite: the file must
    // come back byte for byte and no update message may appear.
    file["service"]["sim"]["noise_fast_ratio"] = 0.2;
    file["service"]["units"]["default"]["sea_level_pressure"] = 101325;
    const std::string text = file.dump(2);
    write_text(default_config_file, text);
    ASSERT_EQ(run_until_serving_then_stop(), 0);
    EXPECT_EQ(read_text(default_config_file), text);
    EXPECT_FALSE(mentions(log_messages(default_log_file), "active config has more values"));
}

TEST(service_run, a_file_that_is_not_json_gives_the_defaults_and_stays) {
    // An unclosed object, an empty file and two documents in a row. Each must leave the defaults
    // in use and the file untouched.
    for (const std::string text : {"{ not json", "", "{} {}"}) {
        SCOPED_TRACE(text);
        write_text(default_config_file, text);
        std::filesystem::remove(default_log_file);
        ASSERT_EQ(run_until_serving_then_stop(), 0);
        EXPECT_EQ(read_text(default_config_file), text);
        const auto messages = log_messages(default_log_file);
        EXPECT_TRUE(has_message(messages, "unable to read config file(" + default_config_file +
                                              "): using default values"));
        EXPECT_TRUE(has_message(messages, "application gracefully exited"));
    }
}

// Each parameter pairs a signal with the message the service must log when that signal arrives.
class stop_signal : public ::testing::TestWithParam<std::pair<int, const char*>> {};

TEST_P(stop_signal, ends_gracefully_with_exit_code_zero) {
    service_process service;
    ASSERT_TRUE(service.wait_until_serving()) << service.output();
    service.send(GetParam().first);
    // A death by signal gives an empty optional and fails this check. The signal number is printed
    // to show which signal ended the process.
    EXPECT_EQ(service.wait_for_exit(), 0) << "signal " << service.terminating_signal();
    const auto messages = log_messages(default_log_file);
    EXPECT_TRUE(has_message(messages, GetParam().second));
    EXPECT_TRUE(has_message(messages, "signal handling done"));
    EXPECT_TRUE(has_message(messages, "harness run finished"));
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "application gracefully exited");
}

INSTANTIATE_TEST_SUITE_P(signals, stop_signal,
                         ::testing::Values(std::pair{SIGINT, "SIGINT signal caught"},
                                           std::pair{SIGTERM, "SIGTERM signal caught"},
                                           std::pair{SIGSEGV, "SIGSEGV signal caught"}));

TEST(service_run, further_signals_during_shutdown_are_absorbed) {
    service_process service;
    ASSERT_TRUE(service.wait_until_serving());
    // Three signals sent in quick succession. Exit code 0 shows that the second and third did not
    // end the process.
    service.send(SIGTERM);
    service.send(SIGINT);
    service.send(SIGSEGV);
    EXPECT_EQ(service.wait_for_exit(), 0) << "signal " << service.terminating_signal();
}

struct invalid_case {
    const char* name;
    std::function<void(json&)> change;
    const char* message;
};

// Each case sets one value out of its allowed range and names the exact message that rejects it.
const invalid_case invalid_cases[] = {
    {"qos 3", [](json& d) { d["service"]["mqtt"]["clients"]["qos"] = 3; },
     "mqtt clients qos(3) is invalid, must be 0, 1, or 2: skipping..."},
    {"detection 50", [](json& d) { d["service"]["usb"]["detection_interval"] = 50; },
     "usb detection interval(50ms) is too small minimum is 100ms: skipping..."},
    {"update interval 0", [](json& d) { d["service"]["sleep"]["update_interval"] = 0; },
     "sleep update interval(0ms) is too small, minimum is 1ms: skipping..."},
    {"libusb interval 0 with its budget 0",
     [](json& d) {
         // With both values at 0, the message expected is the one for the interval.
         d["service"]["usb"]["libusb_interval"] = 0;
         d["service"]["usb"]["libusb_max_duration"] = 0;
     },
     "usb libusb interval(0ms) is too small, minimum is 1ms: skipping..."},
};

TEST(service_run, an_invalid_setting_ends_the_run_with_exit_code_one) {
    for (const auto& c : invalid_cases) {
        SCOPED_TRACE(c.name);
        json file = default_config_document();
        c.change(file);
        write_text(default_config_file, file.dump());
        std::filesystem::remove(default_log_file);
        // No wait_until_serving here: the process must end on its own, and wait_for_exit blocks
        // until it does.
        service_process service;
        EXPECT_EQ(service.wait_for_exit(), 1);
        const auto messages = log_messages(default_log_file);
        EXPECT_TRUE(has_message(messages, c.message));
        EXPECT_TRUE(has_message(messages, "on_run failed"));
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), "harness run has finished with error");
    }
}

// A libusb events budget at or above its interval is run as configured, with one warning.
TEST(service_run, a_libusb_budget_not_below_its_interval_runs_with_one_warning) {
    // The text must match exactly, and the count below requires that it appears exactly once.
    const std::string warning =
        "usb libusb max duration(40ms) is not below the usb libusb interval(25ms), which "
        "should bound it: a pass of libusb events may take the whole interval";
    json file = default_config_document();
    file["service"]["usb"]["libusb_max_duration"] = 40;
    std::filesystem::remove(default_log_file);
    // Writes the file, starts the binary and waits until it serves. The log was removed just
    // before, so the count covers this run only.
    configured_service service(file.dump());
    ASSERT_TRUE(service.serving) << service.process->output();
    EXPECT_EQ(service.stop(), 0);
    const auto messages = log_messages(default_log_file);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), warning), 1);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "application gracefully exited");
    // The value of 40 stays in the file, so it is neither rewritten nor replaced by a default.
    EXPECT_EQ(json::parse(read_text(default_config_file))["service"]["usb"]["libusb_max_duration"], 40);
}

TEST(service_run, an_uncreatable_log_directory_is_reported_on_standard_output) {
    // A read-only file system over /var/log, inside this test's own mount namespace.
    ASSERT_EQ(::mount("tmpfs", "/var/log", "tmpfs", MS_RDONLY, nullptr), 0) << std::strerror(errno);
    // The child starts after the mount in the same mount namespace, so it sees the read-only
    // /var/log.
    service_process service;
    EXPECT_EQ(service.wait_for_exit(), 1);
    // The whole console output must be this single line, naming the directory and the read-only
    // error.
    EXPECT_EQ(service.output(), "Error: Unable to create log directory: /var/log/morvex (" +
                                    std::string(std::strerror(EROFS)) + ")\n");
    ::umount("/var/log");
}

TEST(service_run, the_pool_threads_carry_their_names) {
    service_process service;
    ASSERT_TRUE(service.wait_until_serving()) << service.output();
    // The names are read while the process is still serving. Each pool name must appear exactly
    // once among them.
    auto names = service.thread_names();
    service.send(SIGTERM);
    EXPECT_EQ(service.wait_for_exit(), 0);
    for (const auto& name : pool_thread_names()) {
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
    }
}

// Each line's location is the source's path below the checkout, wherever the checkout lives.
TEST(service_run, log_locations_hold_no_path_of_the_checkout) {
    service_process service;
    ASSERT_TRUE(service.wait_until_serving()) << service.output();
    service.send(SIGTERM);
    EXPECT_EQ(service.wait_for_exit(), 0);
    // The checkout's absolute path must not appear anywhere, in either the log file or the console
    // output.
    const std::string checkout = std::filesystem::weakly_canonical(MORVEX_SOURCE_DIR).string();
    // Captures the path between "[LOC] " and "#L", followed by digits and a space.
    const std::regex location("\\[LOC\\] ([^ ]*)#L[0-9]+ ");
    for (const auto& [name, text] : {std::pair{"log file", read_text(default_log_file)},
                                     std::pair{"console", service.output()}}) {
        EXPECT_EQ(text.find(checkout), std::string::npos) << name;
        int locations = 0;
        for (std::sregex_iterator it(text.begin(), text.end(), location), end; it != end; ++it, ++locations) {
            const std::string path = (*it)[1];
            // The path must be relative: find returns 0 only for a prefix, so a leading "/", "./"
            // or "../" fails the check.
            EXPECT_TRUE(path.find('/') != 0 && path.find("./") != 0 && path.find("../") != 0) << name << ": " << path;
        }
        // More than 10 locations, covering both the service's own sources and the common sources.
        EXPECT_GT(locations, 10) << name;
        EXPECT_NE(text.find("[LOC] apps/base/server/device/"), std::string::npos) << name;
        EXPECT_NE(text.find("[LOC] common/src/"), std::string::npos) << name;
    }
}

TEST(service_run, the_password_never_reaches_a_log_line) {
    json file = default_config_document();
    file["service"]["mqtt"]["clients"]["defaults"]["password"] = "hunter2-secret";
    file["service"]["x"] = 1;  // forces a rewrite, which logs the document again
    write_text(default_config_file, file.dump());
    service_process service;
    ASSERT_TRUE(service.wait_until_serving());
    service.send(SIGTERM);
    EXPECT_EQ(service.wait_for_exit(), 0);
    EXPECT_EQ(read_text(default_log_file).find("hunter2-secret"), std::string::npos);
    EXPECT_EQ(service.output().find("hunter2-secret"), std::string::npos);
    // The document logged on rewrite shows the password masked as four asterisks.
    EXPECT_NE(read_text(default_log_file).find("\"password\": \"****\""), std::string::npos);
    // The file keeps it.
    EXPECT_EQ(json::parse(read_text(default_config_file))["service"]["mqtt"]["clients"]["defaults"]["password"],
              "hunter2-secret");
}

}  // namespace
