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
        std::string content = "previous content";
        EXPECT_TRUE(read_file_content(dir / "f", content, log_failures::all));
        EXPECT_EQ(content, bytes);
    }
}

struct failure_case {
    const char* label;
    fs::path path;
    const char* message;
    log_failures mode;
    bool logged;
};

TEST(read_file_content, failures_are_logged_as_the_mode_says) {
    morvex::testing::temp_directory dir;
    fs::create_directory(dir / "sub");
    const auto missing = dir / "missing.json";
    const auto directory = dir / "sub";
    const std::vector<failure_case> cases{
        {"missing", missing, "failed to read file(", log_failures::all, true},
        {"missing", missing, "", log_failures::except_missing, false},
        {"missing", missing, "", log_failures::none, false},
        {"directory", directory, "filesystem error reading file(", log_failures::all, true},
        {"directory", directory, "filesystem error reading file(", log_failures::except_missing, true},
        {"directory", directory, "", log_failures::none, false},
        {"device", "/dev/full", "filesystem error reading file(/dev/full)", log_failures::except_missing, true},
    };
    for (const auto& c : cases) {
        morvex::testing::log_capture capture;
        std::string content;
        EXPECT_FALSE(read_file_content(c.path, content, c.mode)) << c.label;
        ASSERT_EQ(capture.lines().size(), c.logged ? 1u : 0u) << c.label << int(c.mode);
        if (c.logged) {
            EXPECT_TRUE(capture.contains(c.message)) << capture.lines()[0];
            EXPECT_TRUE(capture.contains(c.path.string())) << capture.lines()[0];
        }
    }
}

}  // namespace
