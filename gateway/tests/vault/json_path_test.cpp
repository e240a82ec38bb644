// The vault's pointer lookup answers as the library's contains() and at() do, for every kind of
// pointer a device source could send.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vault/json_path.hpp"

namespace {

using morvex::gateway::vault::find_path;
using nlohmann::json;

// For each pointer, the expected result is the address at() gives when contains() says yes, or
// null otherwise. find_path must return that exact address, so it has to point into document
// rather than at a copy.
TEST(vault_json_path, finds_what_the_library_finds_and_nothing_else) {
    const json document = json::parse(R"({"a": {"b": [10, {"c": 1}], "": 2, "x/y": 3, "t~": 4},
                                          "n": null, "s": "text", "e": []})");
    // The cases cover the empty key, the "~1" and "~0" escapes, a bare "~" and "~2", leading
    // zeros, "-", an index too long for any integer, stepping into null, string and empty array,
    // and a pointer without its leading slash.
    for (const std::string pointer : {"",          "/a",     "/a/b",   "/a/b/0",   "/a/b/1",
                                      "/a/b/1/c",  "/a/b/2", "/a/b/-", "/a/b/01",  "/a/b/1a",
                                      "/a/b/",     "/a/",    "/a//",   "/a/x~1y",  "/a/x/y",
                                      "/a/t~0",    "/a/t~",  "/a/t~2", "/n",       "/n/0",
                                      "/s/0",      "/e/0",   "a",      "/missing", "/a/b/99999999999999999999999",
                                      "/a/b/1/c/d"}) {
        SCOPED_TRACE(pointer);
        bool contained = false;
        const json* expected = nullptr;
        // A pointer the library cannot parse throws here; the catch leaves expected null, so
        // find_path must answer null for it too.
        try {
            const json::json_pointer parsed(pointer);
            contained = document.contains(parsed);
            expected = contained ? &document.at(parsed) : nullptr;
        } catch (const std::exception&) {
        }
        EXPECT_EQ(find_path(document, pointer), expected);
    }
}

TEST(vault_json_path, gives_a_writable_value_in_place) {
    json document = {{"channels", {{"t", {{"value", 1}}}}}};
    *find_path(document, "/channels/t/value") = 2;
    EXPECT_EQ(document["channels"]["t"]["value"], 2);
}

}  // namespace
