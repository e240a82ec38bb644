/*
 * Tests write_printer_device, which writes a list of byte chunks in order to an existing device
 * path. It reports failure through its return value and a log line, unless its third argument asks
 * for quiet.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "fs/file_limit.hpp"
#include "morvex/common/fs/files.hpp"
#include "morvex/testing/log_capture.hpp"
#include "morvex/testing/files.hpp"
#include "morvex/testing/temp_directory.hpp"

namespace {

using morvex::common::write_printer_device;
using morvex::testing::read_text;

TEST(write_printer_device, writes_the_chunks_in_order_to_an_existing_device) {
    morvex::testing::temp_directory dir;
    const auto device = (dir / "lp0").string();
    std::ofstream(device) << "";
    // An empty chunk list succeeds and writes nothing, and an empty chunk inside a list adds no
    // bytes.
    EXPECT_TRUE(write_printer_device(device, {}, false));
    EXPECT_TRUE(write_printer_device(device, {"ab", "", "cd"}, false));
    EXPECT_EQ(read_text(device), "abcd");
}

TEST(write_printer_device, failures_are_logged_and_stop_the_chunks) {
    morvex::testing::temp_directory dir;
    morvex::testing::log_capture capture;
    const auto missing = (dir / "missing").string();
    EXPECT_FALSE(write_printer_device(missing, {"x"}, false));
    EXPECT_TRUE(capture.contains("failed to open printer device(" + missing + ") with error: No such file"));
    // The device is opened without being created, so a missing path stays missing.
    EXPECT_FALSE(std::filesystem::exists(missing));

    EXPECT_FALSE(write_printer_device("/dev/full", {"x"}, false));
    EXPECT_TRUE(capture.contains("failed to write to printer device(/dev/full) with error: No space left on device"));

    const auto device = (dir / "lp0").string();
    std::ofstream(device) << "";
    {
        morvex::testing::file_size_limit limit(4);
        // Under the four-byte limit only "0123" of the first chunk lands, the write is reported as
        // partial, and "later" is never attempted.
        EXPECT_FALSE(write_printer_device(device, {"0123456789", "later"}, false));
    }
    EXPECT_TRUE(capture.contains("partial write to printer device(" + device + "): wrote 4 of 10 bytes"));
    EXPECT_EQ(read_text(device), "0123");
    // One line per failure: the open, the write and the partial write.
    EXPECT_EQ(capture.lines().size(), 3u);

    capture.clear();
    // With the last argument true, the same failures return false but log nothing.
    EXPECT_FALSE(write_printer_device(missing, {"x"}, true));
    EXPECT_FALSE(write_printer_device("/dev/full", {"x"}, true));
    EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
