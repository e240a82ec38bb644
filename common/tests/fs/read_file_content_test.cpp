/*
 * Tests read_file_content, which replaces a string with a file's whole bytes and returns true, or
 * leaves the string untouched and returns false. Its log_failures mode decides which failures are
 * logged: all of them, all but a missing file, or none. An optional byte limit is checked against
 * the file's size, and the test titles show this happens before the file is read.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "morvex/common/fs/files.hpp"
#include "morvex/testing/log_capture.hpp"
#include "morvex/testing/files.hpp"
#include "morvex/testing/temp_directory.hpp"

namespace {

namespace fs = std::filesystem;
using morvex::common::log_failures;
using morvex::common::read_file_content;

TEST(read_file_content, returns_the_whole_file_as_it_stands) {
    morvex::testing::temp_directory dir;
    const std::vector<std::string> contents{"", "abc", "\xEF\xBB\xBF{}", std::string("a\0b", 3),
                                            std::string(100000, 'z')};
    for (const auto& bytes : contents) {
        std::ofstream(dir / "f", std::ios::binary) << bytes;
        // Seeded with other text to show that the result replaces the string rather than being
        // appended to it. The BOM, an embedded NUL and a large file all come back byte for byte.
        std::string content = "previous content";
        EXPECT_TRUE(read_file_content(dir / "f", content, log_failures::all));
        EXPECT_EQ(content, bytes);
    }
}

// One failing read: the path, the expected log text (empty when nothing should be logged), the
// mode, and whether exactly one line is expected.
struct failure_case {
    const char* label;
    fs::path path;
    std::string message;
    log_failures mode;
    bool logged;
};

// Every failure names the path and the system's reason; a pipe or a device is refused without
// waiting on it.
TEST(read_file_content, failures_are_logged_as_the_mode_says) {
    morvex::testing::temp_directory dir;
    fs::create_directory(dir / "sub");
    const auto missing = dir / "missing.json";
    const auto directory = dir / "sub";
    const auto pipe = dir / "pipe";
    // The FIFO has no writer, so a read that opened it would hang this test. The symbolic link to
    // it shows that the regular-file check follows links.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_symlink(pipe, dir / "link-to-pipe");
    const auto reason = [](const fs::path& path, const std::string& error) {
        return "failed to read file(" + path.string() + ") with error: (" + error + ")";
    };
    // except_missing silences only the missing file, so a directory or device is still logged
    // under it. none silences every case.
    const std::vector<failure_case> cases{
        {"missing", missing, reason(missing, std::strerror(ENOENT)), log_failures::all, true},
        {"missing", missing, "", log_failures::except_missing, false},
        {"missing", missing, "", log_failures::none, false},
        {"directory", directory, reason(directory, "not a regular file"), log_failures::all, true},
        {"directory", directory, reason(directory, "not a regular file"), log_failures::except_missing, true},
        {"directory", directory, "", log_failures::none, false},
        {"device", "/dev/full", reason("/dev/full", "not a regular file"), log_failures::except_missing, true},
        {"pipe", pipe, reason(pipe, "not a regular file"), log_failures::all, true},
        {"link to a pipe", dir / "link-to-pipe", reason(dir / "link-to-pipe", "not a regular file"),
         log_failures::all, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " mode " + std::to_string(static_cast<int>(c.mode)));
        morvex::testing::log_capture capture;
        std::string content = "previous";
        EXPECT_FALSE(read_file_content(c.path, content, c.mode));
        // A failed read never touches the output string.
        EXPECT_EQ(content, "previous");
        ASSERT_EQ(capture.lines().size(), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_TRUE(capture.contains(c.message)) << capture.lines()[0];
        }
    }
}

TEST(read_file_content, a_file_over_the_limit_is_refused_before_it_is_read) {
    morvex::testing::temp_directory dir;
    const auto path = dir / "f";
    std::ofstream(path, std::ios::binary) << std::string(100, 'x');
    std::string content = "previous";
    // The limit is inclusive: a 100-byte file passes a limit of 100 and fails one of 99, and the
    // message gives both sizes.
    EXPECT_TRUE(read_file_content(path, content, log_failures::all, 100));
    EXPECT_EQ(content, std::string(100, 'x'));
    morvex::testing::log_capture capture;
    content = "previous";
    EXPECT_FALSE(read_file_content(path, content, log_failures::all, 99));
    EXPECT_EQ(content, "previous");
    EXPECT_TRUE(capture.contains("failed to read file(" + path.string() +
                                 ") with error: (file of 100 bytes is over the limit of 99 bytes)"));
    // A sparse file costs nothing to refuse, however large it claims to be.
    fs::resize_file(path, std::uintmax_t{1} << 40);
    // The file now reports 2^40 bytes against a 1 MiB limit, so it is refused on its reported size
    // and the output keeps its earlier value.
    EXPECT_FALSE(read_file_content(path, content, log_failures::all, 1 << 20));
    EXPECT_EQ(content, "previous");
}

}  // namespace
