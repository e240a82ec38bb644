// The real service binary against configuration files a user, a mistake or an attacker may
// leave: the start never hangs or crashes, and nothing of what the user wrote is lost.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "morvex/testing/temp_directory.hpp"
#include "service/service_process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morvex::testing;
using nlohmann::json;

// The service keeps the old bytes of a lossy rewrite in this file beside the configuration file.
const std::string backup_file = default_config_file + ".bak";

// Converts a default config to JSON, the form the service writes back when a rewrite replaces the
// file.
json defaults_document() { return json(morvex::server::device::config{}); }

// Four-space indentation: the tests compare the service's rewrite byte for byte with this text.
std::string config_text(const json& document) { return document.dump(4); }

// lstat describes a link itself, not its target; on failure the zero-initialised struct is
// returned unchanged.
struct stat stat_of(const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info;
}

// One start that is stopped once it serves; the log of that start only.
std::vector<std::string> start_and_stop(const std::function<void()>& in_child = {}) {
    // Removing the old log first means log_messages sees only this start.
    fs::remove(default_log_file);
    service_process service(MORVEX_SERVICE_BINARY, {}, in_child);
    EXPECT_TRUE(service.wait_until_serving()) << service.output();
    service.send(SIGTERM);
    // A clean exit after SIGTERM is status 0; on failure the terminating signal is printed.
    EXPECT_EQ(service.wait_for_exit(), 0) << "signal " << service.terminating_signal();
    return log_messages(default_log_file);
}

std::string read_refusal(const std::string& error) {
    return "failed to read file(" + default_config_file + ") with error: (" + error + ")";
}

// Logged whenever the file cannot be used and the service runs on defaults.
const std::string read_fallback = "unable to read config file(" + default_config_file + "): using default values";

// A document of the defaults whose member "/unknown" nests arrays so that the whole document is
// depth levels deep.
std::string nested_document(std::size_t depth) {
    // Example: depth 3 gives the top object plus two arrays, "unknown": [[]], three levels in all.
    std::string text = config_text(defaults_document());
    // This assumes the dump ends with the top object's closing brace and no trailing newline.
    text.pop_back();  // the closing brace
    text += ", \"unknown\": " + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    return text;
}

// 64 levels is the deepest accepted document; 65 is refused, as is a far deeper array inside the
// devices object.
TEST(config_file, nesting_beyond_64_levels_is_refused_before_anything_copies_it) {
    struct nesting_case {
        const char* name;
        std::string text;
        bool read;
    };
    std::string deep_devices = config_text(defaults_document());
    const std::string devices = "\"devices\": {";
    // Inserting right after the opening brace of "devices" makes "deep" its first member; the
    // trailing comma stays valid because the default devices follow it.
    deep_devices.insert(deep_devices.find(devices) + devices.size(),
                        "\"deep\": " + std::string(200000, '[') + std::string(200000, ']') + ",");
    const nesting_case cases[] = {
        {"64 levels", nested_document(64), true},
        {"65 levels", nested_document(65), false},
        {"200000 levels inside the simulated devices", deep_devices, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(default_config_file, c.text);
        fs::remove(backup_file);
        const auto messages = start_and_stop();
        // A refused document produces the fallback message and a parse error that carries the
        // document's length.
        EXPECT_EQ(has_message(messages, read_fallback), !c.read);
        EXPECT_EQ(mentions(messages, "failed to parse json from file(" + default_config_file + ") of length(" +
                                         std::to_string(c.text.size()) + ") with error at byte("),
                  !c.read);
        // A read document drops the unknown member, so the file is rewritten to the defaults and
        // the old text kept in the backup.
        if (c.read) {
            EXPECT_EQ(read_text(default_config_file), config_text(defaults_document()));
            EXPECT_EQ(read_text(backup_file), c.text);
        } else {
            // A refused document is left as written, with no backup made.
            EXPECT_EQ(read_text(default_config_file), c.text);
            EXPECT_FALSE(fs::exists(backup_file));
        }
    }
}

TEST(config_file, only_a_regular_file_is_read_and_nothing_else_blocks_the_start) {
    struct special_case {
        const char* name;
        std::function<void()> make;
        fs::file_type left;
    };
    const morvex::testing::temp_directory elsewhere;
    // The pipe lives outside the configuration directory so that the link case points at it.
    const std::string pipe = elsewhere / "pipe";
    const special_case cases[] = {
        {"pipe", [] { ::mkfifo(default_config_file.c_str(), 0600); }, fs::file_type::fifo},
        {"link to a pipe",
         [&] {
             ::mkfifo(pipe.c_str(), 0600);
             // symlink_status does not follow the link, so the type left is the link itself, not
             // the pipe.
             fs::create_symlink(pipe, default_config_file);
         },
         fs::file_type::symlink},
        {"directory", [] { fs::create_directory(default_config_file); }, fs::file_type::directory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty configuration directory and no stray pipe.
        fs::remove_all(config_directory);
        fs::remove(pipe);
        fs::create_directories(config_directory);
        c.make();
        const auto messages = start_and_stop();
        EXPECT_TRUE(has_message(messages, read_refusal("not a regular file")));
        EXPECT_TRUE(has_message(messages, read_fallback));
        // The special file is neither replaced nor removed by the start.
        EXPECT_EQ(fs::symlink_status(default_config_file).type(), c.left);
    }
}

TEST(config_file, a_file_over_16_mib_is_refused_and_one_at_the_limit_is_read) {
    // 16 shifted left by 20 is 16 MiB, 16777216 bytes, the number in the expected refusal.
    const std::size_t limit = std::size_t{16} << 20;
    const std::string document = config_text(defaults_document());
    struct size_case {
        const char* name;
        std::size_t size;
        bool sparse;
    };
    const size_case cases[] = {{"at the limit", limit, false},
                               {"one byte over", limit + 1, false},
                               {"a sparse gigabyte", std::size_t{1} << 30, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // resize_file extends an empty file to 1 GiB, 1073741824 bytes, without writing data, so
        // the size check must refuse it without reading it.
        if (c.sparse) {
            write_text(default_config_file, "");
            fs::resize_file(default_config_file, c.size);
        } else {
            // Padding the document with spaces up to the exact size keeps it valid JSON.
            write_text(default_config_file, document + std::string(c.size - document.size(), ' '));
        }
        const auto messages = start_and_stop();
        // Only a file at or under the limit is read; the other two cases fall back to defaults.
        const bool read = c.size <= limit;
        EXPECT_EQ(has_message(messages, read_refusal("file of " + std::to_string(c.size) +
                                                     " bytes is over the limit of 16777216 bytes")),
                  !read);
        EXPECT_EQ(has_message(messages, read_fallback), !read);
        // In every case the file keeps the size it was given.
        EXPECT_EQ(fs::file_size(default_config_file), c.size);
    }
}

TEST(config_file, logged_documents_are_cut_at_64_kib_with_their_length) {
    json file = defaults_document();
    const json device = file["service"]["sim"]["devices"]["SIM0001"];
    // A thousand copies of the SIM0001 device make the document far longer than 64 KiB.
    for (int i = 0; i < 1000; ++i) {
        file["service"]["sim"]["devices"]["SIMX" + std::to_string(1000 + i)] = device;
    }
    write_text(default_config_file, config_text(file));
    fs::remove(default_log_file);
    service_process service;
    service.wait_until_serving();
    service.send(SIGTERM);
    service.wait_for_exit();
    // The document spans many lines of the log: from its label to the next log line.
    const std::string prefix = "loaded config json: ";
    const std::string whole = read_text(default_log_file);
    const auto start = whole.find(prefix);
    ASSERT_NE(start, std::string::npos);
    // The logged document runs from its label up to the next line that starts with '[', the start
    // of the next log entry.
    const std::string logged = whole.substr(start, whole.find("\n[", start) - start);
    json shown = file;
    // The log shows the password as "****", so the full length in the note is taken from the
    // masked document.
    shown["service"]["mqtt"]["clients"]["defaults"]["password"] = "****";
    const std::string note = " ... (cut at 65536 of " + std::to_string(shown.dump(4).size()) + " bytes)";
    // The logged text is the label, the first 65536 bytes, then the note with the full length.
    EXPECT_EQ(logged.size(), prefix.size() + 65536 + note.size());
    EXPECT_EQ(logged.substr(logged.size() - note.size()), note);
    // The same note also appears on the service's own output.
    EXPECT_NE(service.output().find(note), std::string::npos);
}

// Writes the defaults with one setting's value given as text, and qos 1 to show the file was read.
std::string with_raw_value(const std::string& pointer, const std::string& raw) {
    json file = defaults_document();
    file["service"]["mqtt"]["clients"]["qos"] = 1;
    file[json::json_pointer(pointer)] = "@@value@@";
    std::string text = config_text(file);
    // 11 is the length of the quoted placeholder: nine characters plus two quotes.
    text.replace(text.find("\"@@value@@\""), 11, raw);
    return text;
}

// Values out of range for their setting: 4294967296 is 2^32, 18446744073709551616 is 2^64, and
// 1e400 is beyond a double. The file is still read, the setting keeps its default, qos 1 survives
// in the rewrite and the original text goes to the backup.
TEST(config_file, a_number_beyond_the_range_of_its_setting_keeps_the_default) {
    struct range_case {
        const char* pointer;
        const char* raw;
    };
    const range_case cases[] = {
        {"/service/http/port", "4294967296"},
        {"/service/http/port", "-1"},
        {"/service/veskonet/udp_port", "4294967296"},
        {"/service/timer/min_interval", "-1"},
        {"/service/timer/min_interval", "1e400"},
        {"/service/timer/max_number_drifts", "1e400"},
        {"/service/timer/max_number_drifts", "18446744073709551616"},
        {"/service/sim/noise_fast_ratio", "1e400"},
        {"/service/units/default/sea_level_pressure", "-1e400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pointer) + " " + c.raw);
        const std::string text = with_raw_value(c.pointer, c.raw);
        write_text(default_config_file, text);
        fs::remove(backup_file);
        const auto messages = start_and_stop();
        EXPECT_FALSE(has_message(messages, read_fallback));
        json expected = defaults_document();
        expected["service"]["mqtt"]["clients"]["qos"] = 1;
        EXPECT_EQ(read_text(default_config_file), config_text(expected));
        EXPECT_EQ(read_text(backup_file), text);
    }
}

// rewritten is what the file should hold after the start; most cases expect the plain defaults.
struct rewrite_case {
    const char* name;
    std::function<void(json&)> change_file;  // applied to the defaults before the start
    bool drops;                              // the rewrite loses something the file held
    // Rows that name no value of their own expect the defaults here.
    json rewritten = defaults_document();
};

json with_min_interval(int value) {
    json document = defaults_document();
    document["service"]["timer"]["min_interval"] = value;
    return document;
}

// A fraction for an integer setting is rewritten truncated, 2.5 becoming 2.
const rewrite_case rewrite_cases[] = {
    {"unknown keys",
     [](json& d) {
         d["unknown"] = {{"a", true}};
     },
     true},
    {"a mistyped value", [](json& d) { d["service"]["http"]["port"] = "8080"; }, true},
    {"an object where a number belongs",
     [](json& d) {
         d["service"]["http"]["port"] = {{"value", 8080}};
     },
     true},
    {"an empty object where a number belongs", [](json& d) { d["service"]["timer"]["min_interval"] = json::object(); },
     true},
    {"an array where an object belongs", [](json& d) { d["service"]["sleep"] = json::array({1}); }, true},
    {"a fraction for an integer", [](json& d) { d["service"]["timer"]["min_interval"] = 2.5; }, true,
     with_min_interval(2)},
    {"a top-level array",
     [](json& d) {
         // Replacing the whole document with an array loses its content, so the rewrite counts as
         // lossy.
         d = json::array({1, 2});
     },
     true},
    {"a missing key", [](json& d) { d["service"]["usb"].erase("client_timeout"); }, false},
    {"an empty object", [](json& d) { d = json::object(); }, false},
};

// The file is written with two-space indentation, so every case differs from the service's
// four-space rewrite and logs the update message. Only lossy cases keep a backup.
TEST(config_file, a_rewrite_that_drops_values_keeps_the_old_bytes_beside_the_file) {
    for (const auto& c : rewrite_cases) {
        SCOPED_TRACE(c.name);
        json file = defaults_document();
        c.change_file(file);
        const std::string text = file.dump(2);
        write_text(default_config_file, text);
        fs::remove(backup_file);
        const auto messages = start_and_stop();
        EXPECT_TRUE(has_message(messages, "active config has more values than the one saved: updating to the latest"));
        EXPECT_EQ(read_text(default_config_file), config_text(c.rewritten));
        const std::string warning = "config file(" + default_config_file +
                                    ") holds values that are not kept: its old content is in(" + backup_file + ")";
        EXPECT_EQ(has_message(messages, warning), c.drops);
        if (c.drops) {
            EXPECT_EQ(read_text(backup_file), text);
            // Masking with 07777 keeps the permission and special bits; the backup is readable and
            // writable by its owner only.
            EXPECT_EQ(stat_of(backup_file).st_mode & 07777, 0600u);
        } else {
            EXPECT_FALSE(fs::exists(backup_file));
        }
    }
}

// The names in the directory that begin with the config file's name, hidden temporary files too.
std::set<std::string> config_file_names() {
    // The match is on the config file's name appearing anywhere in an entry's name, not only at
    // its start.
    const std::string name = fs::path(default_config_file).filename();
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(config_directory)) {
        const std::string found = entry.path().filename();
        if (found.find(name) != std::string::npos) {
            names.insert(found);
        }
    }
    return names;
}

TEST(config_file, a_lossy_rewrite_whose_backup_cannot_be_written_leaves_the_file) {
    constexpr std::size_t page = 4096;
    // Rounds up to whole pages, e.g. a 5000-byte rewrite needs 2 pages.
    const std::size_t rewrite_pages = (config_text(defaults_document()).size() + page - 1) / page;
    // A small tmpfs as the configuration directory, left with room for the rewrite and the MQTT
    // clients file but not for a copy of the file, which is five pages larger than the rewrite.
    fs::create_directories(config_directory);
    // Mounting needs privilege; if it fails the test stops here with the reason.
    ASSERT_EQ(::mount("tmpfs", config_directory.c_str(), "tmpfs", 0, "size=256k,mode=0755"), 0)
        << std::strerror(errno);
    json file = defaults_document();
    // Five pages of an unknown member make the rewrite lossy and the backup copy five pages larger
    // than the rewrite.
    file["unknown"] = std::string(5 * page, 'u');
    const std::string text = file.dump(2);
    write_text(default_config_file, text);
    const std::string filler = config_directory + "/filler";
    {
        std::ofstream out(filler, std::ios::binary);
        const std::string block(page, 'f');
        // Writes whole pages until a write or flush fails, leaving the filesystem full.
        while (out.write(block.data(), block.size()) && out.flush()) {
        }
    }
    const auto filled_pages = (fs::file_size(filler) + page - 1) / page;
    // Shrinking the filler frees rewrite_pages plus two pages, e.g. 50 filled pages and a 2-page
    // rewrite leave a 46-page filler.
    fs::resize_file(filler, (filled_pages - rewrite_pages - 2) * page);

    const auto messages = start_and_stop();
    // The backup cannot be written, so the original bytes must stay untouched.
    EXPECT_EQ(read_text(default_config_file), text);
    EXPECT_TRUE(has_message(messages, "unable to keep the content of config file(" + default_config_file + ") in(" +
                                          backup_file + "): the file is not rewritten"));
    EXPECT_FALSE(mentions(messages, "holds values that are not kept"));
    // No backup, and no half-written one or temporary file left behind.
    EXPECT_EQ(config_file_names(), std::set<std::string>{fs::path(default_config_file).filename()});
    // What the start read is still what it runs with.
    EXPECT_TRUE(mentions(messages, "loaded config file: " + default_config_file));
}

TEST(config_file, a_rewrite_keeps_the_owner_and_group_of_the_file) {
    json file = defaults_document();
    file["unknown"] = 1;
    write_text(default_config_file, file.dump());
    // Giving the file to another owner needs privilege; without it the test is skipped.
    if (::chown(default_config_file.c_str(), 4321, 4322) != 0) {
        GTEST_SKIP() << "no other user can own a file here: " << std::strerror(errno);
    }
    start_and_stop();
    EXPECT_EQ(read_text(default_config_file), config_text(defaults_document()));
    // The rewrite keeps both the owner and group set above.
    EXPECT_EQ(stat_of(default_config_file).st_uid, 4321u);
    EXPECT_EQ(stat_of(default_config_file).st_gid, 4322u);
}

// Renaming onto a mount point fails on Linux, so a bind-mounted file can only be rewritten by
// writing into it.
TEST(config_file, a_file_bind_mounted_on_its_own_is_rewritten_in_place) {
    const morvex::testing::temp_directory elsewhere;
    const std::string real = elsewhere / "config.json";
    json file = defaults_document();
    file["service"]["http"]["port"] = 12000;
    file["unknown"] = 1;
    write_text(real, file.dump());
    // An empty file is needed as the point the real file is bound onto.
    write_text(default_config_file, "");
    ASSERT_EQ(::mount(real.c_str(), default_config_file.c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    const auto messages = start_and_stop();
    json expected = defaults_document();
    expected["service"]["http"]["port"] = 12000;
    EXPECT_EQ(read_text(default_config_file), config_text(expected));
    EXPECT_FALSE(mentions(messages, "failed to write to file"));
    // A second start finds what the first wrote: nothing left to rewrite.
    const auto again = start_and_stop();
    EXPECT_FALSE(mentions(again, "active config has more values"));
    ::umount(default_config_file.c_str());
    // After unmounting, the bound file itself holds the rewrite.
    EXPECT_EQ(read_text(real), config_text(expected));
}

TEST(config_file, a_dangling_link_is_written_through_to_its_target_and_stays_a_link) {
    struct link_case {
        const char* name;
        std::string target;
        bool created;
    };
    const morvex::testing::temp_directory elsewhere;
    const link_case cases[] = {
        {"target in an existing directory", elsewhere / "config.json", true},
        {"target in a missing directory", elsewhere / "missing/config.json", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(config_directory);
        fs::create_directories(config_directory);
        fs::create_symlink(c.target, default_config_file);
        const auto messages = start_and_stop();
        EXPECT_TRUE(fs::is_symlink(default_config_file));
        EXPECT_EQ(fs::read_symlink(default_config_file), c.target);
        EXPECT_EQ(has_message(messages, "loaded config file: " + default_config_file), c.created);
        EXPECT_EQ(has_message(messages, "unable to create default config file(" + default_config_file +
                                            "): using default values"),
                  !c.created);
        if (c.created) {
            EXPECT_EQ(read_text(c.target), config_text(defaults_document()));
        }
    }
}

// Drops the capabilities that let root read any file, so file permissions hold for the service.
void without_file_permission_override() {
    ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
    ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
}

// One case denies read permission, the other makes examining the path fail with ELOOP. Both expect
// the system's reason and the fallback.
TEST(config_file, read_failures_carry_the_system_reason) {
    struct failure_case {
        const char* name;
        std::function<void()> make;
        std::function<void()> in_child;
        std::string message;
    };
    const failure_case cases[] = {
        {"no permission to read",
         [] {
             // Mode 0 alone does not stop root, so this case also runs
             // without_file_permission_override in the child.
             write_text(default_config_file, config_text(defaults_document()));
             ::chmod(default_config_file.c_str(), 0);
         },
         without_file_permission_override, read_refusal(std::strerror(EACCES))},
        {"a link to itself", [] { fs::create_symlink(default_config_file, default_config_file); }, {},
         "unable to examine config file(" + default_config_file + "): (" + std::strerror(ELOOP) + ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(config_directory);
        fs::create_directories(config_directory);
        c.make();
        const auto messages = start_and_stop(c.in_child);
        EXPECT_TRUE(has_message(messages, c.message));
        EXPECT_TRUE(has_message(messages, read_fallback));
        // The message must give the system's reason rather than stream exception text.
        EXPECT_FALSE(mentions(messages, "basic_ios"));
    }
}

// Standard output becomes a pipe whose read end is closed. With SIGPIPE at its default, a write
// there would end the service unless it copes, so the last log line must still be the graceful
// exit.
TEST(config_file_process, a_closed_standard_output_does_not_end_the_service) {
    const auto messages = start_and_stop([] {
        int ends[2];
        // If pipe fails, standard output is left as it was.
        if (::pipe(ends) == 0) {
            ::dup2(ends[1], STDOUT_FILENO);
            ::close(ends[0]);
            ::close(ends[1]);
        }
        // What the test runner ignores must not decide the outcome.
        ::signal(SIGPIPE, SIG_DFL);
    });
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "application gracefully exited");
}

// Scans the running service's open descriptors for those pointing at the log file and checks each
// has close-on-exec set.
TEST(config_file_process, the_log_file_is_closed_on_exec) {
    service_process service;
    ASSERT_TRUE(service.wait_until_serving()) << service.output();
    const std::string fds = "/proc/" + std::to_string(service.pid()) + "/fd";
    int log_descriptors = 0;
    for (const auto& entry : fs::directory_iterator(fds)) {
        std::error_code error;
        // An entry that cannot be read yields an empty path and is skipped.
        if (fs::read_symlink(entry.path(), error) != default_log_file) {
            continue;
        }
        ++log_descriptors;
        std::ifstream info("/proc/" + std::to_string(service.pid()) + "/fdinfo/" + entry.path().filename().string());
        std::string flags;
        // In fdinfo the word "flags:" is followed by the descriptor's flags in octal.
        for (std::string word; info >> word;) {
            if (word == "flags:") {
                info >> flags;
            }
        }
        // Parsing in base 8 matches fdinfo's octal output before testing the O_CLOEXEC bit.
        EXPECT_NE(std::stoul(flags, nullptr, 8) & O_CLOEXEC, 0u) << "flags " << flags;
    }
    service.send(SIGTERM);
    EXPECT_EQ(service.wait_for_exit(), 0);
    // Exactly one descriptor is open on the log file.
    EXPECT_EQ(log_descriptors, 1);
}

}  // namespace
