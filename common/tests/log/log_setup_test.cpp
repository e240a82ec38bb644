/*
 * Tests logs_init and the logger it builds. Each scenario runs in a child process, because set-up
 * happens once per process. The tests cover where the log file goes (system-wide, under HOME,
 * under TMPDIR when HOME is unset, and relative to the working directory when HOME is empty), the
 * shape of each line, and the optional console copy. They also cover a repeated call, failures
 * followed by a successful retry, size rotation, close-on-exec descriptors, and the flushing
 * policy. The parent checks the child's exit code, its captured standard output, and the files
 * left in a per-test temporary directory.
 */
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <spdlog/logger.h>

#include "log/log_setup_child.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/common/log/log_setup.hpp"
#include "morvex/testing/child_process.hpp"
#include "morvex/testing/files.hpp"
#include "morvex/testing/fresh_view.hpp"
#include "morvex/testing/temp_directory.hpp"

namespace {

namespace fs = std::filesystem;
using morvex::common::get_logger;
using morvex::common::logs_init;
using morvex::testing::count_of;
using morvex::testing::read_lines;
using morvex::testing::read_text;
using morvex::testing::service_pattern;
using morvex::testing::run_in_child;

// 100000000 bytes, large enough that the default tests never rotate.
constexpr std::uint64_t default_max_size = 100000000;
// Set-up first writes this separator, then a line naming the log file.
const std::string equals_line = "[MSG] =============================================================";

// Sets HOME and the temporary directory for a child, then sets up with the service's pattern.
bool init_in(const std::optional<std::string>& home, bool system_wide, std::string& log_file,
             bool console = false, std::uint64_t max_size = default_max_size, const std::string& app = "app") {
    morvex::testing::set_home(home);
    // The argument order is app, line pattern, console copy, maximum file size, system-wide, then
    // log_file, which receives the chosen path.
    return logs_init(app, service_pattern, console, max_size, system_wide, log_file);
}

struct directory_case {
    const char* name;
    bool system_wide;
    // home_set points HOME at the temporary "home" directory, home_unset removes HOME, and
    // home_empty sets it to "".
    enum { home_set, home_unset, home_empty } home;
    const char* directory;  // relative to the test's temporary directory, unless absolute
};

TEST(log_setup, log_file_is_named_after_the_app_in_the_chosen_directory) {
    const directory_case cases[] = {
        {"system wide, HOME set", true, directory_case::home_set, "/var/log/morvex"},
        {"system wide, HOME unset", true, directory_case::home_unset, "/var/log/morvex"},
        {"per user", false, directory_case::home_set, "home/.local/share/Morvex"},
        {"HOME unset", false, directory_case::home_unset, "tmp/Morvex"},
        {"HOME empty", false, directory_case::home_empty, "work/.local/share/Morvex"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // System-wide cases are skipped unless the test runs isolated.
        if (c.system_wide && !morvex::testing::isolated()) {
            continue;  // the host's /var/log is never touched: only under scripts/isolate.sh
        }
        morvex::testing::temp_directory temp;
        // Creates the parent directories the per-user, TMPDIR and working-directory cases resolve
        // under.
        for (const char* sub : {"home", "tmp", "work"}) {
            fs::create_directory(temp.path() / sub);
        }
        const auto child = run_in_child([&] {
            // Set before set-up, so the HOME-unset case resolves under the temporary "tmp"
            // directory.
            setenv("TMPDIR", (temp.path() / "tmp").c_str(), 1);
            // The distinct exit code 9 separates a failed chdir from a failed set-up (1).
            if (chdir((temp.path() / "work").c_str()) != 0) {
                return 9;
            }
            std::optional<std::string> home;
            if (c.home == directory_case::home_set) {
                home = (temp.path() / "home").string();
            } else if (c.home == directory_case::home_empty) {
                home = "";
            }
            // A sentinel value, so the output shows whether set-up wrote log_file.
            std::string log_file = "untouched";
            const bool ok = init_in(home, c.system_wide, log_file);
            std::cout << log_file;
            return ok ? 0 : 1;
        });
        ASSERT_EQ(child.exit_code, 0) << child.output;
        const fs::path expected_directory = fs::path(c.directory).is_absolute() ? fs::path(c.directory)
                                                                                 : temp.path() / c.directory;
        const fs::path file = expected_directory / "app-log.log";
        // An empty HOME yields the relative path ".local/share/Morvex/app-log.log", which the
        // chdir to "work" resolves to the expected file.
        if (c.home == directory_case::home_empty && !c.system_wide) {
            EXPECT_EQ(child.output, ".local/share/Morvex/app-log.log");
        } else {
            EXPECT_EQ(child.output, file.string());
        }
        const auto lines = read_lines(file);
        // A fresh log holds exactly the separator and the line naming the file as reported through
        // log_file.
        ASSERT_EQ(lines.size(), 2u) << file;
        EXPECT_TRUE(lines[0].ends_with(equals_line)) << lines[0];
        EXPECT_TRUE(lines[1].ends_with("[MSG] logs initialized using log app file(" + child.output + ")")) << lines[1];
        // A system-wide log must touch neither the HOME nor the TMPDIR directory. The file lies
        // outside the temporary directory, so it is removed by hand.
        if (c.system_wide) {
            EXPECT_TRUE(fs::is_empty(temp.path() / "home"));
            EXPECT_TRUE(fs::is_empty(temp.path() / "tmp"));
            fs::remove(file);
        }
    }
}

TEST(log_setup, writes_the_service_line_shape_with_its_level_names) {
    morvex::testing::temp_directory temp;
    const auto child = run_in_child([&] {
        std::string log_file;
        if (!init_in(temp.path().string(), false, log_file, true)) {
            return 1;
        }
        // Turning trace on logs "trace logging enabled" at info, which is why the expected list
        // starts with that line.
        morvex::common::logs_enable_trace(true);
        MORVEX_LOG(trace, "at trace");
        MORVEX_LOG(debug, "at debug");
        MORVEX_LOG(info, "at info");
        MORVEX_LOG(warning, "at warning");
        MORVEX_LOG(error, "at error");
        return 0;
    });
    ASSERT_EQ(child.exit_code, 0) << child.output;
    const auto lines = read_lines(temp.path() / ".local/share/Morvex/app-log.log");
    // Two set-up lines, one enable notice and five macro lines make 8.
    ASSERT_EQ(lines.size(), 8u);
    const std::regex shape(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[(\w+)\] \[LOC\] .+#L\d+ \[MSG\] (.*))");
    const std::pair<const char*, const char*> expected[] = {
        {"info", "trace logging enabled"}, {"trace", "at trace"},     {"debug", "at debug"},
        {"info", "at info"},               {"warning", "at warning"}, {"error", "at error"},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        std::smatch match;
        // Offset by 2 to skip the separator and the file-name line.
        ASSERT_TRUE(std::regex_match(lines[i + 2], match, shape)) << lines[i + 2];
        EXPECT_EQ(match[1], expected[i].first);
        EXPECT_EQ(match[2], expected[i].second);
    }
    // The console gets the same lines; standard output is no terminal here, so no colours.
    EXPECT_EQ(count_of(child.output, "\n"), 8u) << child.output;
    EXPECT_NE(child.output.find(lines[7] + "\n"), std::string::npos) << child.output;
    EXPECT_EQ(child.output.find('\x1b'), std::string::npos);
}

TEST(log_setup, console_false_writes_the_file_only) {
    morvex::testing::temp_directory temp;
    const auto child = run_in_child([&] {
        std::string log_file;
        if (!init_in(temp.path().string(), false, log_file, false)) {
            return 1;
        }
        MORVEX_LOG(warning, "file only");
        return 0;
    });
    ASSERT_EQ(child.exit_code, 0) << child.output;
    // Empty output proves that no console sink exists.
    EXPECT_EQ(child.output, "");
    EXPECT_NE(read_text(temp.path() / ".local/share/Morvex/app-log.log").find("[MSG] file only"), std::string::npos);
}

TEST(log_setup, second_call_returns_true_and_changes_nothing) {
    morvex::testing::temp_directory temp;
    const fs::path other = temp.path() / "other";
    const auto child = run_in_child([&] {
        std::string log_file;
        if (!init_in(temp.path().string(), false, log_file, false)) {
            return 1;
        }
        log_file = "untouched";
        // A second call with other arguments must not create the "other" directory, add a console,
        // or write log_file.
        if (!init_in(other.string(), false, log_file, true, 0, "second")) {
            return 2;
        }
        // Even a system-wide call with a new pattern and size changes nothing, and creates no file
        // under /var/log.
        if (!logs_init("third", "%v", true, 10, true, log_file)) {
            return 3;
        }
        MORVEX_LOG(info, "after the second call");
        std::cout << log_file;
        return 0;
    });
    ASSERT_EQ(child.exit_code, 0) << child.output;
    EXPECT_EQ(child.output, "untouched");  // and no console sink was added
    const std::string text = read_text(temp.path() / ".local/share/Morvex/app-log.log");
    EXPECT_EQ(count_of(text, "logs initialized using log app file("), 1u) << text;
    // Three lines: separator, set-up line, and the info line. The "] [info] [LOC] " shape shows
    // the first pattern still applies, not "%v".
    EXPECT_EQ(count_of(text, "\n"), 3u) << text;
    EXPECT_NE(text.find("] [info] [LOC] "), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(other));
    EXPECT_FALSE(fs::exists("/var/log/morvex/third-log.log"));
}

struct failure_case {
    const char* name;
    enum { under_a_file, directory_is_a_file, zero_max_size } kind;
};

// What the failed call should print, given the test's temporary directory.
std::string expected_failure_line(const failure_case& c, const fs::path& temp) {
    // HOME is a regular file in the under_a_file case, so this directory cannot exist and creating
    // it fails with ENOTDIR.
    const fs::path bad_dir = temp / "file/.local/share/Morvex";
    switch (c.kind) {
    case failure_case::under_a_file:
        return "Error: Unable to create log directory: " + bad_dir.string() + " (" + std::strerror(ENOTDIR) + ")\n";
    case failure_case::directory_is_a_file:
        // Only the prefix up to " (" is compared; the system's reason text is left open.
        return "Error: Unable to create log file: " + (temp / "plain/.local/share/Morvex/app-log.log").string() + " (";
    case failure_case::zero_max_size:
        return "Error: Unable to create log file: " + (temp / "good/.local/share/Morvex/app-log.log").string() +
               " (rotating sink constructor: max_size arg cannot be zero)\n";
    }
    return {};
}

TEST(log_setup, failures_print_why_and_a_later_call_tries_again) {
    const failure_case cases[] = {
        {"directory under a regular file", failure_case::under_a_file},
        {"directory is a regular file", failure_case::directory_is_a_file},
        {"maximum size zero", failure_case::zero_max_size},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        morvex::testing::temp_directory temp;
        // "file" is a regular file used as HOME. "plain" has a regular file where the Morvex
        // directory should be.
        std::ofstream(temp.path() / "file") << "x";
        fs::create_directories(temp.path() / "plain/.local/share");
        std::ofstream(temp.path() / "plain/.local/share/Morvex") << "x";
        const auto child = run_in_child([&] {
            std::string log_file = "untouched";
            bool ok = true;
            switch (c.kind) {
            case failure_case::under_a_file:
                ok = init_in((temp.path() / "file").string(), false, log_file);
                break;
            case failure_case::directory_is_a_file:
                ok = init_in((temp.path() / "plain").string(), false, log_file);
                break;
            case failure_case::zero_max_size:
                ok = init_in((temp.path() / "good").string(), false, log_file, false, 0);
                break;
            }
            // The "|" marks where the child's own report starts, after the error line set-up
            // printed.
            std::cout << "|result=" << ok << " logger=" << (get_logger() != nullptr) << " log_file=" << log_file;
            std::string retried;
            // A failed call leaves no logger, so this later call must try again and succeed.
            ok = init_in((temp.path() / "retry").string(), false, retried);
            std::cout << " retry=" << ok;
            return 0;
        });
        ASSERT_EQ(child.exit_code, 0) << child.output;
        const std::string line = expected_failure_line(c, temp.path());
        // rfind at position 0 succeeds only when the output starts with the expected line.
        EXPECT_EQ(child.output.rfind(line, 0), 0u) << child.output;
        const std::string reported = child.output.substr(child.output.find('|'));
        // When the directory cannot be created, log_file keeps "untouched". When the file cannot
        // be created, log_file already holds its path.
        const std::string expected_file = c.kind == failure_case::under_a_file ? "untouched"
                                          : c.kind == failure_case::directory_is_a_file
                                              ? (temp.path() / "plain/.local/share/Morvex/app-log.log").string()
                                              : (temp.path() / "good/.local/share/Morvex/app-log.log").string();
        EXPECT_EQ(reported, "|result=0 logger=0 log_file=" + expected_file + " retry=1");
        EXPECT_TRUE(fs::exists(temp.path() / "retry/.local/share/Morvex/app-log.log"));
        // Also proves that the zero-size failure left no file behind.
        EXPECT_FALSE(fs::exists(temp.path() / "good/.local/share/Morvex/app-log.log"));
    }
}

TEST(log_setup, rotation_keeps_at_most_three_rotated_files) {
    morvex::testing::temp_directory temp;
    constexpr std::uint64_t max_size = 1000;
    const auto child = run_in_child([&] {
        std::string log_file;
        if (!init_in(temp.path().string(), false, log_file, false, max_size)) {
            return 1;
        }
        // 200 lines of more than 40 bytes each overflow four files of 1000 bytes, so old rotated
        // files must be discarded.
        for (int i = 0; i < 200; ++i) {
            MORVEX_LOG(info, "line number {} of the rotation test", i);
        }
        return 0;
    });
    ASSERT_EQ(child.exit_code, 0) << child.output;
    const fs::path directory = temp.path() / ".local/share/Morvex";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
        EXPECT_LE(entry.file_size(), max_size) << entry.path();
    }
    std::sort(names.begin(), names.end());
    // Rotated files are numbered 1 to 3 next to the current file, and no fourth one is kept.
    EXPECT_EQ(names, (std::vector<std::string>{"app-log.1.log", "app-log.2.log", "app-log.3.log", "app-log.log"}));
    // The newest line ends the current file, and rotated files hold earlier lines of the same run.
    EXPECT_TRUE(read_text(directory / "app-log.log").ends_with("[MSG] line number 199 of the rotation test\n"));
    EXPECT_NE(read_text(directory / "app-log.1.log").find("of the rotation test\n"), std::string::npos);
}

TEST(log_setup, nothing_is_logged_or_switched_before_set_up) {
    morvex::testing::temp_directory temp;
    const auto child = run_in_child([&] {
        MORVEX_LOG(error, "before set-up");
        morvex::common::log(static_cast<morvex::common::severity_level>(9), "/f", 1, "[LOC] {}#L{} [MSG] {} {}", 1);
        // The switches are no-ops before set-up. The check after set-up shows that the level is
        // still info.
        morvex::common::logs_enable_debug(true);
        morvex::common::logs_enable_trace(true);
        morvex::common::logs_disable();
        if (get_logger() != nullptr) {
            return 1;
        }
        std::string log_file;
        if (!init_in(temp.path().string(), false, log_file, true)) {
            return 2;
        }
        // Dropped at info, so the file keeps only its two set-up lines.
        MORVEX_LOG(debug, "debug after set-up");
        return get_logger()->level() == spdlog::level::info ? 0 : 3;
    });
    ASSERT_EQ(child.exit_code, 0) << child.output;
    const auto lines = read_lines(temp.path() / ".local/share/Morvex/app-log.log");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with(equals_line));
    // The console copies only the two set-up lines; nothing from before set-up appears.
    EXPECT_EQ(count_of(child.output, "\n"), 2u) << child.output;
    EXPECT_EQ(child.output.find("before set-up"), std::string::npos);
}

// The descriptor's close-on-exec flag of the open file at path: "1", "0", or "none" when this
// process does not hold it open.
std::string close_on_exec_of(const fs::path& path) {
    // Each entry is a symlink to the file a descriptor holds. The error_code overload keeps
    // entries that cannot be read from throwing.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // Comparing the link target to path requires path to be absolute and in canonical
        // spelling; log_file is built from the absolute temporary path.
        if (fs::read_symlink(entry.path(), error) == path) {
            const int flags = fcntl(std::stoi(entry.path().filename().string()), F_GETFD);
            return (flags & FD_CLOEXEC) != 0 ? "1" : "0";
        }
    }
    return "none";
}

TEST(log_setup, log_file_closes_on_exec_also_after_rotation) {
    morvex::testing::temp_directory temp;
    const auto child = run_in_child([&] {
        std::string log_file;
        // A 1000-byte limit and 50 lines force at least one rotation, which the "rotated" check
        // confirms before the reopened file is tested.
        if (!init_in(temp.path().string(), false, log_file, false, 1000)) {
            return 1;
        }
        std::cout << "opened=" << close_on_exec_of(log_file);
        for (int i = 0; i < 50; ++i) {
            MORVEX_LOG(info, "line number {} of the close-on-exec test", i);
        }
        std::cout << " rotated=" << fs::exists(temp.path() / ".local/share/Morvex/app-log.1.log")
                  << " reopened=" << close_on_exec_of(log_file);
        return 0;
    });
    EXPECT_EQ(child.exit_code, 0);
    EXPECT_EQ(child.output, "opened=1 rotated=1 reopened=1");
}

// Waits for text to appear in the file: a liveness check, the limit only stops a hang.
bool appears_in(const fs::path& file, const std::string& text) {
    // Up to 3000 tries 10 ms apart, about 30 seconds.
    for (int i = 0; i < 3000; ++i) {
        if (read_text(file).find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool flusher_thread_runs() {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        // Each thread's comm file holds its name followed by a newline.
        if (read_text(task.path() / "comm") == "log flusher\n") {
            return true;
        }
    }
    return false;
}

TEST(log_setup, errors_are_flushed_at_once_and_other_lines_by_a_named_flusher) {
    morvex::testing::temp_directory temp;
    const auto child = run_in_child([&] {
        std::string log_file;
        if (!init_in(temp.path().string(), false, log_file, false)) {
            return 1;
        }
        MORVEX_LOG(error, "error line");
        // Read straight after logging: an error line must already be in the file, with no wait.
        std::cout << "error_at_once=" << (read_text(log_file).find("error line") != std::string::npos);
        MORVEX_LOG(info, "info line");
        // An info line reaches the file only through the background flusher, hence the polling.
        std::cout << " info_flushed=" << appears_in(log_file, "info line");
        std::cout << " flusher=" << flusher_thread_runs();
        return 0;  // exit joins the flusher; a hang would end the child by SIGALRM
    });
    EXPECT_EQ(child.exit_code, 0);
    EXPECT_EQ(child.output, "error_at_once=1 info_flushed=1 flusher=1");
}

}  // namespace
