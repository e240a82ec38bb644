/*
 * Tests JSON checks and getters that take JSON pointers as strings. The is_ checks pass only when
 * every pointer in a list resolves to a value of the asked kind, and they stop at the first that
 * does not; allow_missing lets absent paths pass. Getters return the value at one pointer or the
 * caller's fallback. is_matching runs six kind lists at once and reports each failure. A pointer
 * that fails to parse is logged as a warning by every function tested with one, while a
 * well-formed pointer that merely fails a check logs nothing outside is_matching.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "morvex/common/json/checks.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

namespace json = morvex::common::json;
using json::pointers;

// Parsed once on first use and shared by the tests. The "a/b" key holding "c~d" exercises both
// pointer escapes.
const nlohmann::json& sample() {
    static const nlohmann::json document = nlohmann::json::parse(R"({
        "flag": true, "text": "x", "int": -3, "uint": 7, "real": 2.5, "nothing": null,
        "object": {"inner": 1}, "empty_object": {}, "array": [10, 20], "empty_array": [],
        "a/b": {"c~d": 4}
    })");
    return document;
}

enum class kind { boolean, string, number, null, object, array };

// Sends each kind to its own check, so one table of cases can cover all six functions.
bool check(kind which, const pointers& list, bool allow_missing) {
    const auto& d = sample();
    switch (which) {
        case kind::boolean: return json::is_boolean(d, list, allow_missing);
        case kind::string: return json::is_string(d, list, allow_missing);
        case kind::number: return json::is_number(d, list, allow_missing);
        case kind::null: return json::is_null(d, list, allow_missing);
        case kind::object: return json::is_object(d, list, allow_missing);
        case kind::array: return json::is_array(d, list, allow_missing);
    }
    // Not reached for any listed kind; it gives the function a return value on every path.
    return false;
}

struct kind_case {
    kind which;
    pointers list;
    bool allow_missing;
    bool expected;
};

TEST(json_checks, tell_the_kind_at_every_pointer) {
    // The empty pointer names the whole document, and an empty list passes vacuously. For arrays,
    // "/array/1" resolves, while an index past the end, the "-" end marker, a leading zero and a
    // non-digit all fail, as does a path that continues below a number. allow_missing lets
    // "/missing" pass so the check goes on to "/int", but it never excuses a wrong kind. number
    // accepts integers, unsigned values and reals, but not booleans or strings.
    const std::vector<kind_case> cases{
        {kind::boolean, {"/flag"}, false, true}, {kind::boolean, {"/int"}, false, false},
        {kind::string, {"/text"}, false, true}, {kind::string, {"/nothing"}, false, false},
        {kind::number, {"/int", "/uint", "/real"}, false, true},
        {kind::number, {"/flag"}, false, false}, {kind::number, {"/text"}, false, false},
        {kind::null, {"/nothing"}, false, true}, {kind::null, {"/missing"}, false, false},
        {kind::null, {"/missing"}, true, true},
        {kind::object, {"/object", "/empty_object"}, false, true},
        {kind::object, {""}, false, true}, {kind::object, {"/array"}, false, false},
        {kind::array, {"/array", "/empty_array"}, false, true},
        {kind::array, {"/object"}, true, false},  // wrong kind fails even when missing may pass
        {kind::number, {"/a~1b/c~0d"}, false, true}, {kind::number, {"/array/1"}, false, true},
        {kind::number, {"/array/2"}, false, false}, {kind::number, {"/array/-"}, false, false},
        {kind::number, {"/array/01"}, false, false}, {kind::number, {"/array/x"}, false, false},
        {kind::number, {"/int/deeper"}, false, false}, {kind::number, {"/missing", "/int"}, true, true},
        {kind::string, {}, false, true}, {kind::array, {}, false, true}};
    morvex::testing::log_capture capture;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(check(c.which, c.list, c.allow_missing), c.expected) << "case " << i;
    }
    // None of these well-formed pointers produced a log line, whether its check passed or failed.
    EXPECT_TRUE(capture.lines().empty());
}

TEST(json_checks, contains_needs_every_pointer_to_resolve) {
    EXPECT_TRUE(json::contains(sample(), {}));
    // A null value still counts as present, and the empty pointer resolves to the document itself.
    EXPECT_TRUE(json::contains(sample(), {"", "/nothing", "/array/0", "/object/inner"}));
    // "/object/outer" is absent, so the whole call fails even though "/text" resolves.
    EXPECT_FALSE(json::contains(sample(), {"/text", "/object/outer"}));
}

struct malformed_case {
    const char* pointer;
    const char* warning;
};

TEST(json_checks, malformed_pointer_warns_and_fails_even_when_missing_may_pass) {
    // The first pointer lacks a leading slash and the second has an escape other than ~0 or ~1, so
    // the pointer parser refuses both. The huge index parses, but its lookup throws, which is
    // reported by the generic exception warning.
    const std::vector<malformed_case> cases{{"int", "failed to parse json_pointer with error: ("},
                                            {"/a~2b", "failed to parse json_pointer with error: ("},
                                            {"/array/99999999999999999999", "an unexpected exception was thrown"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pointer);
        morvex::testing::log_capture capture;
        EXPECT_FALSE(json::is_number(sample(), {c.pointer}, true));
        ASSERT_EQ(capture.lines().size(), 1u);
        EXPECT_TRUE(capture.contains(c.warning)) << capture.lines()[0];
        EXPECT_EQ(json::get_number<int>(sample(), c.pointer, 42), 42);
        EXPECT_EQ(json::get_string(sample(), c.pointer, "f"), "f");
        EXPECT_FALSE(json::contains(sample(), {c.pointer}));
        EXPECT_FALSE(json::is_array_of_numbers(sample(), {c.pointer}));
        // Each of the five calls logged one warning of its own: the getters returned their
        // fallbacks, and contains and is_array_of_numbers returned false.
        EXPECT_EQ(capture.lines().size(), 5u);
    }
}

TEST(json_checks, stops_at_the_first_failing_pointer) {
    morvex::testing::log_capture capture;
    // "/int" already fails the string check, so the malformed "bad" is never parsed and no warning
    // appears.
    EXPECT_FALSE(json::is_string(sample(), {"/int", "bad"}, false));
    EXPECT_TRUE(capture.lines().empty());
}

struct array_case {
    pointers list;
    bool booleans, strings, numbers, nulls;
};

TEST(json_checks, arrays_of_a_kind) {
    const auto document = nlohmann::json::parse(R"({"b": [true, false], "s": ["x", "y"], "n": [1, -2, 3.5],
        "z": [null], "e": [], "mixed": ["x", 1], "with_bool": [1, true], "not_array": "x"})");
    // An empty array passes all four kinds, and an empty list passes vacuously. A boolean is not a
    // number, so [1, true] fails is_array_of_numbers. A missing path fails, since these checks
    // take no allow_missing, and one failing pointer fails the whole list.
    const std::vector<array_case> cases{
        {{"/b"}, true, false, false, false},      {{"/s"}, false, true, false, false},
        {{"/n"}, false, false, true, false},      {{"/z"}, false, false, false, true},
        {{"/e"}, true, true, true, true},         {{}, true, true, true, true},
        {{"/mixed"}, false, false, false, false}, {{"/with_bool"}, false, false, false, false},
        {{"/not_array"}, false, false, false, false}, {{"/missing"}, false, false, false, false},
        {{"/s", "/mixed"}, false, false, false, false},
    };
    for (const auto& c : cases) {
        const auto label = nlohmann::json(c.list).dump();
        EXPECT_EQ(json::is_array_of_booleans(document, c.list), c.booleans) << label;
        EXPECT_EQ(json::is_array_of_strings(document, c.list), c.strings) << label;
        EXPECT_EQ(json::is_array_of_numbers(document, c.list), c.numbers) << label;
        EXPECT_EQ(json::is_array_of_nulls(document, c.list), c.nulls) << label;
    }
}

TEST(json_getters, return_the_value_or_the_fallback) {
    const auto& d = sample();
    EXPECT_TRUE(json::get_boolean(d, "/flag", false));
    // "/int" is not a boolean, so the fallback true is returned.
    EXPECT_TRUE(json::get_boolean(d, "/int", true));
    EXPECT_EQ(json::get_string(d, "/text", "f"), "x");
    EXPECT_EQ(json::get_string(d, "/int", "f"), "f");
    EXPECT_EQ(json::get_string(d, "/missing", "f"), "f");
    EXPECT_EQ(json::get_object(d, "/object", {}), nlohmann::json({{"inner", 1}}));
    // The fallback may be any JSON value, such as a string given to an object getter.
    EXPECT_EQ(json::get_object(d, "/array", "fb"), "fb");
    EXPECT_EQ(json::get_array(d, "/array", {}), nlohmann::json({10, 20}));
    EXPECT_EQ(json::get_array(d, "/object", "fb"), "fb");
}

TEST(json_getters, strings_of_an_array) {
    const auto document = nlohmann::json::parse(R"({"s": ["b", "a"], "e": [], "mixed": ["x", 1]})");
    const std::vector<std::string> fallback{"fallback"};
    EXPECT_EQ(json::get_strings(document, "/s", fallback), (std::vector<std::string>{"b", "a"}));
    // An empty array is a valid list of strings and yields an empty vector rather than the
    // fallback. A single non-string element makes the whole result the fallback.
    EXPECT_TRUE(json::get_strings(document, "/e", fallback).empty());
    EXPECT_EQ(json::get_strings(document, "/mixed", fallback), fallback);
    EXPECT_EQ(json::get_strings(document, "/missing", fallback), fallback);
}

struct number_case {
    const char* text;
    int as_int;
    unsigned int as_uint;
    unsigned long as_size;
    long as_long;
    double as_double;
};

// Each type gets a distinct fallback, so every row shows which conversions fell back.
constexpr int fi = -7;
constexpr unsigned int fu = 77;
constexpr unsigned long fs = 777;
constexpr long fl = -7777;
constexpr double fd = -0.5;

TEST(json_getters, numbers_convert_or_fall_back) {
    // Reals truncate toward zero: 2.9 gives 2 and -0.5 gives 0. Integers wrap to the target width:
    // 4294967297 is 2^32 + 1, so 32-bit targets get 1, and 5e9 minus 2^32 leaves 705032704. The
    // double getter falls back only for values that are not numbers.
    const std::vector<number_case> cases{
        {"5", 5, 5, 5, 5, 5.0}, {"0", 0, 0, 0, 0, 0.0},
        {"2.9", 2, 2, 2, 2, 2.9},
        // A negative number is the wrong type for an unsigned setting.
        {"-1", -1, fu, fs, -1, -1.0}, {"-2.9", -2, fu, fs, -2, -2.9},
        {"-0.5", 0, fu, fs, 0, -0.5},
        // Integers keep their low bits.
        {"4294967297", 1, 1, 4294967297UL, 4294967297L, 4294967297.0},
        {"18446744073709551615", -1, 4294967295U, 18446744073709551615UL, -1, 18446744073709551615.0},
        {"5e9", 705032704, 705032704U, 5000000000UL, 5000000000L, 5e9},
        // Beyond 64 bits a float has no integer value.
        {"1e300", fi, fu, fs, fl, 1e300}, {"-1e300", fi, fu, fs, fl, -1e300},
        {"true", fi, fu, fs, fl, fd}, {"\"5\"", fi, fu, fs, fl, fd},
        {"null", fi, fu, fs, fl, fd}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto document = nlohmann::json::parse(std::string(R"({"v": )") + c.text + "}");
        EXPECT_EQ(json::get_number<int>(document, "/v", fi), c.as_int);
        EXPECT_EQ(json::get_number<unsigned int>(document, "/v", fu), c.as_uint);
        EXPECT_EQ(json::get_number<std::size_t>(document, "/v", fs), c.as_size);
        EXPECT_EQ(json::get_number<long>(document, "/v", fl), c.as_long);
        EXPECT_EQ(json::get_number<double>(document, "/v", fd), c.as_double);
    }
}

TEST(json_getters, number_of_the_whole_document) {
    // The empty pointer reads the document itself, here a bare number.
    EXPECT_EQ(json::get_number<int>(nlohmann::json(5), "", 0), 5);
    EXPECT_EQ(json::get_number<int>(nlohmann::json::object(), "/missing", 9), 9);
}

TEST(json_matching, checks_every_list_and_reports_every_failure) {
    const auto& d = sample();
    // The lists are booleans, strings, numbers, objects, arrays and nulls, followed by
    // allow_missing and quiet. With every list empty, the document matches.
    EXPECT_TRUE(json::is_matching(d, {}, {}, {}, {}, {}, {}, false, false));
    EXPECT_TRUE(json::is_matching(d, {"/flag"}, {"/text"}, {"/int", "/real"}, {"/object"}, {"/array"},
                                  {"/nothing"}, false, false));
    {
        morvex::testing::log_capture capture;
        // Three lists fail, and each failure is logged in order instead of stopping at the first.
        EXPECT_FALSE(json::is_matching(d, {"/text"}, {}, {"/flag"}, {}, {}, {"/missing"}, false, false));
        const std::vector<std::string> expected{
            "[warning] is_matching: path '/text' failed boolean check",
            "[warning] is_matching: path '/flag' failed number check",
            "[warning] is_matching: path '/missing' failed null check"};
        ASSERT_EQ(capture.lines().size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // substr(10) drops the ten-character "[warning] " prefix, so only the message text is
            // searched for.
            EXPECT_NE(capture.lines()[i].find(expected[i].substr(10)), std::string::npos) << capture.lines()[i];
        }
    }
    {
        morvex::testing::log_capture capture;
        // allow_missing lets the absent "/missing" pass the string check.
        EXPECT_TRUE(json::is_matching(d, {}, {"/missing"}, {}, {}, {}, {}, true, false));
        // quiet suppresses the per-path reports of these three mismatches.
        EXPECT_FALSE(json::is_matching(d, {}, {"/int"}, {}, {"/array"}, {"/object"}, {}, false, true));
        EXPECT_TRUE(capture.lines().empty());
        EXPECT_FALSE(json::is_matching(d, {}, {"no_slash"}, {}, {}, {}, {}, false, true));
        EXPECT_EQ(capture.lines().size(), 1u);  // quiet silences the report, not the malformed pointer
    }
}

TEST(json_pointer_token, escapes_tilde_before_slash) {
    // The tilde becomes ~0 before the slash becomes ~1, so "~1" escapes to "~01". The other order
    // would turn "/" into "~1" and then into "~01".
    const std::vector<std::pair<std::string, std::string>> cases{
        {"a/b~c", "a~1b~0c"}, {"~/", "~0~1"}, {"plain", "plain"}, {"", ""}, {"~1", "~01"}, {"VCP-X/v1", "VCP-X~1v1"}};
    for (const auto& [token, escaped] : cases) {
        EXPECT_EQ(json::escape_pointer_token(token), escaped);
    }
    const nlohmann::json document{{"a/b~c", 1}};
    // Putting a slash before the escaped token makes a pointer that reaches the key "a/b~c".
    EXPECT_EQ(json::get_number<int>(document, "/" + json::escape_pointer_token("a/b~c"), 0), 1);
}

}  // namespace
