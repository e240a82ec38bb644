/*
 * Checks the search helpers: prefix, suffix and containment tests, a test for any of several
 * parts, and cuts of a text at its first or last separator. Matching goes byte by byte, so case
 * differences count and an embedded NUL is matched like any other byte. An empty needle is found
 * at the start, at the end and inside any text, even an empty one.
 */
#include <gtest/gtest.h>

#include "morvex/common/string/strings.hpp"

namespace {

using namespace morvex::common;
using namespace std::string_literals;

struct test_case {
    std::string text;
    std::string needle;
    bool starts;
    bool ends;
    bool contained;
};

TEST(strings, prefix_suffix_and_containment_tests) {
    const test_case cases[] = {
        {"", "", true, true, true},
        {"abc", "", true, true, true},
        {"", "a", false, false, false},
        {"ab", "abc", false, false, false},
        {"abc", "abc", true, true, true},
        {"abc", "ab", true, false, true},
        {"abc", "bc", false, true, true},
        {"abc", "b", false, false, true},
        {"abc", "B", false, false, false},
        {"a\0b"s, "\0b"s, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text '" + c.text + "' needle '" + c.needle + "'");
        EXPECT_EQ(starts_with(c.text, c.needle), c.starts);
        EXPECT_EQ(ends_with(c.text, c.needle), c.ends);
        EXPECT_EQ(contains(c.text, c.needle), c.contained);
    }
}

// An empty list counts as found, as does an empty part, which every text contains; only a list of
// non-empty parts absent from the text gives false.
TEST(strings, contains_any_of_a_list) {
    struct any_case {
        std::string text;
        std::vector<std::string> parts;
        bool found;
    };
    const any_case cases[] = {
        {"abc", {}, true},
        {"", {}, true},
        {"abc", {""}, true},
        {"", {""}, true},
        {"abc", {"x", "y"}, false},
        {"abc", {"x", "bc"}, true},
        {"", {"a"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text '" + c.text + "' parts " + std::to_string(c.parts.size()));
        EXPECT_EQ(contains_any(c.text, c.parts), c.found);
    }
}

// Expected results for each text and separator: the part after the last separator, the part up to
// and including the first, and the part from the first separator on.
struct cut_case {
    std::string text;
    std::string separator;
    std::string after_last;
    std::string up_to_first;
    std::string erase_before_first;
};

// When the separator is empty, longer than the text or absent, each cut returns the whole text.
// Separators of several bytes are matched whole, as with "::".
TEST(strings, cutting_at_separators) {
    const cut_case cases[] = {
        {"a/b/c", "/", "c", "a/", "/b/c"},
        {"abc/", "/", "", "abc/", "/"},
        {"abc", "/", "abc", "abc", "abc"},
        {"/abc", "/", "abc", "/", "/abc"},
        {"", "/", "", "", ""},
        {"abc", "", "abc", "abc", "abc"},
        {"ab", "abc", "ab", "ab", "ab"},
        {"key=value=x", "=", "x", "key=", "=value=x"},
        {"key=value=x", ";", "key=value=x", "key=value=x", "key=value=x"},
        {"x::y::z", "::", "z", "x::", "::y::z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text '" + c.text + "' separator '" + c.separator + "'");
        EXPECT_EQ(after_last(c.text, c.separator), c.after_last);
        EXPECT_EQ(up_to_first(c.text, c.separator), c.up_to_first);
        EXPECT_EQ(erase_before_first_copy(c.text, c.separator), c.erase_before_first);
        // The in-place form must leave the same text that the copying form returns.
        std::string in_place = c.text;
        erase_before_first(in_place, c.separator);
        EXPECT_EQ(in_place, c.erase_before_first);
    }
}

}  // namespace
