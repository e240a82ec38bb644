/*
 * Checks how serials and names are turned into and read back from their fixed-size fields, which
 * serials are acceptable, and how text is made valid UTF-8 or safe to log. A serial field is 7
 * bytes padded with NULs; longer serials are refused rather than cut, and an empty one is allowed
 * but logged as an error. Reading a field stops at the first NUL. Names are capped at 127 bytes,
 * and invalid UTF-8 becomes U+FFFD.
 */
#include <gtest/gtest.h>

#include "morvex/common/log/loggable_text.hpp"
#include "morvex/testing/log_capture.hpp"
#include "morvex/veskonet/utils/device_text.hpp"
#include "morvex/veskonet/utils/fields.hpp"
#include "test_support.hpp"

namespace morvex::veskonet::utils {
namespace {

using veskonet::testing::logged;

// The same line is expected on both the write path and the read path whenever the serial comes out
// empty.
const char* const empty_serial_line = "serial is empty: consider initializing it...";

TEST(serial_field, to_field) {
    struct row {
        std::string serial;
        bool refused;
        std::string field;
        bool logs_empty;
    };
    for (const row& r : {row{"ABC", false, std::string("ABC\0\0\0\0", 7), false},
                         row{"ABCDEFG", false, "ABCDEFG", false},
                         row{"", false, std::string(7, '\0'), true},
                         // Cutting would make two serials name one device.
                         row{"ABCDEFGH", true, "", false}, row{"ABCDEFGHIJ", true, "", false}}) {
        morvex::testing::log_capture log;
        const auto field = to_serial_field(r.serial);
        // Refusal is an empty optional, never a shortened field.
        ASSERT_EQ(!field.has_value(), r.refused) << r.serial;
        if (field) {
            EXPECT_EQ(std::string(field->data(), 7), r.field) << r.serial;
        } else {
            EXPECT_TRUE(logged(log, "error", "is too long maximum length(7): refusing it")) << r.serial;
        }
        EXPECT_EQ(logged(log, "error", empty_serial_line), r.logs_empty) << r.serial;
    }
}

TEST(serial_field, from_field) {
    auto field_of = [](const std::string& raw) {
        serial_field field{};
        std::copy(raw.begin(), raw.end(), field.begin());
        return field;
    };
    struct row {
        std::string raw;
        std::string serial;
    };
    // The read stops at the first NUL, so bytes after it are dropped and a leading NUL gives an
    // empty serial.
    for (const row& r : {row{std::string("ABC\0\0\0\0", 7), "ABC"}, row{std::string("ABC\0EFG", 7), "ABC"},
                         row{"ABCDEFG", "ABCDEFG"}, row{std::string("\0BCDEFG", 7), ""}}) {
        morvex::testing::log_capture log;
        EXPECT_EQ(from_serial_field(field_of(r.raw)), r.serial);
        EXPECT_EQ(logged(log, "error", empty_serial_line), r.serial.empty());
    }
    // Any serial of 1 to 7 bytes comes back unchanged after writing and reading its field.
    for (const std::string serial : {"A", "AB12345", "X-9"}) {
        EXPECT_EQ(from_serial_field(*to_serial_field(serial)), serial);
    }
}

TEST(name_field, bounded_to_127_bytes) {
    morvex::testing::log_capture log;
    EXPECT_EQ(to_name_field(std::string(127, 'n')), std::string(127, 'n'));
    EXPECT_TRUE(log.lines().empty());
    // Over-long names are cut to 127 bytes and logged, not refused as serials are.
    EXPECT_EQ(to_name_field(std::string(200, 'n')), std::string(127, 'n'));
    EXPECT_TRUE(logged(log, "error", "is too long maximum length(127)"));
    EXPECT_EQ(to_name_field(""), "");
    EXPECT_TRUE(logged(log, "error", "name is empty: consider initializing it..."));
}

TEST(device_text, acceptable_serials) {
    // Letters, digits, hyphen, underscore and space are all accepted.
    for (const std::string serial : {"DEV0001", "A", "ab-12_x", "AB 1"}) {
        EXPECT_TRUE(is_acceptable_serial(serial)) << serial;
    }
    for (const std::string& serial :
         {std::string(), std::string("A/B"), std::string("A+B"), std::string("#"), std::string("A\x01"),
          std::string("A\x7F"), std::string("\xC3\xA9"), std::string("A\0B", 3)}) {
        EXPECT_FALSE(is_acceptable_serial(serial)) << common::loggable_text(serial);
    }
}

TEST(device_text, invalid_utf8_replaced_valid_kept) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct row {
        std::string in;
        std::string out;
    };
    // Valid multi-byte sequences and NUL pass through untouched.
    for (const row& r : {row{"plain", "plain"}, row{std::string("A\0B", 3), std::string("A\0B", 3)},
                         row{"caf\xC3\xA9", "caf\xC3\xA9"}, row{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
                         row{"a\xFFz", "a" + fffd + "z"}, row{"\xC3", fffd},            // cut sequence
                         row{"\xC0\xAF", fffd + fffd},                                  // over-long
                         row{"\xED\xA0\x80", fffd + fffd + fffd},                       // surrogate
                         row{"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}}) {         // above U+10FFFF
        EXPECT_EQ(repair_utf8(r.in), r.out) << common::loggable_text(r.in);
    }
}

TEST(device_text, loggable_text_is_cut_and_escaped) {
    // Control bytes become uppercase \xHH escapes.
    EXPECT_EQ(common::loggable_text("hub\n\x01"), "hub\\x0A\\x01");
    // Text longer than 64 bytes is cut to 64 and marked with three dots.
    EXPECT_EQ(common::loggable_text(std::string(100, 'x')), std::string(64, 'x') + "...");
}

}  // namespace
}  // namespace morvex::veskonet::utils
