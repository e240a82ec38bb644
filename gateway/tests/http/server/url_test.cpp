/*
 * Tests the URL helpers and the route table. percent_decode is run over a table of escapes,
 * parse_query and split_target over one query and two targets, and service::find over split paths
 * against two routes. Each row holds its expected result, and the loop names the input that
 * failed.
 */
#include "http/server/url.hpp"

#include <gtest/gtest.h>

#include "morvex/gateway/http/server/service.hpp"

namespace {

using namespace morvex::gateway::http::server;

TEST(percent_decode, decodes_escapes_and_keeps_broken_ones) {
    struct decode_case {
        std::string text;
        bool plus_as_space;
        std::string decoded;
    };
    // Broken escapes such as a lone % or %4 are kept as written. Plus becomes a space only when
    // plus_as_space is set, and %00 yields a real NUL, so that row is built with an explicit
    // length of 2.
    const std::vector<decode_case> cases = {
        {"a%20b", false, "a b"},   {"a+b", false, "a+b"},   {"a+b", true, "a b"},     {"%2B", true, "+"},
        {"%2f%2F", false, "//"},   {"100%", false, "100%"}, {"%4", false, "%4"},     {"%zz", true, "%zz"},
        {"%C3%A9", false, "\xC3\xA9"}, {"", true, ""},      {"%00x", false, std::string("\0x", 2)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percent_decode(c.text, c.plus_as_space), c.decoded) << c.text;
    }
}

TEST(parse_query, reads_pairs_and_keeps_the_first_of_a_name) {
    std::map<std::string, std::string> params;
    // In this query, b with no = maps to an empty value, the empty piece between && adds nothing,
    // the second a=2 is dropped, and =v stores v under an empty name.
    parse_query("a=1&b&&c=x%3Dy+z&a=2&=v", params);
    EXPECT_EQ(params, (std::map<std::string, std::string>{{"", "v"}, {"a", "1"}, {"b", ""}, {"c", "x=y z"}}));
    std::string path;
    std::string query;
    split_target("/p/q?x=1#frag", path, query);
    EXPECT_EQ(path, "/p/q");
    EXPECT_EQ(query, "x=1");
    // The fragment is cut first, so a ? after # starts no query.
    split_target("/p#f?x", path, query);
    EXPECT_EQ(path, "/p");
    EXPECT_EQ(query, "");
}

TEST(route_table, matches_exact_segments_and_parameters) {
    service table;
    int hit = 0;
    table.add("GET", "/3.8.0/devices/usb/{serial}/measurement", [&](const auto&) { return hit = 1; });
    table.add("GET", "/3.8.0/devices/usb", [&](const auto&) { return hit = 2; });
    struct match_case {
        std::string method;
        std::string path;
        int route;
        std::string serial;
    };
    // A parameter fills exactly one segment and is decoded after splitting, so %2F comes out as a
    // slash. A trailing slash, other letter case, two segments or another method all miss.
    const std::vector<match_case> cases = {
        {"GET", "/3.8.0/devices/usb/ABC123/measurement", 1, "ABC123"},
        {"GET", "/3.8.0/devices/usb//measurement", 1, ""},
        {"GET", "/3.8.0/devices/usb/a%2Fb/measurement", 1, "a/b"},
        {"GET", "/3.8.0/devices/usb/a/b/measurement", 0, ""},
        {"GET", "/3.8.0/devices/usb", 2, ""},
        {"GET", "/3.8.0/devices/usb/", 0, ""},
        {"GET", "/3.8.0/devices/USB", 0, ""},
        {"POST", "/3.8.0/devices/usb", 0, ""},
    };
    for (const auto& c : cases) {
        // params starts with a serial from the query, and a match on route 1 must overwrite it
        // with the path segment, even an empty one.
        std::map<std::string, std::string> params{{"serial", "from query"}};
        hit = 0;
        const handler* found = table.find(c.method, split_path(c.path), params);
        if (found != nullptr) {
            (*found)(nullptr);
        }
        EXPECT_EQ(hit, c.route) << c.path;
        if (c.route == 1) {
            EXPECT_EQ(params["serial"], c.serial) << c.path;
        }
    }
}

}  // namespace
