/*
 * Checks that loggable_text escapes control bytes as \xNN and keeps printable and UTF-8 bytes.
 * Text longer than a bound, 64 by default, is cut, and "..." is appended to what is kept.
 */
#include "morvex/common/log/loggable_text.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

using morvex::common::loggable_text;

TEST(loggable_text, short_text_is_kept_and_control_bytes_escaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"USB-KVN140", "USB-KVN140"},
        {"a\nb", "a\\x0Ab"},
        {std::string("x\0y", 3), "x\\x00y"},
        {"\x1b[31m\x7f", "\\x1B[31m\\x7F"},
        {"\xC2\xB0" "C", "\xC2\xB0" "C"},
        {std::string(64, 'a'), std::string(64, 'a')},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(loggable_text(text), expected);
    }
}

TEST(loggable_text, long_text_is_cut) {
    // 65 bytes exceed the bound by one, so 64 are kept and "..." marks the cut; exactly 64 bytes
    // are kept whole.
    EXPECT_EQ(loggable_text(std::string(65, 'a')), std::string(64, 'a') + "...");
    // The bound counts input bytes, not output: 64 newlines are kept, each escaped to four
    // characters, giving 64 * 4 + 3 = 259.
    EXPECT_EQ(loggable_text(std::string(100000, '\n')).size(), 64u * 4 + 3);
}

// 63 a plus the two-byte degree sign is 65 bytes; cutting at 64 would split the sign, so it is
// dropped whole. With 62 a, the sign ends at byte 64 and stays.
TEST(loggable_text, cut_keeps_whole_utf8_sequences) {
    const std::string degree = "\xC2\xB0";
    const std::string euro = "\xE2\x82\xAC";
    const std::pair<std::string, std::string> cases[] = {
        {std::string(63, 'a') + degree, std::string(63, 'a') + "..."},
        {std::string(62, 'a') + degree + "C", std::string(62, 'a') + degree + "..."},
        {std::string(62, 'a') + euro, std::string(62, 'a') + "..."},
        {std::string(61, 'a') + euro + "x", std::string(61, 'a') + euro + "..."},
        // Not UTF-8 at all: cut at the bound as bytes.
        {std::string(70, '\x80'), std::string(64, '\x80') + "..."},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(loggable_text(text), expected);
    }
}

TEST(loggable_text, bound_is_the_callers_choice) {
    EXPECT_EQ(loggable_text("abcdef", 3), "abc...");
    EXPECT_EQ(loggable_text("abc", 3), "abc");
    // A bound of zero keeps nothing but still marks the cut, and a large bound such as 65536 is
    // honoured as given.
    EXPECT_EQ(loggable_text("abc", 0), "...");
    EXPECT_EQ(loggable_text(std::string(70000, 'z'), 65536).size(), 65536u + 3);
}

}  // namespace
