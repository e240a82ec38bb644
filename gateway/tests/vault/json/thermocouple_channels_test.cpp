/*
 * Checks the thermocouple tables. The names that thermocouple_members() builds from line patterns
 * must match thermocouple_products() entry by entry, with the same type letter and twin.
 * thermocouple_types() must list the letters "kjnetbsr" in that order, with the key and
 * description of the last channel thermocouple_channels gives for each letter.
 * thermocouple_channels_definition must put the cold-junction channel before the channel it is
 * given.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/gateway/vault/json/thermocouple_channels.hpp"
#include "vault/json/definition_checks.hpp"
#include "vault/json/thermocouple_products.hpp"

namespace morvex::gateway::vault::testing {
namespace {

// The names made from the line patterns are exactly the full list, in the same order, each
// with its type and twin.
TEST(thermocouple_products, patterns_give_the_full_list) {
    const auto& members = definitions::thermocouple_members();
    const auto expected = thermocouple_products();
    // The ASSERT keeps the indexed loop from reading past the end of the shorter list.
    ASSERT_EQ(members.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(members[i].name, expected[i].name) << i;
        EXPECT_EQ(members[i].type->letter, expected[i].letter) << expected[i].name;
        EXPECT_EQ(members[i].twin, expected[i].twin) << expected[i].name;
    }
}

TEST(thermocouple_products, types_in_letter_order_with_their_keys_and_descriptions) {
    const std::string letters = "kjnetbsr";
    const auto types = definitions::thermocouple_types();
    ASSERT_EQ(types.size(), letters.size());
    for (std::size_t i = 0; i < letters.size(); ++i) {
        // For each letter, the last channel thermocouple_channels returns carries that type's own
        // key and description.
        const auto expected = thermocouple_channels(letters[i]).back();
        EXPECT_EQ(types[i].letter, letters[i]);
        EXPECT_EQ(types[i].key, expected.key);
        EXPECT_EQ(types[i].description, expected.description);
    }
}

TEST(thermocouple_channels_definition, joins_the_cold_junction_with_the_named_channel) {
    // An arbitrary key and name show that the given channel follows the cold junction, and both
    // are Temperature channels in degree_celsius.
    const auto channels = thermocouple_channels_definition("type_q_thermocouple", "Probe Q");
    EXPECT_EQ(channels, channels_json({{"thermocouple_cold_junction", "Thermocouple cold junction", "Temperature",
                                        degree_celsius, false},
                                       {"type_q_thermocouple", "Probe Q", "Temperature", degree_celsius, false}}));
}

}  // namespace
}  // namespace morvex::gateway::vault::testing
