/*
 * Tests write_file_content in its two forms, a single string and a list of lines. Both take a BOM
 * flag and end in a quiet flag that silences logging. The outcomes show the file is built in a
 * temporary file and moved over the target: the old file survives a failed write, no stray entry
 * is left beside it, and the result is readable only by its owner. Symbolic links are followed to
 * their targets, owner and group are kept, a file that cannot be renamed over is written in place,
 * and anything other than a regular file is refused.
 */
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "fs/file_limit.hpp"
#include "morvex/common/fs/files.hpp"
#include "morvex/testing/log_capture.hpp"
#include "morvex/testing/files.hpp"
#include "morvex/testing/temp_directory.hpp"

namespace {

namespace fs = std::filesystem;
using morvex::common::write_file_content;
using morvex::testing::read_text;

void put_bytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Counts the entries in a directory, so a test can tell that no temporary file was left beside the
// target.
std::size_t entries(const fs::path& directory) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(directory), fs::directory_iterator()));
}

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    // Keeps the set-id and sticky bits along with the permissions, so a stray extra bit would also
    // fail a comparison with 0600.
    return info.st_mode & 07777;
}

TEST(write_file_content, writes_exactly_the_bytes_given) {
    struct text_case {
        std::string content;
        bool with_bom;
        std::string bytes;
    };
    // With with_bom set, the three BOM bytes go before the content even when the content is empty.
    // NUL and CR LF pass through unchanged.
    const std::vector<text_case> cases{{"abc", true, "\xEF\xBB\xBF" "abc"},
                                       {"abc", false, "abc"},
                                       {"", true, "\xEF\xBB\xBF"},
                                       {"", false, ""},
                                       {std::string("a\0b\r\n", 5), false, std::string("a\0b\r\n", 5)}};
    morvex::testing::temp_directory dir;
    for (const auto& c : cases) {
        const auto path = dir / "f.txt";
        EXPECT_TRUE(write_file_content(path, c.content, c.with_bom, false));
        EXPECT_EQ(read_text(path), c.bytes);
    }
}

TEST(write_file_content, line_form_adds_line_feeds_only_when_asked) {
    struct lines_case {
        std::vector<std::string> lines;
        bool with_bom;
        bool newline;
        std::string bytes;
    };
    // newline adds a line feed after every line, the last one included. When false, lines are
    // joined with no separator. An empty list with the BOM flag yields only the BOM.
    const std::vector<lines_case> cases{{{"a", "b"}, false, true, "a\nb\n"},
                                        {{"a", "b"}, false, false, "ab"},
                                        {{}, true, true, "\xEF\xBB\xBF"},
                                        {{}, false, true, ""},
                                        {{"x"}, true, false, "\xEF\xBB\xBFx"}};
    morvex::testing::temp_directory dir;
    for (const auto& c : cases) {
        EXPECT_TRUE(write_file_content(dir / "l.txt", c.lines, c.with_bom, c.newline, false));
        EXPECT_EQ(read_text(dir / "l.txt"), c.bytes);
    }
}

TEST(write_file_content, replaces_a_longer_file_with_a_private_one_and_leaves_nothing_beside_it) {
    morvex::testing::temp_directory dir;
    const auto path = dir / "config.json";
    put_bytes(path, "a much longer previous content");
    ::chmod(path.c_str(), 0644);
    // The new text is shorter than the old, so the exact match shows no tail of the old content
    // remains.
    EXPECT_TRUE(write_file_content(path, "new", false, false));
    EXPECT_EQ(read_text(path), "new");
    // The replaced file ends up with mode 0600 even though it was 0644, and a newly created file
    // gets the same mode.
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_TRUE(write_file_content(dir / "fresh.json", "x", false, false));
    EXPECT_EQ(mode_of(dir / "fresh.json"), 0600u);
    // Only config.json and fresh.json are present, so neither write left anything behind.
    EXPECT_EQ(entries(dir.path()), 2u);
}

TEST(write_file_content, a_full_disk_leaves_the_old_file_whole) {
    morvex::testing::temp_directory dir;
    const auto path = dir / "config.json";
    put_bytes(path, "old content");
    morvex::testing::log_capture capture;
    {
        morvex::testing::file_size_limit limit(4);
        // Both forms fail under the four-byte limit, and each logs one line.
        EXPECT_FALSE(write_file_content(path, std::string(64, 'n'), false, false));
        EXPECT_FALSE(write_file_content(path, std::vector<std::string>{std::string(64, 'n')}, true, true, false));
    }
    // The old content survives whole, and the single entry shows the partly written temporary file
    // was removed.
    EXPECT_EQ(read_text(path), "old content");
    EXPECT_EQ(entries(dir.path()), 1u);
    ASSERT_EQ(capture.lines().size(), 2u);
    EXPECT_TRUE(capture.contains("failed to write to file(" + path.string() + ") with error: (write: File too large)"));
}

TEST(write_file_content, writes_through_a_symbolic_link_and_keeps_the_link) {
    morvex::testing::temp_directory dir;
    put_bytes(dir / "real.json", "old");
    fs::create_symlink("real.json", dir / "link.json");
    // The link names a relative target, which is resolved against the link's own directory.
    EXPECT_TRUE(write_file_content(dir / "link.json", "new", false, false));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link.json")));
    EXPECT_EQ(read_text(dir / "real.json"), "new");
    // Only real.json and link.json are present, so the link was not replaced by a regular file.
    EXPECT_EQ(entries(dir.path()), 2u);
}

TEST(write_file_content, a_dangling_link_gets_its_target_created_and_stays_a_link) {
    morvex::testing::temp_directory dir;
    fs::create_directory(dir / "data");
    fs::create_symlink("data/real.json", dir / "link.json");
    fs::create_symlink("link.json", dir / "link-to-link.json");
    fs::create_symlink("loop.json", dir / "loop.json");
    // The chain link-to-link.json, then link.json, then data/real.json is followed to its end. The
    // missing last target is created with mode 0600, and both links stay links.
    EXPECT_TRUE(write_file_content(dir / "link-to-link.json", "new", false, false));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link.json")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link-to-link.json")));
    EXPECT_EQ(read_text(dir / "data" / "real.json"), "new");
    EXPECT_EQ(mode_of(dir / "data" / "real.json"), 0600u);
    morvex::testing::log_capture capture;
    // loop.json points at itself, so following it fails with ELOOP, which is logged under "follow
    // link", and the link is left alone.
    EXPECT_FALSE(write_file_content(dir / "loop.json", "x", false, false));
    EXPECT_TRUE(capture.contains("with error: (follow link: " + std::string(std::strerror(ELOOP)) + ")"));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "loop.json")));
}

TEST(write_file_content, keeps_the_owner_and_group_of_the_replaced_file) {
    morvex::testing::temp_directory dir;
    const auto path = dir / "config.json";
    put_bytes(path, "old");
    // Handing a file to another owner usually needs privilege, so the test skips when chown is
    // refused. The two ids are only compared back after the write.
    if (::chown(path.c_str(), 4321, 4322) != 0) {
        GTEST_SKIP() << "no other user can own a file here: " << std::strerror(errno);
    }
    EXPECT_TRUE(write_file_content(path, "new", false, false));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 4321u);
    EXPECT_EQ(info.st_gid, 4322u);
    EXPECT_EQ(read_text(path), "new");
    // A single entry: the replacement left no temporary file.
    EXPECT_EQ(entries(dir.path()), 1u);
}

// A file bind-mounted on its own cannot be renamed over (EBUSY): it is written in place.
TEST(write_file_content, a_file_that_cannot_be_renamed_over_is_written_in_place) {
    morvex::testing::temp_directory dir;
    const auto real = dir / "real.json";
    const auto mounted = dir / "mounted.json";
    put_bytes(real, "a much longer previous content");
    put_bytes(mounted, "");
    // Binding real.json onto mounted.json also needs privilege, and without it the test is
    // skipped.
    if (::mount(real.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "no bind mount here: " << std::strerror(errno);
    }
    morvex::testing::log_capture capture;
    // The in-place route succeeds without logging anything.
    EXPECT_TRUE(write_file_content(mounted, "new", true, false));
    EXPECT_TRUE(capture.lines().empty());
    ::umount(mounted.c_str());
    // Read through real.json after unmounting: the BOM and "new" replaced the longer old content
    // entirely, so the in-place write also truncates.
    EXPECT_EQ(read_text(real), "\xEF\xBB\xBFnew");
    EXPECT_EQ(entries(dir.path()), 2u);
}

TEST(write_file_content, refuses_what_is_not_a_regular_file) {
    morvex::testing::temp_directory dir;
    fs::create_directory(dir / "a_directory");
    ASSERT_EQ(::mkfifo((dir / "a_pipe").c_str(), 0600), 0);
    struct failure_case {
        fs::path path;
        std::string error;
    };
    // A missing parent directory fails when the temporary file is created. A directory and a FIFO
    // fail the regular-file check.
    const std::vector<failure_case> cases{
        {dir / "missing" / "f.json", "create temporary file: No such file or directory"},
        {dir / "a_directory", "not a regular file"},
        {dir / "a_pipe", "not a regular file"},
    };
    for (const auto& c : cases) {
        morvex::testing::log_capture capture;
        EXPECT_FALSE(write_file_content(c.path, "x", false, false));
        EXPECT_TRUE(capture.contains("failed to write to file(" + c.path.string() + ") with error: (" + c.error + ")"))
            << (capture.lines().empty() ? "" : capture.lines()[0]);
        // The same call with the quiet flag adds no line, so the count stays at one.
        EXPECT_FALSE(write_file_content(c.path, "x", false, true));
        EXPECT_EQ(capture.lines().size(), 1u);
    }
    // No failing call created anything: there is no "missing" directory, and the directory and
    // FIFO are unchanged.
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_TRUE(fs::is_directory(dir / "a_directory"));
    EXPECT_TRUE(fs::is_fifo(dir / "a_pipe"));
    EXPECT_EQ(entries(dir.path()), 2u);
}

}  // namespace
