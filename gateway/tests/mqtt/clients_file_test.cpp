/*
 * Exercises the loading and writing of the MQTT clients file against real files: a missing file is
 * created as an empty document with mode 0600, and a broken one is copied to a backup before being
 * replaced. A broken file whose backup cannot be written is left untouched, and good or unreadable
 * files are left alone. The tests also check the sorted, four-space layout of written entries, how
 * each setting is chosen between an entry and the defaults, and how the file's path is resolved.
 * Two cases mount a tmpfs or a read-only bind mount, so they need the right to mount.
 */
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/common/json/document.hpp"
#include "morvex/gateway/mqtt/clients_file.hpp"
#include "morvex/testing/files.hpp"
#include "morvex/testing/log_capture.hpp"
#include "morvex/testing/temp_directory.hpp"

namespace {

using nlohmann::json;
namespace mqtt = morvex::gateway::mqtt;
namespace utils = morvex::gateway::mqtt::utils;

// The exact text written for a missing or replaced file: four-space indentation and no trailing
// newline, since the tests compare whole contents.
const char* const empty_file = "{\n    \"mqtt\": {\n        \"clients\": {}\n    }\n}";

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type
// bits, so a regular file created as 0600 gives 0100600 & 07777 = 0600.
unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// There is nothing to keep yet, so no backup may appear beside the new file.
TEST(mqtt_clients_file, a_missing_file_is_created_empty_and_private) {
    morvex::testing::temp_directory dir;
    const auto path = dir / "clients.json";
    morvex::testing::log_capture capture;
    ASSERT_TRUE(utils::load_clients_file(path, {}));
    EXPECT_EQ(morvex::testing::read_text(path), empty_file);
    EXPECT_EQ(mode_of(path), 0600U);
    EXPECT_FALSE(std::filesystem::exists(utils::backup_path(path)));
    EXPECT_TRUE(capture.contains("mqtt client file(" + path.string() + ") is missing: creating with defaults"));
}

// The parent directory does not exist, so creation fails; an empty path fails as well.
TEST(mqtt_clients_file, a_file_that_cannot_be_created_fails) {
    morvex::testing::temp_directory dir;
    morvex::testing::log_capture capture;
    EXPECT_FALSE(utils::load_clients_file(dir / "no such directory" / "clients.json", {}));
    EXPECT_TRUE(capture.contains("unable to create mqtt clients default file("));
    EXPECT_FALSE(utils::load_clients_file({}, {}));
}

// The content written before loading, and a fragment the load must log for it.
struct repair_case {
    const char* label;
    std::string content;
    std::string message;
};

// Every case must end with the empty document in place, the old content byte for byte in the
// backup, both files at 0600, and no logged line carrying the password. Unparsable content is
// reported like a missing file.
TEST(mqtt_clients_file, a_broken_file_is_kept_as_backup_before_it_is_replaced) {
    const std::vector<repair_case> cases{
        {"not JSON", R"({"mqtt": {"clients": {"a": {"password": "secret")", "is missing: creating with defaults"},
        {"port 0", R"({"mqtt":{"clients":{"a":{"port":0,"password":"secret"}}}})",
         "mqtt client 'a' port must be greater than zero (after defaults applied)"},
        {"clients as array", R"({"mqtt":{"clients":["a"]}})", "is invalid: restoring defaults"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        morvex::testing::temp_directory dir;
        const auto path = dir / "clients.json";
        morvex::testing::write_text(path, c.content);
        morvex::testing::log_capture capture;
        ASSERT_TRUE(utils::load_clients_file(path, {}));
        EXPECT_EQ(morvex::testing::read_text(path), empty_file);
        const auto backup = dir / "clients.json.bak";
        EXPECT_EQ(morvex::testing::read_text(backup), c.content);
        EXPECT_EQ(mode_of(backup), 0600U);
        EXPECT_EQ(mode_of(path), 0600U);
        EXPECT_TRUE(capture.contains(c.message));
        EXPECT_TRUE(capture.contains("its previous content is kept in(" + backup.string() + ")"));
        EXPECT_FALSE(capture.contains("secret"));
    }
}

// A tmpfs of a few pages mounted for one test, and taken away with it.
class small_tmpfs {
public:
    // The mount can fail, for example without the right to mount. The failure is recorded with
    // errno, and mounted_ keeps the destructor from unmounting something never mounted.
    explicit small_tmpfs(const std::filesystem::path& where) : where_(where) {
        std::filesystem::create_directory(where_);
        mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0;
        EXPECT_TRUE(mounted_) << std::strerror(errno);
    }
    ~small_tmpfs() {
        // MNT_DETACH unmounts even while something inside is still open.
        if (mounted_) {
            ::umount2(where_.c_str(), MNT_DETACH);
        }
    }
    // Copies are deleted so that exactly one object owns the mount and unmounts it.
    small_tmpfs(const small_tmpfs&) = delete;
    small_tmpfs& operator=(const small_tmpfs&) = delete;

    // Fills the file system with one file, then gives back one page: a small file still fits,
    // anything of two pages does not.
    void fill_but_one_page() {
        const auto filler = where_ / "filler";
        {
            std::ofstream out(filler, std::ios::binary);
            const std::string page(4096, 'f');
            // The flush in the condition makes a full file system show up inside the loop instead
            // of when the stream closes.
            while (out.write(page.data(), page.size()) && out.flush()) {
            }
        }
        // Rounds the size up to whole pages; if the filler holds 14.5 pages, pages is 15 and the
        // file is cut to 14 × 4096 bytes, freeing one page.
        const auto pages = (std::filesystem::file_size(filler) + 4095) / 4096;
        std::filesystem::resize_file(filler, (pages - 1) * 4096);
    }

private:
    std::filesystem::path where_;
    bool mounted_ = false;
};

// What the directory holds, by name.
std::set<std::string> names_in(const std::filesystem::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(mqtt_clients_file, a_broken_file_whose_backup_cannot_be_written_stays_as_it_is) {
    // Each larger than one page, so that its copy does not fit where the empty document would:
    // one that does not parse, and one that parses but fails the check (port 0).
    const std::string note = std::string(6000, 'x');
    const std::string broken_files[] = {
        R"({"mqtt": {"clients": {"a": {"password": "secret", "note": ")" + note + "\"",
        R"({"mqtt": {"clients": {"a": {"port": 0, "password": "secret", "note": ")" + note + "\"}}}}",
    };
    // The prepare functions capture this by reference, so it is set before each call.
    std::string broken;  // the one of broken_files under test
    struct unwritable_case {
        const char* label;
        // Makes the backup impossible; the path of the clients file that is then loaded.
        std::function<std::filesystem::path(const morvex::testing::temp_directory&, std::optional<small_tmpfs>&)>
            prepare;
    };
    // The clients file is written first so that it survives, and the disk is filled only
    // afterwards.
    const unwritable_case cases[] = {
        {"a full file system",
         [&](const morvex::testing::temp_directory& dir, std::optional<small_tmpfs>& fs) {
             fs.emplace(dir / "fs");
             morvex::testing::write_text(dir / "fs" / "clients.json", broken);
             fs->fill_but_one_page();
             return dir / "fs" / "clients.json";
         }},
        {"a read-only directory whose file links elsewhere",
         [&](const morvex::testing::temp_directory& dir, std::optional<small_tmpfs>&) {
             // etc is bind-mounted onto itself and then remounted read-only, so nothing can be
             // created beside the link while its target in data stays writable.
             std::filesystem::create_directories(dir / "data");
             std::filesystem::create_directories(dir / "etc");
             morvex::testing::write_text(dir / "data" / "clients.json", broken);
             std::filesystem::create_symlink(dir / "data" / "clients.json", dir / "etc" / "clients.json");
             EXPECT_EQ(::mount((dir / "etc").c_str(), (dir / "etc").c_str(), nullptr, MS_BIND, nullptr), 0);
             EXPECT_EQ(::mount(nullptr, (dir / "etc").c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0)
                 << std::strerror(errno);
             return dir / "etc" / "clients.json";
         }},
    };
    for (const auto& c : cases) {
        for (const auto& file : broken_files) {
            broken = file;
            SCOPED_TRACE(c.label);
            SCOPED_TRACE(broken.substr(0, 40));
            morvex::testing::temp_directory dir;
            std::optional<small_tmpfs> fs;
            const auto path = c.prepare(dir, fs);
            // canonical follows the symlink: for the read-only case this is dir/data, otherwise it
            // is the file's own directory. Both are compared so that a stray file on either side
            // is caught.
            const auto target_directory = std::filesystem::canonical(path).parent_path();
            const auto before = names_in(path.parent_path());
            const auto before_target = names_in(target_directory);
            morvex::testing::log_capture capture;
            EXPECT_FALSE(utils::load_clients_file(path, {}));
            // The load fails, and the broken content must still be in place.
            EXPECT_EQ(morvex::testing::read_text(path), broken);
            // No backup, and no half-written one or temporary file left behind.
            EXPECT_EQ(names_in(path.parent_path()), before);
            EXPECT_EQ(names_in(target_directory), before_target);
            EXPECT_TRUE(capture.contains("unable to keep mqtt clients file(" + path.string() + ") as(" +
                                         utils::backup_path(path).string() + "): leaving it as it is"));
            // Nothing may be reported as replaced once the backup has failed.
            EXPECT_FALSE(capture.contains("is replaced"));
            EXPECT_FALSE(capture.contains("secret"));
            ::umount2((dir / "etc").c_str(), MNT_DETACH);
        }
    }
}

TEST(mqtt_clients_file, a_good_file_is_left_as_it_is) {
    morvex::testing::temp_directory dir;
    const auto path = dir / "clients.json";
    // Incomplete entries pass here; only the strict check at start refuses them.
    const std::string content = R"({"mqtt":{"clients":{"a":{"host":"broker"}}}})";
    morvex::testing::write_text(path, content);
    ASSERT_TRUE(utils::load_clients_file(path, {}));
    EXPECT_EQ(morvex::testing::read_text(path), content);
    EXPECT_FALSE(std::filesystem::exists(utils::backup_path(path)));
}

TEST(mqtt_clients_file, an_unreadable_file_is_not_replaced) {
    morvex::testing::temp_directory dir;
    // A directory in the file's place cannot be read, so it cannot be kept either.
    const auto path = dir / "clients.json";
    // A directory in the file's place cannot be read, so the load fails and must leave it where it
    // is.
    std::filesystem::create_directory(path);
    EXPECT_FALSE(utils::load_clients_file(path, {}));
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

// b comes first in the input, but a comes first in the output. b shows the client_settings
// defaults: port 1883, keep_alive 60, protocol 4, reconnect 1000 to 60000 ms and clean_session
// true. a's max_delay of 4294967295 is written unchanged, and its unset password is written as an
// empty string.
TEST(mqtt_clients_file, entries_are_written_with_sorted_keys_and_four_spaces) {
    mqtt::client_settings b;
    b.name = "b";
    b.host = "broker.local";
    b.password = "pw";
    mqtt::client_settings a;
    a.name = "a";
    a.host = "h";
    a.port = 8883;
    a.ssl = true;
    a.protocol_version = 5;
    a.keep_alive = std::chrono::seconds{0};
    a.reconnect_enable = false;
    a.reconnect_min_delay = std::chrono::milliseconds{100};
    a.reconnect_max_delay = std::chrono::milliseconds{4294967295};
    a.username = "u";
    morvex::testing::temp_directory dir;
    const auto path = dir / "clients.json";
    ASSERT_TRUE(morvex::common::json::write_file(path, utils::clients_to_json({{"b", b}, {"a", a}}), true));
    EXPECT_EQ(morvex::testing::read_text(path), R"({
    "mqtt": {
        "clients": {
            "a": {
                "clean_session": true,
                "host": "h",
                "keep_alive": 0,
                "name": "a",
                "password": "",
                "port": 8883,
                "protocol_version": 5,
                "reconnect": {
                    "enable": false,
                    "max_delay": 4294967295,
                    "min_delay": 100
                },
                "ssl": true,
                "username": "u"
            },
            "b": {
                "clean_session": true,
                "host": "broker.local",
                "keep_alive": 60,
                "name": "b",
                "password": "pw",
                "port": 1883,
                "protocol_version": 4,
                "reconnect": {
                    "enable": true,
                    "max_delay": 60000,
                    "min_delay": 1000
                },
                "ssl": false,
                "username": ""
            }
        }
    }
})");
}

// The results come back in key order, and each entry's key becomes its name. A fractional port of
// 1883.9 becomes 1883. A keep_alive of 2 is raised to 5 and logged, while 0 stays 0. Fields an
// entry omits, such as z's host, username and max_delay, come from the defaults; protocol_version
// falls back to 4.
TEST(mqtt_clients_file, settings_come_from_the_entry_or_the_defaults) {
    mqtt::client_defaults defaults;
    defaults.host = "default-host";
    defaults.username = "default-user";
    defaults.reconnect_max_delay = std::chrono::milliseconds{9000};
    const auto document = json::parse(R"({"mqtt":{"clients":{
        "z":{"name":"other","port":1883.9,"ssl":true,"reconnect":{"min_delay":50}},
        "k":{"keep_alive":2,"host":"h"},
        "n":{"keep_alive":0}}}})");
    morvex::testing::log_capture capture;
    const auto all = utils::clients_from_json(document, defaults);
    ASSERT_EQ(all.size(), 3U);
    // In key order; the key is the name, whatever "name" says.
    EXPECT_EQ(all[0].name, "k");
    EXPECT_EQ(all[0].host, "h");
    EXPECT_EQ(all[0].keep_alive, std::chrono::seconds{5});
    EXPECT_TRUE(capture.contains("mqtt client 'k' keep_alive(2s) raised to 5s"));
    EXPECT_EQ(all[1].name, "n");
    EXPECT_EQ(all[1].keep_alive, std::chrono::seconds{0});
    EXPECT_EQ(all[2].name, "z");
    EXPECT_EQ(all[2].port, 1883);
    EXPECT_TRUE(all[2].ssl);
    EXPECT_EQ(all[2].host, "default-host");
    EXPECT_EQ(all[2].username, "default-user");
    EXPECT_EQ(all[2].reconnect_min_delay, std::chrono::milliseconds{50});
    EXPECT_EQ(all[2].reconnect_max_delay, std::chrono::milliseconds{9000});
    EXPECT_EQ(all[2].protocol_version, 4);
}

// An absolute name is used as it is; a relative one is placed under /etc/morvex.
TEST(mqtt_clients_file, the_path_is_the_configured_name_under_the_system_directory) {
    morvex::testing::temp_directory dir;
    EXPECT_EQ(utils::get_mqtt_clients_file((dir / "own.json").string()), dir / "own.json");
    EXPECT_EQ(utils::get_mqtt_clients_file("sub/c.json"), std::filesystem::path("/etc/morvex/sub/c.json"));
}

}  // namespace
