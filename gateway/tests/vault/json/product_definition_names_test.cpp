/*
 * Checks which names product_definition answers. Every name in all_products must give a
 * definition, identical on repeated calls. Near misses, and table models without a definition,
 * must return false and leave the output exactly as it was. expect_no_product runs each refused
 * name against every value from prior_values, so a partial write into any kind of value would
 * show.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/gateway/vault/json/product_definition.hpp"
#include "morvex/protocol/definitions/products/product_table.hpp"
#include "vault/json/expected_products.hpp"

namespace morvex::gateway::vault::testing {
namespace {

using namespace std::string_literals;

// Values of every kind that out may hold before a call that matches nothing.
std::vector<nlohmann::json> prior_values() {
    // The values are null, a string, a number, an array, an object shaped like a definition and an
    // empty object. A refusal that merged keys, reset the value or changed its kind would differ
    // from the original.
    return {nullptr, "kept", 3.5, nlohmann::json::array({1, 2}), {{"channels", {{"x", 1}}}, {"other", true}},
            nlohmann::json::object()};
}

void expect_no_product(const std::string& name) {
    for (const auto& prior : prior_values()) {
        auto out = prior;
        EXPECT_FALSE(product_definition(name, out)) << '"' << name << '"';
        EXPECT_EQ(out, prior) << '"' << name << '"';
        EXPECT_EQ(out.type(), prior.type()) << '"' << name << '"';
    }
}

TEST(product_definition_names, near_misses_are_no_products) {
    // The s suffix makes each literal a std::string of its full length, so "USB-ZOR40\0"s keeps
    // its trailing null byte. As a plain literal it would end at that byte and equal the real name
    // USB-ZOR40.
    const std::vector<std::string> names = {
        // case, blanks, cut short, embedded bytes
        ""s, "usb-zor40"s, " USB-ZOR40"s, "USB-ZOR40 "s, "USB-ZOR4"s, "USB-ZOR40\0"s, "USB-ZOR40\n"s,
        "usbvesko"s, "USBVESKO"s, "usb-hax110k"s, "USB-HAX110K"s, "VCP-HAX110R-CAL"s, "hax-260k"s, "HAX-260k"s,
        "usb-i2c-pmx30"s, "CUW380 "s, "USB-GOS360-PT100-3W-CA"s, "SB-ZOR40"s,
        // forms that no family has
        "VCP-ZOR40-N"s, "VCP-KVN110-CAL"s, "USB-KVN140-CAL"s, "VCP-KVN140-CAL"s, "ZOR40"s, "KVN110"s, "GOS260"s,
        "GOS-360"s, "GOS283"s, "FIV360"s, "FIV185"s, "NEBRIX110"s, "VCP-NEBRIX"s, "USB-NEBRIX-CAL"s,
        "VCP-GOS360-PT100-3W-CAL"s, "CUW260"s, "WYL260"s, "WYL520"s, "WYL550"s, "YEB110"s, "CUW380-CAL"s,
        "CUW520-CAL"s, "CUW550-CAL"s, "HAX260k"s, "HAX110k-CAL"s, "USB-HAX260b"s, "VCP-HAX260s-CAL"s,
        "USB-HAX260r"s, "I2C-PMX30"s, "VCP-I2C-PMX30"s, "USB-I2C-PMX30-CAL"s, "USB-ZOR40/v1"s,
    };
    for (const auto& name : names) {
        expect_no_product(name);
    }
}

// The product table knows more models than have definitions; none of those is a product here.
TEST(product_definition_names, table_models_without_a_definition_are_no_products) {
    std::set<std::string> defined;
    for (const auto& product : all_products()) {
        defined.insert(product.name);
    }
    std::size_t undefined = 0;
    // Each model in the protocol table that all_products lacks is run through expect_no_product;
    // at least 15 such models are expected.
    for (const auto& [name, channels] : protocol::product_channels) {
        if (!defined.contains(name)) {
            ++undefined;
            expect_no_product(name);
        }
    }
    EXPECT_GE(undefined, 15U);
    // These names are pinned so the check keeps covering them: each must still be in the protocol
    // table and still have no definition.
    for (const auto* name : {"USB-KVN110P", "VCP-KVN110P", "USB-KVN110P-CAL", "USB-KVN110-P", "USB-KVN280pt",
                             "VCP-KVN280pt", "USB-WYL570", "VCP-WYL570", "USB-WYL570-CAL", "VCP-WYL570-CAL",
                             "USB-CUW360", "USB-YEB170", "VCP-YEB170", "USB-YEB170-CAL", "VCP-YEB170-CAL",
                             "GOS-260b", "USB-GOS260b", "USB-GOS383"}) {
        EXPECT_TRUE(protocol::product_channels.contains(name)) << name;
        expect_no_product(name);
    }
}

TEST(product_definition_names, exactly_the_known_names_answer_and_always_alike) {
    const auto products = all_products();
    // 153 is the 92 family members plus the 61 thermocouple products. The set must reach the same
    // size, so no name appears twice.
    EXPECT_EQ(products.size(), 153U);
    std::set<std::string> distinct;
    for (const auto& product : products) {
        distinct.insert(product.name);
        // The two outputs start as a string and an array, so equal results show the definition
        // does not depend on what out held before.
        nlohmann::json first = "was a string";
        nlohmann::json second = nlohmann::json::array({1});
        ASSERT_TRUE(product_definition(product.name, first)) << product.name;
        ASSERT_TRUE(product_definition(product.name, second)) << product.name;
        EXPECT_EQ(first, second) << product.name;
    }
    EXPECT_EQ(distinct.size(), 153U);
}

}  // namespace
}  // namespace morvex::gateway::vault::testing
