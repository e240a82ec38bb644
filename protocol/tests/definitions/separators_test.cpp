/*
 * Checks that a separator kind selects a plain separator, a spaced separator and a tab flag, with
 * unknown kinds (3 and -1) falling back to the comma forms. It also checks that, of kinds -1 to 3
 * and decimal codes -1 to 2, only comma fields paired with a decimal comma (decimal code 1)
 * conflict.
 */
#include <gtest/gtest.h>

#include "morvex/protocol/definitions/separators.hpp"

namespace {

using namespace morvex::protocol;

TEST(separators, by_kind) {
    struct separator_case {
        int kind;
        const char* plain;
        const char* spaced;
        bool tab;
    };
    const separator_case cases[] = {
        {0, ",", ", ", false}, {1, ";", "; ", false}, {2, "\t", "\t", true},
        {3, ",", ", ", false}, {-1, ",", ", ", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(get_separator(c.kind), c.plain) << c.kind;
        EXPECT_EQ(get_spaced_separator(c.kind), c.spaced) << c.kind;
        EXPECT_EQ(is_tab_separator(c.kind), c.tab) << c.kind;
    }
}

TEST(separators, only_comma_with_decimal_comma_conflicts) {
    for (int kind = -1; kind <= 3; ++kind) {
        for (int decimal = -1; decimal <= 2; ++decimal) {
            EXPECT_EQ(separators_conflict(kind, decimal), kind == 0 && decimal == 1) << kind << " " << decimal;
        }
    }
}

}  // namespace
