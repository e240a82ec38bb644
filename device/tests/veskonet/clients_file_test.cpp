#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/device/veskonet/clients_file.hpp"
#include "morvex/testing/files.hpp"
#include "morvex/testing/log_capture.hpp"
#include "morvex/testing/temp_directory.hpp"

namespace morvex::device::veskonet {
namespace {

using nlohmann::json;

// Entries are read in member order; bad ones are skipped with their message, ports outside 1 to
// 65535 included, and the valid ones of the same file still count.
TEST(hub_clients_file, reading_skips_bad_entries_with_a_message) {
    morvex::testing::log_capture log;
    const auto document = json::parse(R"({"veskonet": {"clients": {
        "a": {"host": "10.0.0.1", "port": 10395},
        "b": {"port": 10395},
        "c": {"host": "10.0.0.3", "port": "10395"},
        "d": {"host": "10.0.0.4", "port": 0},
        "e": {"host": "10.0.0.5", "port": 70000},
        "f": {"host": "10.0.0.6", "port": -1},
        "g": {"host": "hub.local", "port": 12345.5},
        "h": [1, 2]}}, "other": true})");
    const auto entries = read_clients_document(document, "file");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].host, "10.0.0.1");
    EXPECT_EQ((*entries)[0].port, 10395);
    EXPECT_TRUE(log.contains("persisted client key(b) has invalid or missing host, skipping"));
    EXPECT_TRUE(log.contains("persisted client key(c) has invalid or missing port, skipping"));
    for (const char* member : {"d", "e", "f", "g"}) {
        EXPECT_TRUE(log.contains(std::string("persisted client key(") + member + ") has port or host out of range"))
            << member;
    }
    EXPECT_FALSE(read_clients_document(json::parse(R"({"veskonet": {"clients": []}})"), "x"));
    EXPECT_FALSE(read_clients_document(json::parse(R"([1])"), "x"));
    EXPECT_TRUE(log.contains("veskonet manager: invalid clients file(x)"));
}

// Persisting adds only what no entry dials (matched by host and port, whatever its name), keeps
// unknown members, writes 0600, and keeps a damaged file as ".bak" before replacing it.
TEST(hub_clients_file, persisting_is_atomic_matched_and_keeps_a_damaged_file) {
    morvex::testing::temp_directory dir;
    const auto path = dir / "clients.json";
    morvex::testing::write_text(path.string(),
                                R"({"keep": 1, "veskonet": {"clients": {"my hub": {"host": "10.0.0.1", "port": 10395, "note": "x"}}}})");
    ASSERT_TRUE(persist_clients_file(path, {{"", "10.0.0.1", 10395}, {"", "10.0.0.2", 10395}}));
    const auto written = json::parse(morvex::testing::read_text(path.string()));
    EXPECT_EQ(written, json::parse(R"({"keep": 1, "veskonet": {"clients": {
        "my hub": {"host": "10.0.0.1", "port": 10395, "note": "x"},
        "10.0.0.2:10395": {"host": "10.0.0.2", "port": 10395}}}})"));
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(morvex::testing::read_text(path.string()).find("    \"keep\""), 2u);

    for (const std::string damaged : {"{not json", R"({"veskonet": {"clients": [1]}})", R"([1, 2])"}) {
        morvex::testing::write_text(path.string(), damaged);
        ASSERT_TRUE(persist_clients_file(path, {{"", "10.0.0.9", 1}}));
        EXPECT_EQ(morvex::testing::read_text(path.string() + ".bak"), damaged);
        EXPECT_EQ(json::parse(morvex::testing::read_text(path.string())),
                  json::parse(R"({"veskonet": {"clients": {"10.0.0.9:1": {"host": "10.0.0.9", "port": 1}}}})"));
    }
}

// Without HOME there is no per-user file, and nothing is looked for in the temporary directory.
TEST(hub_clients_file, no_user_file_without_home) {
    const char* saved = std::getenv("HOME");
    const std::string home = saved != nullptr ? saved : "";
    unsetenv("HOME");
    EXPECT_TRUE(get_veskonet_clients_file("morvex-veskonet-clients-config.json", false).empty());
    if (saved != nullptr) {
        setenv("HOME", home.c_str(), 1);
    }
}

}  // namespace
}  // namespace morvex::device::veskonet
