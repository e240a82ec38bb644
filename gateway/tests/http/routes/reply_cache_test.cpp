// Kept replies: found only for the same key and store versions, and bounded whatever clients ask.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/routes/reply_cache.hpp"

namespace {

using namespace morvex::gateway::http::routes::detail;

// Wraps bytes in a shared pointer to a const string, the body type the cache stores and hands back
// from find.
reply_cache::body text(const std::string& bytes) { return std::make_shared<const std::string>(bytes); }

// Every key uses the same route string, so only pretty, sea_level and serial vary between the keys
// these tests build.
reply_key key(const std::string& serial, bool pretty = false, std::optional<double> sea_level = std::nullopt) {
    return reply_key{"measurement/usb/s", pretty, sea_level, serial};
}

TEST(reply_cache, a_reply_is_found_only_for_its_key_and_versions) {
    reply_cache cache;
    cache.keep(key("S1"), {7, 0}, text("one"));
    struct lookup_case {
        std::string name;
        reply_key asked;
        store_versions versions;
        bool found;
    };
    // Each case differs from the kept entry in exactly one key field or version number, and only
    // the exact match is found.
    const std::vector<lookup_case> cases = {
        {"same key and versions", key("S1"), {7, 0}, true},
        {"the store moved on", key("S1"), {8, 0}, false},
        {"another store version", key("S1"), {7, 1}, false},
        {"pretty", key("S1", true), {7, 0}, false},
        {"a pressure asked for", key("S1", false, 100000.0), {7, 0}, false},
        {"another serial", key("S2"), {7, 0}, false},
        // A serial that spells out the rest of another key is still another key.
        {"a serial with separators", key("S1\n0\n-\n"), {7, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cache.find(c.asked, c.versions) != nullptr, c.found);
    }
    // Holds a pointer to the first body so the test can check it after the entry is replaced.
    const auto one = cache.find(key("S1"), {7, 0});
    // Keeping the same key again with newer versions replaces the entry rather than adding one, so
    // size stays 1.
    cache.keep(key("S1"), {8, 0}, text("two"));
    EXPECT_EQ(*cache.find(key("S1"), {8, 0}), "two");
    // A body handed out earlier stays as it was.
    EXPECT_EQ(*one, "one");
    EXPECT_FALSE(cache.find(key("S1"), {7, 0}));
    EXPECT_EQ(cache.size(), 1u);
}

// The 1000 keys differ only in sea-level pressure (90000 + i), so each is a distinct entry and the
// count limit must hold throughout.
TEST(reply_cache, stays_bounded_in_entries_and_bytes) {
    reply_cache cache;
    for (int i = 0; i < 1000; ++i) {
        cache.keep(key("S1", false, 90000.0 + i), {1, 0}, text("body"));
        EXPECT_LE(cache.size(), reply_cache::max_entries);
    }
    // Each body is a third of max_bytes, so only a few fit at once, yet the entry just kept is
    // always findable.
    const auto large = text(std::string(reply_cache::max_bytes / 3, 'x'));
    for (int i = 0; i < 10; ++i) {
        cache.keep(key("L" + std::to_string(i)), {1, 0}, large);
        EXPECT_LE(cache.bytes(), reply_cache::max_bytes);
        EXPECT_TRUE(cache.find(key("L" + std::to_string(i)), {1, 0}));
    }
    // A body larger than max_bytes on its own is not kept at all.
    cache.keep(key("huge"), {1, 0}, text(std::string(reply_cache::max_bytes + 1, 'y')));
    EXPECT_FALSE(cache.find(key("huge"), {1, 0}));
}

}  // namespace
