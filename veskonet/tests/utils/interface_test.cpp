/*
 * Checks the interface tags for the two hub kinds: which strings each recognising function accepts
 * and what the two builders produce. A tag is recognised only as the exact lowercase word, alone
 * or followed by a colon and anything at all. Built tags must be recognised by their own function
 * and refused by the other.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morvex/veskonet/utils/interface.hpp"

namespace {

using morvex::veskonet::is_lumivane_interface;
using morvex::veskonet::is_veskonet_interface;
using morvex::veskonet::make_lumivane_interface;
using morvex::veskonet::make_veskonet_interface;

struct tag_case {
    std::string tag;
    bool veskonet;
    bool lumivane;
};

// Matching is case-sensitive and takes no leading or trailing space; a longer word that merely
// starts with the tag word is refused.
TEST(interface_tags, recognise_only_the_word_or_the_word_and_a_colon) {
    const std::vector<tag_case> cases{
        {"veskonet", true, false},
        {"veskonet:", true, false},
        {"veskonet:HUB0001", true, false},
        {"veskonet::", true, false},
        {"lumivane", false, true},
        {"lumivane:", false, true},
        {"lumivane:192.0.2.10:10395", false, true},
        {"veskonetA", false, false},
        {"veskonet1", false, false},
        {"veskonet-", false, false},
        {"Veskonet", false, false},
        {"veskoneT:HUB", false, false},
        {"LUMIVANE", false, false},
        {"veskone", false, false},
        {"lumivan", false, false},
        {"", false, false},
        {"usbvesko", false, false},
        {" veskonet", false, false},
        {"lumivane ", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_veskonet_interface(c.tag), c.veskonet) << c.tag;
        EXPECT_EQ(is_lumivane_interface(c.tag), c.lumivane) << c.tag;
    }
}

TEST(interface_tags, built_tags_pass_their_own_test_only) {
    struct build_case {
        std::string host;
        std::uint16_t port;
        std::string expected;
    };
    // An empty host gives the bare word whatever the port; otherwise host and port are joined with
    // colons, an IPv6 host included without brackets.
    const std::vector<build_case> lumivane{
        {"", 10395, "lumivane"},
        {"", 0, "lumivane"},
        {"192.0.2.10", 10395, "lumivane:192.0.2.10:10395"},
        {"h", 0, "lumivane:h:0"},
        {"h", 65535, "lumivane:h:65535"},
        {"h", 80, "lumivane:h:80"},
        {"fe80::1", 10395, "lumivane:fe80::1:10395"},
    };
    for (const auto& c : lumivane) {
        const auto tag = make_lumivane_interface(c.host, c.port);
        EXPECT_EQ(tag, c.expected);
        EXPECT_TRUE(is_lumivane_interface(tag)) << tag;
        EXPECT_FALSE(is_veskonet_interface(tag)) << tag;
    }
    for (const auto& [serial, expected] : std::vector<std::pair<std::string, std::string>>{
             {"", "veskonet"}, {"HUB0001", "veskonet:HUB0001"}, {" a:b ", "veskonet: a:b "}}) {
        const auto tag = make_veskonet_interface(serial);
        EXPECT_EQ(tag, expected);
        EXPECT_TRUE(is_veskonet_interface(tag)) << tag;
        EXPECT_FALSE(is_lumivane_interface(tag)) << tag;
    }
}

}  // namespace
