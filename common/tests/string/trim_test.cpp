/*
 * Checks trimming, adding and removing affixes, and dropping NUL bytes. Each operation has a
 * copying form and, where one exists, an in-place form that must agree with it. Trimming strips
 * only space, tab, newline, vertical tab, form feed and carriage return.
 */
#include <gtest/gtest.h>

#include "morvex/common/string/strings.hpp"

namespace {

using namespace morvex::common;
using namespace std::string_literals;

TEST(strings, trimming_whitespace) {
    struct trim_case {
        std::string text;
        std::string left;
        std::string right;
        std::string both;
    };
    // The NUL case shows that trimming stops at a NUL rather than treating it as whitespace or as
    // the end of the text.
    const trim_case cases[] = {
        {"", "", "", ""},
        {" \t\n\v\f\r", "", "", ""},
        {"\t x\r\n", "x\r\n", "\t x", "x"},
        {"a b", "a b", "a b", "a b"},
        {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},  // 0xA0 is not whitespace
        {" \0 "s, "\0 "s, " \0"s, "\0"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text '" + c.text + "'");
        EXPECT_EQ(trim_left_copy(c.text), c.left);
        EXPECT_EQ(trim_right_copy(c.text), c.right);
        EXPECT_EQ(trim_copy(c.text), c.both);
        // The in-place forms must leave exactly what the copying forms return.
        std::string left = c.text, right = c.text, both = c.text;
        trim_left(left);
        trim_right(right);
        trim(both);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, c.right);
        EXPECT_EQ(both, c.both);
    }
}

// An affix is removed once, at its own end only, so "aXa" loses one a per call. An empty affix, or
// one absent from or longer than the text, leaves the text whole.
TEST(strings, removing_a_prefix_or_suffix) {
    struct remove_case {
        std::string text;
        std::string affix;
        std::string without_prefix;
        std::string without_suffix;
    };
    const remove_case cases[] = {
        {"abc", "abc", "", ""},
        {"abc", "", "abc", "abc"},
        {"abc", "a", "bc", "abc"},
        {"abc", "c", "abc", "ab"},
        {"aXa", "a", "Xa", "aX"},
        {"ab", "abc", "ab", "ab"},
        {"", "a", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text '" + c.text + "' affix '" + c.affix + "'");
        EXPECT_EQ(remove_prefix_copy(c.text, c.affix), c.without_prefix);
        EXPECT_EQ(remove_suffix_copy(c.text, c.affix), c.without_suffix);
        std::string prefix = c.text, suffix = c.text;
        remove_prefix(prefix, c.affix);
        remove_suffix(suffix, c.affix);
        EXPECT_EQ(prefix, c.without_prefix);
        EXPECT_EQ(suffix, c.without_suffix);
    }
}

// With if_missing true, the affix is added only when the text does not already start or end with
// it. With false it is added even when present, so "/x" becomes "//x". An empty affix changes
// nothing.
TEST(strings, adding_a_prefix_or_suffix) {
    struct add_case {
        std::string text;
        std::string affix;
        bool if_missing;
        std::string with_prefix;
        std::string with_suffix;
    };
    const add_case cases[] = {
        {"/x", "/", true, "/x", "/x/"},
        {"/x", "/", false, "//x", "/x/"},
        {"x/", "/", true, "/x/", "x/"},
        {"x", "", false, "x", "x"},
        {"", "a", true, "a", "a"},
        {"", "", true, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text '" + c.text + "' affix '" + c.affix + "' if_missing " + std::to_string(c.if_missing));
        EXPECT_EQ(add_prefix(c.text, c.affix, c.if_missing), c.with_prefix);
        EXPECT_EQ(add_suffix(c.text, c.affix, c.if_missing), c.with_suffix);
    }
}

// Every NUL is removed wherever it stands, not only trailing padding as after "SN1234".
TEST(strings, removing_nul_bytes) {
    struct nul_case {
        std::string text;
        std::string cleaned;
    };
    const nul_case cases[] = {
        {"AB\0C\0\0"s, "ABC"},
        {"SN1234\0\0\0\0"s, "SN1234"},
        {"\0\0"s, ""},
        {"", ""},
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.text.size()));
        EXPECT_EQ(remove_nul_copy(c.text), c.cleaned);
        std::string in_place = c.text;
        remove_nul(in_place);
        EXPECT_EQ(in_place, c.cleaned);
    }
}

}  // namespace
