/*
 * Checks loggable_text. Text of up to 64 bytes comes back whole. Control bytes such as newline,
 * NUL, ESC and DEL become upper-case \xHH, and UTF-8 bytes pass unchanged.
 */
#include "utils/loggable_text.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

using morvex::protocol::detail::loggable_text;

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
    EXPECT_EQ(loggable_text(std::string(65, 'a')), std::string(64, 'a') + "...");
    // 100000 newlines keep only the first 64 bytes. Each of them is escaped to four characters,
    // and three dots follow: 64·4+3 = 259.
    EXPECT_EQ(loggable_text(std::string(100000, '\n')).size(), 64u * 4 + 3);
}

}  // namespace
