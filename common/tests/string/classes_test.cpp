/*
 * Checks the ASCII class tests, both on whole texts and on one byte at an index. A whole text
 * passes only if it is non-empty and every byte is in the class. Bytes at or above 0x80, NUL,
 * spaces, signs and the punctuation bordering the digit and letter ranges fall outside every
 * class.
 */
#include <gtest/gtest.h>

#include "morvex/common/string/strings.hpp"

namespace {

using namespace morvex::common;
using namespace std::string_literals;

TEST(strings, classes_of_whole_texts) {
    struct class_case {
        std::string text;
        bool digit;
        bool alpha;
        bool alnum;
    };
    // "@[`{/:" are the bytes just before or after 0-9, A-Z and a-z, so an off-by-one range test
    // would accept one of them.
    const class_case cases[] = {
        {"", false, false, false},
        {"0123", true, false, true},
        {"12a", false, false, true},
        {"abcXYZ", false, true, true},
        {"A1234", false, false, true},
        {"a b", false, false, false},
        {"-1", false, false, false},
        {"\xC3\x84", false, false, false},
        {"a\0"s, false, false, false},
        {"@[`{/:", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text '" + c.text + "'");
        EXPECT_EQ(is_digit(c.text), c.digit);
        EXPECT_EQ(is_alpha(c.text), c.alpha);
        EXPECT_EQ(is_alnum(c.text), c.alnum);
    }
}

// An index at or past the end gives false for every class; 4000000000 checks a value near the top
// of the uint32 range.
TEST(strings, classes_of_one_byte) {
    struct index_case {
        std::string text;
        std::uint32_t index;
        bool digit;
        bool alpha;
        bool alnum;
    };
    const index_case cases[] = {
        {"A1234", 0, false, true, true},
        {"A1234", 1, true, false, true},
        {"A1234", 4, true, false, true},
        {"A1234", 5, false, false, false},
        {"A1234", 4000000000u, false, false, false},
        {"", 0, false, false, false},
        {"\xE9", 0, false, false, false},
        {"z", 0, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text '" + c.text + "' index " + std::to_string(c.index));
        EXPECT_EQ(is_digit(c.text, c.index), c.digit);
        EXPECT_EQ(is_alpha(c.text, c.index), c.alpha);
        EXPECT_EQ(is_alnum(c.text, c.index), c.alnum);
    }
}

// Only A-Z and a-z change. Non-ASCII bytes such as 0xC3 0x84 or 0xE4 pass through unchanged, as do
// the bytes bordering the letter ranges.
TEST(strings, ascii_case_conversion) {
    struct case_case {
        std::string text;
        std::string lower;
        std::string upper;
    };
    const case_case cases[] = {
        {"", "", ""},
        {"MiXeD 09_z", "mixed 09_z", "MIXED 09_Z"},
        {"\xC3\x84" "B", "\xC3\x84" "b", "\xC3\x84" "B"},  // the bytes of the letter stay
        {"\xE4\xC4", "\xE4\xC4", "\xE4\xC4"},
        {"@[`{", "@[`{", "@[`{"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text '" + c.text + "'");
        EXPECT_EQ(to_lower(c.text), c.lower);
        EXPECT_EQ(to_upper(c.text), c.upper);
    }
}

// Only the byte at the index is converted; an index at or past the end, or a byte that is not a
// letter, leaves the text as it was.
TEST(strings, case_conversion_at_one_index) {
    struct index_case {
        std::string text;
        std::uint32_t index;
        std::string lower;
        std::string upper;
    };
    const index_case cases[] = {
        {"ABC", 0, "aBC", "ABC"},
        {"abc", 2, "abc", "abC"},
        {"ABC", 3, "ABC", "ABC"},
        {"abc", 99, "abc", "abc"},
        {"", 0, "", ""},
        {"1a", 0, "1a", "1a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text '" + c.text + "' index " + std::to_string(c.index));
        EXPECT_EQ(to_lower(c.text, c.index), c.lower);
        EXPECT_EQ(to_upper(c.text, c.index), c.upper);
    }
}

}  // namespace
