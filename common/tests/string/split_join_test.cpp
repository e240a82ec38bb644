/*
 * Checks split, join and replace_all, and that the join overloads cannot be confused. split drops
 * empty parts unless asked to keep them, and join can skip leading parts and end with a separator.
 * Joining what split kept gives back the original text.
 */
#include <gtest/gtest.h>

#include "morvex/common/string/strings.hpp"

namespace {

using namespace morvex::common;
using strings = std::vector<std::string>;

// A bare index in place of the trailing-separator flag must not compile.
template <typename Flag>
concept joins_with = requires(strings parts, Flag flag) { join(parts, "/", flag); };
// Both signed and unsigned integers are rejected, so join cannot bind a number to the bool
// parameter by conversion.
static_assert(joins_with<bool>);
static_assert(!joins_with<int>);
static_assert(!joins_with<std::uint32_t>);

// Keeping empties, n separators give n + 1 parts, except that empty text gives none; an empty
// separator returns the text as one part. Matches are taken from the left without overlap, so
// "aaa" split by "aa" gives "" and "a".
TEST(strings, splitting) {
    struct split_case {
        std::string text;
        std::string separator;
        strings parts;
        strings parts_keeping_empty;
    };
    const split_case cases[] = {
        {"a,,b", ",", {"a", "b"}, {"a", "", "b"}},
        {",a,", ",", {"a"}, {"", "a", ""}},
        {",", ",", {}, {"", ""}},
        {"", ",", {}, {}},
        {"", "", {}, {}},
        {"a,b", "", {"a,b"}, {"a,b"}},
        {"abc", ",", {"abc"}, {"abc"}},
        {"/service/http/port", "/", {"service", "http", "port"}, {"", "service", "http", "port"}},
        {"a::b:::c", "::", {"a", "b", ":c"}, {"a", "b", ":c"}},
        {"aaa", "aa", {"a"}, {"", "a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text '" + c.text + "' separator '" + c.separator + "'");
        EXPECT_EQ(split(c.text, c.separator), c.parts);
        // The default drops empty parts, the same as false.
        EXPECT_EQ(split(c.text, c.separator, false), c.parts);
        EXPECT_EQ(split(c.text, c.separator, true), c.parts_keeping_empty);
    }
}

// first skips that many parts, and a value at or past the end gives empty text even with trailing
// set. trailing adds a separator after the last joined part, so {""} with "/" gives "/".
TEST(strings, joining) {
    struct join_case {
        strings parts;
        std::string separator;
        std::uint32_t first;
        bool trailing;
        std::string text;
    };
    const join_case cases[] = {
        {{"a", "b"}, ",", 0, true, "a,b,"},
        {{"a", "b"}, ",", 0, false, "a,b"},
        {{}, ",", 0, true, ""},
        {{}, ",", 0, false, ""},
        {{"a", "", "b"}, "/", 0, false, "a//b"},
        {{""}, "/", 0, true, "/"},
        {{"a"}, "", 0, true, "a"},
        {{"a", "b", "c"}, "/", 1, false, "b/c"},
        {{"a", "b", "c"}, "/", 2, true, "c/"},
        {{"a", "b", "c"}, "/", 3, true, ""},
        {{"a", "b", "c"}, "/", 4000000000u, true, ""},
        {{"line1", "line2"}, "\n", 0, true, "line1\nline2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("parts " + std::to_string(c.parts.size()) + " first " + std::to_string(c.first));
        EXPECT_EQ(join(c.parts, c.separator, c.first, c.trailing), c.text);
        // The overload without first must act as first = 0.
        if (c.first == 0) {
            EXPECT_EQ(join(c.parts, c.separator, c.trailing), c.text);
        }
    }
    // Without a flag, no trailing separator is added.
    EXPECT_EQ(join({"a", "b"}, "-"), "a-b");
}

TEST(strings, joining_what_was_split_gives_the_text_back) {
    for (const std::string text : {"a,,b", ",a,", ",", "a", "a,b,c"}) {
        SCOPED_TRACE(text);
        // This holds only because empties were kept: "," splits into two empty parts, which join
        // back to ",".
        EXPECT_EQ(join(split(text, ",", true), ","), text);
    }
}

// Each match is replaced once and the search resumes after the inserted text, so "aaa" with a to
// aa ends at six a. Matches do not overlap, so "aaaa" with aa to a gives "aa", and an empty from
// changes nothing.
TEST(strings, replacing_every_occurrence) {
    struct replace_case {
        std::string text;
        std::string from;
        std::string to;
        std::string result;
    };
    const replace_case cases[] = {
        {"a~b/c", "~", "~0", "a~0b/c"},
        {"a~0b/c", "/", "~1", "a~0b~1c"},
        {"aaa", "a", "aa", "aaaaaa"},
        {"aaaa", "aa", "a", "aa"},
        {"abc", "", "x", "abc"},
        {"abcabc", "b", "", "acac"},
        {"", "a", "b", ""},
        {"abc", "abcd", "x", "abc"},
        {"abab", "ab", "ba", "baba"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text '" + c.text + "' from '" + c.from + "' to '" + c.to + "'");
        EXPECT_EQ(replace_all(c.text, c.from, c.to), c.result);
    }
}

}  // namespace
