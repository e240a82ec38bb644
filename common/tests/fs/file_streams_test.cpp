/*
 * Tests the stream helpers in common/fs on files in a temporary directory, capturing the log to
 * check what each failure reports. The cases show that the last flag silences the log. They also
 * show that open_file with true starts an empty file and with false appends, and that reads
 * advance the offset only on success.
 */
#include <cstdint>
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
namespace common = morvex::common;
using morvex::testing::read_text;

// Writes the bytes in binary mode, replacing any content. The temporary stream is flushed and
// closed at the end of the statement.
void put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// touch creates an empty file and keeps existing content by default. It empties the file when the
// second argument is true.
TEST(touch, creates_keeps_or_empties) {
    morvex::testing::temp_directory dir;
    const auto path = dir / "t";
    EXPECT_TRUE(common::touch(path, false, false));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(read_text(path), "");
    put(path, "kept");
    EXPECT_TRUE(common::touch(path, false, false));
    EXPECT_EQ(read_text(path), "kept");
    EXPECT_TRUE(common::touch(path, true, false));
    EXPECT_EQ(read_text(path), "");
}

TEST(touch, fails_in_a_missing_directory_without_creating_it) {
    morvex::testing::temp_directory dir;
    const auto path = dir / "no" / "t";
    morvex::testing::log_capture capture;
    EXPECT_FALSE(common::touch(path, false, false));
    EXPECT_TRUE(capture.contains("failed to touch file(" + path.string() + ") with error: ("));
    std::ofstream out;
    EXPECT_FALSE(common::open_file(out, path, true, false));
    // There is one log line each from touch and open_file; the silenced calls below add none.
    EXPECT_EQ(capture.lines().size(), 2u);
    EXPECT_FALSE(common::touch(path, false, true));
    EXPECT_FALSE(common::open_file(out, path, true, true));
    EXPECT_EQ(capture.lines().size(), 2u);
    EXPECT_FALSE(fs::exists(dir / "no"));
}

TEST(open_file, tells_the_size_and_reads_pieces_in_host_order) {
    morvex::testing::temp_directory dir;
    const auto path = dir / "b";
    const std::string bytes{"\x01\x02\x03\x04\x05\x06\x07", 7};
    put(path, bytes);
    std::ifstream in;
    std::size_t size = 0;
    ASSERT_TRUE(common::open_file(in, size, path, false));
    EXPECT_EQ(size, 7u);
    std::size_t offset = 0;
    std::uint16_t two = 0;
    EXPECT_TRUE(common::read_append(in, offset, two, false));
    std::uint16_t expected_two = 0;
    // The expected value is built by copying the same two bytes, so the check holds on either byte
    // order.
    std::memcpy(&expected_two, bytes.data(), 2);
    EXPECT_EQ(two, expected_two);
    EXPECT_EQ(offset, 2u);
    std::vector<std::uint8_t> three(3);
    EXPECT_TRUE(common::read_buffer(in, offset, three, false));
    EXPECT_EQ(three, (std::vector<std::uint8_t>{3, 4, 5}));
    std::string empty;
    // An empty buffer reads nothing and leaves the offset at 5.
    EXPECT_TRUE(common::read_buffer(in, offset, empty, false));
    EXPECT_EQ(offset, 5u);
    EXPECT_TRUE(common::close_file(in, path, false));
}

TEST(read_buffer, short_and_unopened_reads_fail_and_keep_the_offset) {
    morvex::testing::temp_directory dir;
    const auto path = dir / "two";
    put(path, "ab");
    morvex::testing::log_capture capture;
    std::size_t offset = 10;
    std::string four(4, '\0');

    // A default-constructed stream was never opened, so both helpers fail before reading.
    std::ifstream closed;
    EXPECT_FALSE(common::read_buffer(closed, offset, four, false));
    std::uint32_t value = 0;
    EXPECT_FALSE(common::read_append(closed, offset, value, false));

    // Without an exception mask, the short read shows up as a size mismatch rather than an
    // exception.
    std::ifstream plain(path, std::ios::binary);  // no exception mask
    EXPECT_FALSE(common::read_buffer(plain, offset, four, false));

    std::ifstream armed;
    // Opened through open_file, the same short read is logged as a failure with an error code, not
    // as a size mismatch.
    ASSERT_TRUE(common::open_file(armed, path, false));
    EXPECT_FALSE(common::read_buffer(armed, offset, four, false));
    // None of the failed reads moved the offset.
    EXPECT_EQ(offset, 10u);

    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("read_buffer: file is not open"), std::string::npos);
    EXPECT_NE(lines[1].find("read_append: file is not open"), std::string::npos);
    EXPECT_NE(lines[2].find("read_buffer: size mismatch: expected 4, read 2"), std::string::npos);
    EXPECT_NE(lines[3].find("read_buffer: failed with error: ("), std::string::npos);

    capture.clear();
    std::ifstream another(path, std::ios::binary);
    EXPECT_FALSE(common::read_buffer(another, offset, four, true));
    EXPECT_FALSE(common::read_append(closed, offset, value, true));
    EXPECT_TRUE(capture.lines().empty());
}

TEST(append_lines, writes_each_line_with_a_line_feed) {
    struct append_case {
        std::vector<std::string> lines;
        bool with_bom;
        std::string bytes;
    };
    const std::vector<append_case> cases{
        {{}, false, ""}, {{"x"}, false, "x\n"}, {{"a", "", "b"}, false, "a\n\nb\n"}, {{"x"}, true, "\xEF\xBB\xBFx\n"}};
    morvex::testing::temp_directory dir;
    // Each case reopens the same path with truncation, so only that case's lines are checked. A
    // byte order mark comes first when one is asked for.
    for (const auto& c : cases) {
        const auto path = dir / "a";
        std::ofstream out;
        ASSERT_TRUE(common::open_file(out, path, true, false));
        EXPECT_TRUE(common::append_lines(out, c.lines, c.with_bom, false));
        EXPECT_TRUE(common::close_file(out, path, false));
        EXPECT_EQ(read_text(path), c.bytes);
    }
    std::ofstream out;
    // Reopening with false appends after the last case's content, with no second byte order mark.
    ASSERT_TRUE(common::open_file(out, dir / "a", false, false));
    EXPECT_TRUE(common::append_lines(out, {"more"}, false, false));
    EXPECT_TRUE(common::close_file(out, dir / "a", false));
    EXPECT_EQ(read_text(dir / "a"), "\xEF\xBB\xBFx\nmore\n");
}

TEST(close_file, reports_a_full_device_and_a_stream_never_opened) {
    morvex::testing::log_capture capture;
    std::ofstream out;
    // Writing to /dev/full succeeds while the line sits in the buffer. The flush on close then
    // fails with no space left.
    ASSERT_TRUE(common::open_file(out, "/dev/full", false, false));
    EXPECT_TRUE(common::append_lines(out, {"buffered"}, false, false));
    EXPECT_FALSE(common::close_file(out, "/dev/full", false));
    EXPECT_TRUE(capture.contains("failed to close file(/dev/full) with error: ("));

    capture.clear();
    std::ofstream never;
    // With failbit in the mask, closing an unopened stream throws, and close_file logs it as a
    // failure.
    never.exceptions(std::ios_base::failbit | std::ios_base::badbit);
    EXPECT_FALSE(common::close_file(never, "nowhere", false));
    EXPECT_TRUE(capture.contains("failed to close file(nowhere) with error: ("));
    std::ofstream unarmed;
    EXPECT_TRUE(common::close_file(unarmed, "nowhere", false));  // no mask: nothing raised
}

}  // namespace
