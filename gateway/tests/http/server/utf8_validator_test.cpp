// The UTF-8 check of WebSocket text: strict UTF-8, whole or in pieces split anywhere.

#include "http/server/utf8_validator.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using morvex::gateway::http::server::is_valid_utf8;
using morvex::gateway::http::server::utf8_validator;

// One row of the table: the raw bytes and whether strict UTF-8 accepts them.
struct utf8_case {
    std::string name;
    std::string bytes;
    bool valid;
};

// Built once and shared by both table tests, so the split test checks the same rows as the
// whole-text test.
const std::vector<utf8_case>& cases() {
    static const std::vector<utf8_case> table = {
        {"empty", "", true},
        {"ASCII with a NUL", std::string("a\0b", 3), true},
        {"two bytes", "caf\xC3\xA9", true},
        {"three bytes", "\xE2\x82\xAC", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"lowest of each length", "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80", true},
        {"highest code point", "\xF4\x8F\xBF\xBF", true},
        {"last before the surrogates", "\xED\x9F\xBF", true},
        {"first after the surrogates", "\xEE\x80\x80", true},
        {"a stray continuation byte", "a\x80", false},
        {"a lead byte never used", "\xFF", false},
        {"overlong two bytes", "\xC0\xAF", false},
        {"overlong two bytes, C1", "\xC1\xBF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"overlong four bytes", "\xF0\x80\x80\xAF", false},
        {"a high surrogate", "\xED\xA0\x80", false},
        {"a low surrogate", "\xED\xBF\xBF", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"a five-byte lead", "\xF8\x88\x80\x80\x80", false},
        {"cut before its end", "ab\xE2\x82", false},
        {"a new character where a continuation belongs", "\xC3" "a", false},
        {"a valid text after a bad byte", "\xFE" "abc", false},
    };
    return table;
}

TEST(utf8_validator, accepts_exactly_strict_utf8) {
    for (const auto& c : cases()) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.name;
    }
}

TEST(utf8_validator, gives_the_same_answer_for_every_split_into_pieces) {
    for (const auto& c : cases()) {
        // Every pair of cut points with first <= second, ends included, gives three pieces, some
        // of them empty. The five-byte case gives 6+5+4+3+2+1 = 21 splits, each of which must
        // match the whole-text answer.
        for (std::size_t first = 0; first <= c.bytes.size(); ++first) {
            for (std::size_t second = first; second <= c.bytes.size(); ++second) {
                // A fresh validator for each split, so no partial character carries over from the
                // previous one.
                utf8_validator validator;
                validator.feed(c.bytes.substr(0, first));
                validator.feed(c.bytes.substr(first, second - first));
                validator.feed(c.bytes.substr(second));
                EXPECT_EQ(validator.complete(), c.valid) << c.name << " split at " << first << " and " << second;
            }
        }
    }
}

// feed reports whether the text so far can still turn out valid. complete also needs no character
// to be left unfinished, which is why the same text is true for feed but false for complete.
TEST(utf8_validator, fails_at_the_first_bad_piece_and_stays_failed) {
    utf8_validator validator;
    EXPECT_TRUE(validator.feed("ok \xC3"));  // the character may still end well
    EXPECT_FALSE(validator.complete());
    EXPECT_FALSE(validator.feed("\xC3"));  // it cannot
    EXPECT_FALSE(validator.feed("fine again"));
    EXPECT_FALSE(validator.complete());
    // reset clears the lasting failure, so the text that follows is judged afresh.
    validator.reset();
    EXPECT_TRUE(validator.feed("new"));
    EXPECT_TRUE(validator.complete());
}

}  // namespace
