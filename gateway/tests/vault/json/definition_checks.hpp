/*
 * Helpers that compare a generated product definition with expected family data. expect_family
 * runs two checks for each member: expect_definition against the family's shared channel list, and
 * expect_catalogue_number against the member's twin or the product table. expect_definition checks
 * the whole shape and member order through keys_of, which yields the sorted key order of
 * nlohmann::json objects. definition_of and is_six_digits also serve the catalogue number test.
 */
#pragma once

// Checks of one product definition document against what it must hold.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/gateway/vault/json/product_definition.hpp"
#include "morvex/protocol/definitions/products/product_table.hpp"
#include "vault/json/expected_products.hpp"

namespace morvex::gateway::vault::testing {

// Member names in the order in which the object lists (and serialises) them.
inline std::vector<std::string> keys_of(const nlohmann::json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) {
        keys.push_back(key);
    }
    return keys;
}

inline nlohmann::json channels_json(const std::vector<expected_channel>& channels) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& channel : channels) {
        // label repeats the key and details holds only the virtual flag, so any other detail in a
        // generated channel fails the comparison.
        object[channel.key] = {{"description", channel.description},
                               {"details", {{"virtual", channel.is_virtual}}},
                               {"label", channel.key},
                               {"type", channel.type},
                               {"unit", channel.unit}};
    }
    return object;
}

inline nlohmann::json definition_of(const std::string& name) {
    nlohmann::json document;
    // A failed lookup is recorded but not fatal; the document is returned as product_definition
    // left it.
    EXPECT_TRUE(product_definition(name, document)) << name;
    return document;
}

inline bool is_six_digits(const nlohmann::json& value) {
    if (!value.is_string()) {
        return false;
    }
    const auto& text = value.get_ref<const std::string&>();
    // "004210" passes; "12345", "12345a" and the number 123456 do not.
    return text.size() == 6 && text.find_first_not_of("0123456789") == std::string::npos;
}

// The whole document of name: shape, member order, "info", interfaces, channels. The value
// passed in held something else before and must be replaced whole.
inline void expect_definition(const std::string& name, const std::vector<expected_channel>& channels) {
    SCOPED_TRACE(name);
    // Prefilled with members a definition never has, so the key check below catches anything left
    // over if the document were merged rather than replaced.
    nlohmann::json out = {{"channels", 1}, {"left", "over"}};
    ASSERT_TRUE(product_definition(name, out));

    EXPECT_EQ(keys_of(out), (std::vector<std::string>{"channels", "info", "model"}));
    // rfind from position 0 is a prefix test: the dump must open with the channels object.
    EXPECT_EQ(out.dump().rfind(R"({"channels":{)", 0), 0U);
    EXPECT_EQ(out.at("model"), name + "/v1");

    const auto& info = out.at("info");
    EXPECT_EQ(keys_of(info), (std::vector<std::string>{"interfaces", "name", "sku", "vendor"}));
    nlohmann::json interfaces = {{"usb", "veskousb"}};
    // Only products whose name starts with VCP- add a vcp interface beside usb.
    if (name.starts_with("VCP-")) {
        interfaces["vcp"] = "veskovcp";
    }
    EXPECT_EQ(info.at("interfaces"), interfaces);
    EXPECT_EQ(info.at("name"), name);
    EXPECT_TRUE(is_six_digits(info.at("sku"))) << info.at("sku");
    EXPECT_EQ(info.at("vendor"), "Morvex technologies inc.");

    EXPECT_EQ(out.at("channels"), channels_json(channels));
    std::vector<std::string> channel_keys;
    for (const auto& channel : channels) {
        channel_keys.push_back(channel.key);
    }
    // keys_of returns sorted keys, so this holds only when the family lists its channels in key
    // order.
    EXPECT_EQ(keys_of(out.at("channels")), channel_keys);
    for (const auto& [key, entry] : out.at("channels").items()) {
        EXPECT_EQ(keys_of(entry), (std::vector<std::string>{"description", "details", "label", "type", "unit"})) << key;
    }
}

// A member's number is its twin's, else the one the product table gives it.
inline void expect_catalogue_number(const std::string& name, const std::string& twin) {
    SCOPED_TRACE(name);
    const auto sku = definition_of(name).at("info").at("sku");
    if (!twin.empty()) {
        EXPECT_EQ(sku, definition_of(twin).at("info").at("sku")) << "twin " << twin;
        return;
    }
    const auto found = protocol::product_skus.find(name);
    // Ends only this function when the product table lacks the name.
    ASSERT_NE(found, protocol::product_skus.end());
    EXPECT_EQ(sku, found->second);
}

inline void expect_family(const expected_family& family) {
    SCOPED_TRACE(family.family);
    for (const auto& member : family.members) {
        expect_definition(member.name, family.channels);
        expect_catalogue_number(member.name, member.twin);
    }
}

}  // namespace morvex::gateway::vault::testing
