/*
 * Checks morvex::common::utf16le_to_utf8 on byte vectors. Valid little-endian UTF-16 input must
 * turn into the expected UTF-8 text and log nothing. Each malformed input must yield an empty
 * string and, except for empty input, exactly one log line. A log_capture made inside each loop
 * pass collects only the lines that pass produces, so a line is tied to its case.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "morvex/common/string/strings.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

using namespace std::string_literals;
using bytes = std::vector<std::uint8_t>;

TEST(strings, utf16le_decoding) {
    struct decode_case {
        bytes input;
        std::string text;
    };
    // Each input is read as 16-bit units, low byte first. The cases cover the edges where the
    // UTF-8 length grows and surrogate pairs. They also show that a byte order mark and a NUL unit
    // are passed through as ordinary characters, not stripped and not ending the text.
    const decode_case cases[] = {
        {{0x41, 0x00}, "A"},
        {{0x53, 0x00, 0x4E, 0x00, 0x31, 0x00}, "SN1"},
        {{0xE9, 0x00}, "\xC3\xA9"},                              // U+00E9
        {{0xFF, 0x07}, "\xDF\xBF"},                              // U+07FF, last of two bytes
        {{0x00, 0x08}, "\xE0\xA0\x80"},                          // U+0800, first of three
        {{0xAC, 0x20}, "\xE2\x82\xAC"},                          // U+20AC
        {{0xFF, 0xFF}, "\xEF\xBF\xBF"},                          // U+FFFF
        {{0xFF, 0xFE, 0x41, 0x00}, "\xEF\xBB\xBF" "A"},          // U+FEFF is kept as a character
        {{0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},          // U+1F600
        {{0x00, 0xD8, 0x00, 0xDC}, "\xF0\x90\x80\x80"},          // U+10000
        {{0xFF, 0xDB, 0xFF, 0xDF}, "\xF4\x8F\xBF\xBF"},          // U+10FFFF
        {{0x41, 0x00, 0x00, 0x00, 0x42, 0x00}, "A\0B"s},         // NUL stays
    };
    for (const auto& c : cases) {
        // The trace names the case by its size and first byte, since the cases have no labels.
        SCOPED_TRACE("size " + std::to_string(c.input.size()) + " first byte " + std::to_string(c.input[0]));
        morvex::testing::log_capture capture;
        EXPECT_EQ(morvex::common::utf16le_to_utf8(c.input), c.text);
        EXPECT_TRUE(capture.lines().empty());
    }
}

TEST(strings, utf16le_decoding_failures) {
    struct failure_case {
        bytes input;
        std::string line_start;  // empty: no line at all
    };
    const std::string surrogate_warning = "[warning] [LOC] ";
    const failure_case cases[] = {
        {{}, ""},
        {{0x41, 0x00, 0x42}, "[error] [LOC] "},
        {{0x41}, "[error] [LOC] "},
        {{0x00, 0xDC}, surrogate_warning},                    // low surrogate alone
        {{0x41, 0x00, 0x00, 0xDC, 0x00, 0xD8}, surrogate_warning},
        {{0x3D, 0xD8, 0x41, 0x00}, surrogate_warning},        // high surrogate, then a letter
        {{0x3D, 0xD8, 0x3D, 0xD8}, surrogate_warning},        // two high surrogates
        {{0x41, 0x00, 0x3D, 0xD8}, surrogate_warning},        // high surrogate as the last unit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.input.size()));
        morvex::testing::log_capture capture;
        // Every failure returns the empty string, whether the size is odd or a surrogate is
        // unpaired, so the result alone cannot tell them apart; the log line does.
        EXPECT_EQ(morvex::common::utf16le_to_utf8(c.input), "");
        const auto lines = capture.lines();
        if (c.line_start.empty()) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        // rfind with position 0 can only match at the start, so this is a prefix test on the level
        // and location fields.
        EXPECT_EQ(lines[0].rfind(c.line_start, 0), 0u) << lines[0];
        // An odd size is rejected before any unit is decoded, and the message carries the size. An
        // even size that fails reaches the converter, and its message is only checked to contain
        // the fixed text.
        if (c.input.size() % 2 != 0) {
            EXPECT_TRUE(lines[0].ends_with(" [MSG] Invalid utf16le data. The size(" + std::to_string(c.input.size()) +
                                           ") must be even."))
                << lines[0];
        } else {
            EXPECT_NE(lines[0].find(" [MSG] Failed to convert UTF-16LE to UTF-8: "), std::string::npos) << lines[0];
        }
    }
}

}  // namespace
