/*
 * Tests the JSON document layer: a strict parse of one document with a nesting limit, a dump that
 * replaces invalid UTF-8, writing and reading files, erasing members by pointer, applying a JSON
 * Patch, and replacing a key at every depth below the top level. A failed parse or read leaves its
 * output unchanged and logs warnings unless its quiet argument is set, and those warnings give
 * lengths and positions rather than document text. File reading and writing go through the common
 * file functions, whose warnings appear alongside the JSON ones.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "morvex/common/json/document.hpp"
#include "morvex/testing/log_capture.hpp"
#include "morvex/testing/files.hpp"
#include "morvex/testing/temp_directory.hpp"

namespace {

namespace json = morvex::common::json;
using morvex::common::log_failures;
using morvex::testing::read_text;

TEST(json_parse, takes_exactly_one_strict_document) {
    struct parse_case {
        std::string text;
        bool parses;
    };
    // A leading BOM and surrounding whitespace are accepted. Empty input, a second document,
    // comments and truncated values are not.
    const std::vector<parse_case> cases{{"[1, 2]", true},         {" {\"a\": 1}\n", true},
                                        {"\xEF\xBB\xBF{}", true},  {"", false},
                                        {"  \n", false},           {"{} {}", false},
                                        {"[1] // note", false},    {"/* c */ [1]", false},
                                        {"{\"a\": }", false},      {"tru", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Seeded so that a failed parse can be seen to leave the output untouched.
        nlohmann::json out = "previous";
        morvex::testing::log_capture capture;
        EXPECT_EQ(json::parse(c.text, out, false), c.parses);
        EXPECT_EQ(capture.lines().size(), c.parses ? 0u : 1u);
        if (!c.parses) {
            EXPECT_EQ(out, "previous");
            capture.clear();
            // Setting the third argument to true silences the warning but not the failure.
            EXPECT_FALSE(json::parse(c.text, out, true));
            EXPECT_TRUE(capture.lines().empty());
        }
    }
}

TEST(json_parse, failure_tells_length_and_position_but_never_the_text) {
    morvex::testing::log_capture capture;
    nlohmann::json out;
    const std::string body = R"({"user": "admin", "password": "s3cr3t!" oops})";
    EXPECT_FALSE(json::parse(body, out, false));
    ASSERT_EQ(capture.lines().size(), 1u);
    // The message gives only the text's length, 45, and the byte where parsing stopped, 41.
    // Neither the password value nor the stray word after it appears.
    EXPECT_TRUE(capture.contains("failed to parse json from str of length(45) with error at byte(41)"))
        << capture.lines()[0];
    EXPECT_FALSE(capture.contains("s3cr3t"));
    EXPECT_FALSE(capture.contains("oops"));
}

// Builds depth opening brackets followed by as many closing ones, so nested_arrays(2) is "[[]]".
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(json_parse, refuses_nesting_beyond_the_limit_without_building_it) {
    struct depth_case {
        std::string text;
        bool parses;
        std::size_t byte;  // where the refusal points
    };
    // The brackets and braces inside a JSON string must not count toward nesting.
    const std::string string_of_brackets = "[\"" + std::string(1000, '[') + "\\\"{{{\"]";
    // Nesting is limited to 64 levels, and an enclosing object counts as one of them. The refusal
    // byte is the 1-based position of the first bracket past the limit: the 65th '[' of
    // nested_arrays(65) is byte 65, and after the six characters of {"a": the 64th '[' sits at
    // byte 70. The 200000-level inputs, balanced or not, are refused at that same byte 65.
    const std::vector<depth_case> cases{
        {nested_arrays(64), true, 0},
        {"{\"a\": " + nested_arrays(63) + "}", true, 0},
        {nested_arrays(65), false, 65},
        {"{\"a\": " + nested_arrays(64) + "}", false, 70},
        {nested_arrays(200000), false, 65},
        {std::string(200000, '['), false, 65},
        {string_of_brackets, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        morvex::testing::log_capture capture;
        nlohmann::json out = "previous";
        EXPECT_EQ(json::parse(c.text, out, false), c.parses);
        if (c.parses) {
            EXPECT_TRUE(capture.lines().empty());
        } else {
            EXPECT_EQ(out, "previous");
            EXPECT_TRUE(capture.contains("failed to parse json from str of length(" + std::to_string(c.text.size()) +
                                         ") with error at byte(" + std::to_string(c.byte) + ")"))
                << (capture.lines().empty() ? "" : capture.lines()[0]);
        }
    }
}

TEST(json_parse, keeps_numbers_beyond_a_double_as_infinities_in_place) {
    const double infinity = std::numeric_limits<double>::infinity();
    nlohmann::json out;
    // Literals too large or too small for a double still parse. 1e400, -1E+999 and 400 nines
    // become infinities, and 1e-400 becomes 0.0. 2^64, one past the largest unsigned 64-bit
    // integer, becomes a double, while the quoted "1e400" stays a string.
    ASSERT_TRUE(json::parse(R"({"a": 1e400, "b": [2, -1E+999, "1e400", 3.5, 1e-400], "c": )" + std::string(400, '9') +
                                R"(, "d": 18446744073709551616, "e": -0.0e99999})",
                            out, false));
    EXPECT_EQ(out["a"], infinity);
    EXPECT_EQ(out["b"], nlohmann::json::array({2, -infinity, "1e400", 3.5, 0.0}));
    EXPECT_EQ(out["c"], infinity);
    EXPECT_EQ(out["d"], 18446744073709551616.0);
    // -0.0e99999 comes back equal to 0.0.
    EXPECT_EQ(out["e"], 0.0);
    // Still a strict parse around them.
    EXPECT_FALSE(json::parse("[1e400,]", out, true));
    EXPECT_FALSE(json::parse("[1e400 1]", out, true));
}

TEST(json_dump, replaces_invalid_utf8_instead_of_throwing) {
    const nlohmann::json document{{"name", std::string("ab\xFF" "c")}, {"ok", "\xC3\xA9"}};
    std::string text;
    EXPECT_NO_THROW(text = json::dump(document));
    // The invalid byte in "name" becomes the UTF-8 replacement character, the valid sequence in
    // "ok" is kept byte for byte, and the output has no spaces or newlines.
    EXPECT_EQ(text, "{\"name\":\"ab\xEF\xBF\xBD" "c\",\"ok\":\"\xC3\xA9\"}");
}

TEST(json_write_file, writes_the_service_file_format) {
    morvex::testing::temp_directory dir;
    const auto path = dir / "doc.json";
    const auto document = nlohmann::json::parse(R"({"b": 1, "a": [true, null], "c": {}, "d": [], "e": "\u00e9"})");
    ASSERT_TRUE(json::write_file(path, document, false));
    // The file uses a four-space indent, sorted keys, empty containers on one line, non-ASCII text
    // as raw UTF-8 rather than escapes, and no trailing newline.
    EXPECT_EQ(read_text(path),
              "{\n"
              "    \"a\": [\n"
              "        true,\n"
              "        null\n"
              "    ],\n"
              "    \"b\": 1,\n"
              "    \"c\": {},\n"
              "    \"d\": [],\n"
              "    \"e\": \"\xC3\xA9\"\n"
              "}");
    nlohmann::json back;
    ASSERT_TRUE(json::read_file(path, back, log_failures::all));
    EXPECT_EQ(back, document);
    struct stat info {};
    ::stat(path.c_str(), &info);
    // Written files are readable only by their owner, as with write_file_content.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(json_write_file, invalid_utf8_is_written_replaced) {
    morvex::testing::temp_directory dir;
    ASSERT_TRUE(json::write_file(dir / "u.json", nlohmann::json(std::string("\xC3")), false));
    // A lone lead byte is replaced in the file too, so the write succeeds.
    EXPECT_EQ(read_text(dir / "u.json"), "\"\xEF\xBF\xBD\"");
}

TEST(json_write_file, a_missing_directory_fails_with_the_file_warning) {
    morvex::testing::temp_directory dir;
    const auto path = dir / "none" / "doc.json";
    morvex::testing::log_capture capture;
    // The parent directory does not exist, so the file layer's warning is the only line logged.
    // quiet silences it.
    EXPECT_FALSE(json::write_file(path, nlohmann::json::object(), false));
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_TRUE(capture.contains("failed to write to file(" + path.string() + ") with error: ("));
    capture.clear();
    EXPECT_FALSE(json::write_file(path, nlohmann::json::object(), true));
    EXPECT_TRUE(capture.lines().empty());
}

TEST(json_read_file, failures_follow_the_mode) {
    morvex::testing::temp_directory dir;
    const auto missing = dir / "missing.json";
    const auto empty = dir / "empty.json";
    const auto broken = dir / "broken.json";
    std::ofstream(empty) << "";
    std::ofstream(broken) << R"({"password": "hunter2",})";
    struct read_case {
        std::filesystem::path path;
        log_failures mode;
        std::vector<std::string> messages;
    };
    // Under all, a missing file logs two lines, the file layer's and the JSON layer's, and it logs
    // none under the other modes. A directory logs both lines even under except_missing. An empty
    // file is read but fails to parse, with length 0. In the broken file the trailing comma is
    // byte 23, so the error points at byte 24, the closing brace.
    const std::vector<read_case> cases{
        {missing, log_failures::all, {"failed to read file(", "unable to read json file"}},
        {missing, log_failures::except_missing, {}},
        {missing, log_failures::none, {}},
        {dir.path(), log_failures::except_missing,
         {"failed to read file(" + dir.path().string() + ") with error: (not a regular file)",
          "unable to read json file"}},
        {empty, log_failures::except_missing, {"failed to parse json from file(" + empty.string() + ") of length(0)"}},
        {broken, log_failures::all, {"failed to parse json from file(" + broken.string() + ") of length(24) with error at byte(24)"}},
        {broken, log_failures::none, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string() + " mode " + std::to_string(static_cast<int>(c.mode)));
        morvex::testing::log_capture capture;
        nlohmann::json out = "previous";
        EXPECT_FALSE(json::read_file(c.path, out, c.mode));
        EXPECT_EQ(out, "previous");
        const auto lines = capture.lines();
        ASSERT_EQ(lines.size(), c.messages.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_NE(lines[i].find(c.messages[i]), std::string::npos) << lines[i];
        }
        // None of these warnings contains the broken file's password value.
        EXPECT_FALSE(capture.contains("hunter2"));
    }
}

TEST(json_erase, removes_members_of_objects_only) {
    struct erase_case {
        const char* document;
        std::vector<std::string> pointers;
        const char* expected;
        std::vector<std::string> warnings;
    };
    // Pointers are accepted without a leading slash or with doubled slashes. A missing parent or
    // an array parent gives "target is not an object", while a missing last key in an object is
    // silent. "", "/" and "//" each warn, yet "/a" after them is still erased, and a pointer that
    // fails to parse does not stop "/b". A huge index below a number hits the object check, while
    // below an array its lookup throws and the generic warning is logged.
    const std::vector<erase_case> cases{
        {R"({"a": {"b": 1, "c": 2}})", {"/a/b"}, R"({"a": {"c": 2}})", {}},
        {R"({"a": {"b": 1, "c": 2}})", {"a/b"}, R"({"a": {"c": 2}})", {}},
        {R"({"a": {"b": 1, "c": 2}})", {"//a//b"}, R"({"a": {"c": 2}})", {}},
        {R"({})", {"/x/y"}, R"({})", {"target is not an object, cannot erase key: (/x/y)"}},
        {R"({"a": [1]})", {"/a/0"}, R"({"a": [1]})", {"target is not an object, cannot erase key: (/a/0)"}},
        {R"({"a/b": 1, "a": {"b": 2}})", {"/a~1b"}, R"({"a": {"b": 2}})", {}},
        {R"({"t~": 1})", {"/t~0"}, R"({})", {}},
        {R"({})", {"/n"}, R"({})", {}},
        {R"({"a": 1})", {"", "/", "//", "/a"}, R"({})",
         {"invalid json pointer for erase: ()", "invalid json pointer for erase: (/)",
          "invalid json pointer for erase: (//)"}},
        {R"({"a": 1, "b": 2})", {"/a~2", "/b"}, R"({"a": 1})", {"failed to parse json_pointer with error: ("}},
        {R"({"a": 1})", {"/a/99999999999999999999/x"}, R"({"a": 1})", {"target is not an object"}},
        {R"({"a": [1, 2]})", {"/a/99999999999999999999/x"}, R"({"a": [1, 2]})",
         {"an unexpected exception was thrown while erasing path"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document + nlohmann::json(c.pointers).dump());
        auto document = nlohmann::json::parse(c.document);
        {
            morvex::testing::log_capture capture;
            json::erase(document, c.pointers, false);
            EXPECT_EQ(document, nlohmann::json::parse(c.expected));
            const auto lines = capture.lines();
            ASSERT_EQ(lines.size(), c.warnings.size());
            for (std::size_t i = 0; i < lines.size(); ++i) {
                EXPECT_NE(lines[i].find(c.warnings[i]), std::string::npos) << lines[i];
            }
        }
        morvex::testing::log_capture capture;
        auto quiet_copy = nlohmann::json::parse(c.document);
        json::erase(quiet_copy, c.pointers, true);
        // Quiet erasing changes the document exactly as the logged run did, only without log
        // lines.
        EXPECT_EQ(quiet_copy, document);
        EXPECT_TRUE(capture.lines().empty());
    }
}

TEST(json_patch, applies_wholly_or_not_at_all) {
    const auto document = nlohmann::json::parse(R"({"a": 1, "list": [1, 2]})");
    struct patch_case {
        const char* patch;
        const char* expected;
        const char* warning;
    };
    // A patch applies all its operations or none: when a later operation fails, the earlier
    // successful ones are dropped too. Removing a missing member and adding at index 7 of a
    // two-element list are range errors. An unknown op, a missing value and a non-object entry are
    // parse errors, and a failed test op falls to the generic warning. A patch that is an object
    // rather than an array is refused.
    const std::vector<patch_case> cases{
        {R"([])", R"({"a": 1, "list": [1, 2]})", nullptr},
        {R"([{"op": "replace", "path": "/a", "value": 2}, {"op": "add", "path": "/list/-", "value": 3}])",
         R"({"a": 2, "list": [1, 2, 3]})", nullptr},
        {R"([{"op": "move", "from": "/a", "path": "/b"}, {"op": "copy", "from": "/b", "path": "/c"},
             {"op": "test", "path": "/c", "value": 1}, {"op": "remove", "path": "/list/0"}])",
         R"({"b": 1, "c": 1, "list": [2]})", nullptr},
        {R"({"op": "add", "path": "/x", "value": 1})", R"({"a": 1, "list": [1, 2]})", "patch must be an array"},
        {R"([{"op": "replace", "path": "/a", "value": 5}, {"op": "remove", "path": "/missing"}])",
         R"({"a": 1, "list": [1, 2]})", "failed to apply json patch with out of range error: ("},
        {R"([{"op": "add", "path": "/list/7", "value": 5}])", R"({"a": 1, "list": [1, 2]})",
         "failed to apply json patch with out of range error: ("},
        {R"([{"op": "add", "path": "/x", "value": 1}, {"op": "jump", "path": "/a"}])",
         R"({"a": 1, "list": [1, 2]})", "failed to apply json patch with parse error: ("},
        {R"([{"op": "add", "path": "/x"}])", R"({"a": 1, "list": [1, 2]})",
         "failed to apply json patch with parse error: ("},
        {R"([7])", R"({"a": 1, "list": [1, 2]})", "failed to apply json patch with parse error: ("},
        {R"([{"op": "add", "path": "/x", "value": 1}, {"op": "test", "path": "/a", "value": 2}])",
         R"({"a": 1, "list": [1, 2]})", "an unexpected exception was thrown while applying json patch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patch);
        const auto patch = nlohmann::json::parse(c.patch);
        morvex::testing::log_capture capture;
        // apply_patch returns the result; when it fails, the result equals the input.
        EXPECT_EQ(json::apply_patch(document, patch, false), nlohmann::json::parse(c.expected));
        ASSERT_EQ(capture.lines().size(), c.warning ? 1u : 0u);
        if (c.warning) {
            EXPECT_TRUE(capture.contains(c.warning)) << capture.lines()[0];
        }
        capture.clear();
        json::apply_patch(document, patch, true);
        EXPECT_TRUE(capture.lines().empty());
    }
    // The document the patches were applied to is unchanged after every case.
    EXPECT_EQ(document, nlohmann::json::parse(R"({"a": 1, "list": [1, 2]})"));
}

TEST(json_replace_key, replaces_the_key_below_the_top_level) {
    const auto document = nlohmann::json::parse(R"({"a": {"k": 1}, "k": 2})");
    // The top-level "k" is kept, and only keys inside nested objects are replaced.
    EXPECT_EQ(json::replace_key_everywhere(document, "k", nullptr), nlohmann::json::parse(R"({"a": {"k": null}, "k": 2})"));
    const auto deeper = nlohmann::json::parse(R"({"a": {"k": {"x": 1, "y": [1, 2]}, "b": {"k": "s"}}})");
    // A replaced value is not searched further, so the "k" holding an object becomes "v" as a
    // whole, and the sibling object's "k" is replaced as well.
    EXPECT_EQ(json::replace_key_everywhere(deeper, "k", "v"),
              nlohmann::json::parse(R"({"a": {"k": "v", "b": {"k": "v"}}})"));
    EXPECT_EQ(json::replace_key_everywhere(nlohmann::json::object(), "k", 1), nlohmann::json::object());
    // An empty key name leaves the document as it was.
    EXPECT_EQ(json::replace_key_everywhere(document, "", 1), document);
    // An array as the replacement value is expected to throw.
    EXPECT_ANY_THROW(json::replace_key_everywhere(deeper, "k", nlohmann::json::array()));
}

}  // namespace
