/*
 * Pins the shared version, network, USB and serial constants to fixed expected values, so any
 * change to those headers must also be made here. Per-build facts such as the commit hash and
 * build time are checked only by their shape. Each test stands alone and needs no setup.
 */
#include <regex>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "morvex/protocol/definitions/constants/network.hpp"
#include "morvex/protocol/definitions/constants/serials.hpp"
#include "morvex/protocol/definitions/constants/usb.hpp"
#include "morvex/protocol/definitions/constants/version.hpp"

namespace {

namespace version = morvex::version;

TEST(version_constants, numbers_and_string_agree_with_the_version) {
    EXPECT_EQ(version::project_name, "morvex-utilities");
    EXPECT_EQ(version::project_version, "3.8.0.0");
    EXPECT_EQ(version::git_tag, "v3.8.0-r7");
    // The describe output must equal the tag exactly, with nothing appended to it.
    EXPECT_EQ(version::git_describe, version::git_tag);
    EXPECT_EQ(version::version_string, "3.8.0.0|v3.8.0-r7");
    EXPECT_EQ(version::version_string.size(), 17u);
    EXPECT_EQ(fmt::format("{}.{}.{}.{}", version::version_major, version::version_minor, version::version_patch,
                          version::version_tweak),
              version::project_version);
    // Only the literal prefix is left after formatting, so git_branch must be empty.
    EXPECT_EQ(fmt::format("branch: {}", version::git_branch), "branch: ");
}

TEST(version_constants, build_facts_have_their_forms) {
    // Hash and time change with every build, so only their forms are fixed: eight lowercase hex
    // digits, and a UTC stamp shaped YYYY-MM-DDTHH:MM:SSZ.
    EXPECT_TRUE(std::regex_match(version::git_hash, std::regex("[0-9a-f]{8}"))) << version::git_hash;
    EXPECT_TRUE(std::regex_match(version::build_time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
        << version::build_time;
}

TEST(network_constants, words_and_hub_part_number) {
    EXPECT_EQ(morvex::veskonet::lumivane_interface, "lumivane");
    EXPECT_EQ(morvex::veskonet::veskonet_interface, "veskonet");
    EXPECT_EQ(morvex::protocol::usb::usbvesko_interface, "usbvesko");
    // A colon must not appear in any of the three interface words.
    for (const auto* word : {&morvex::veskonet::lumivane_interface, &morvex::veskonet::veskonet_interface,
                             &morvex::protocol::usb::usbvesko_interface}) {
        EXPECT_EQ(word->find(':'), std::string::npos) << *word;
    }
    EXPECT_EQ(morvex::veskonet::lumivane_product_name, "LUMIVANE");
    // The part number is checked only as six decimal digits, not as a particular value.
    EXPECT_TRUE(std::regex_match(morvex::veskonet::lumivane_sku, std::regex("[0-9]{6}")));
}

TEST(usb_constants, two_vendor_ids_in_order) {
    // Vector equality compares element by element, so the two ids must also come in this order.
    const std::vector<std::uint16_t> expected = {0x289B, 0x1781};
    EXPECT_EQ(morvex::protocol::usb::vendor_ids, expected);
}

TEST(serial_constants, placeholder_set_matches_only_its_three_members) {
    using morvex::protocol::invalid_serial_set;
    const std::vector<std::string> expected = {"000001", "UNDEF", "REDEF"};
    EXPECT_EQ(morvex::protocol::invalid_serials, expected);
    // A size of 3 shows that the set holds nothing beyond the three listed strings.
    EXPECT_EQ(invalid_serial_set.size(), 3u);
    for (const auto& member : expected) {
        EXPECT_TRUE(invalid_serial_set.contains(member)) << member;
    }
    // Case changes, leading or trailing spaces, the empty string and one digit fewer or more are
    // all rejected, so matching is exact.
    for (const char* other : {"undef", "Undef", " UNDEF", "UNDEF ", "", "00001", "0000001", "redef"}) {
        EXPECT_FALSE(invalid_serial_set.contains(other)) << '"' << other << '"';
    }
    EXPECT_EQ(morvex::protocol::vcp_prefix, "VCP-");
    EXPECT_EQ(morvex::protocol::cal_suffix, "-CAL");
    EXPECT_EQ(morvex::protocol::sim_prefix, "SIM");
}

}  // namespace
