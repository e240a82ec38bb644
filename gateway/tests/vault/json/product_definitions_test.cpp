/*
 * Checks the product catalogue that product_definitions() builds and the two pieces it rests on.
 * The catalogue is an object with one "products" member that maps each name of all_products(),
 * minus the names in left_out_of_the_catalogue, to the document definition_of gives for it. Its
 * members serialise in byte order of the names, and each call returns its own copy.
 * product_name_list keeps its own order. collect_definitions asks a per-name builder for each name
 * in list order, keeps only the names the builder accepts and lets the builder's exceptions
 * through, which scripted_builder records call by call.
 */
#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/gateway/vault/json/product_definition.hpp"
#include "morvex/gateway/vault/json/product_definitions.hpp"
#include "vault/json/collect_definitions.hpp"
#include "vault/json/definition_checks.hpp"
#include "vault/json/product_name_list.hpp"

namespace morvex::gateway::vault::testing {
namespace {

// Names that all_products() may list but the catalogue must not hold; the first test removes them
// from the set it expects.
const std::set<std::string> left_out_of_the_catalogue = {"USB-KVN380", "VCP-KVN380", "VCP-KVN380-CAL"};

TEST(product_definitions, holds_every_listed_product_under_its_name) {
    const auto catalogue = product_definitions();
    // The top level must hold the "products" member and nothing else.
    EXPECT_EQ(keys_of(catalogue), std::vector<std::string>{"products"});
    const auto& products = catalogue.at("products");
    // The ASSERT stops the test here, so the loops below never run over a catalogue of the wrong
    // size.
    ASSERT_EQ(products.size(), 150U);

    std::set<std::string> expected;
    for (const auto& product : all_products()) {
        if (!left_out_of_the_catalogue.contains(product.name)) {
            expected.insert(product.name);
        }
    }
    const auto names = keys_of(products);
    // Compared as sets, so this check ignores the order keys_of gives; the next test checks the
    // order.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
    for (const auto& name : names) {
        // Streaming the name labels the member whose definition differs.
        EXPECT_EQ(products.at(name), definition_of(name)) << name;
    }
}

// Serialised, the members come in byte-wise order of the names, whatever the list order.
TEST(product_definitions, serialises_in_byte_order_of_the_names) {
    const auto products = product_definitions().at("products");
    const auto text = product_definitions().dump();
    std::vector<std::pair<std::size_t, std::string>> positions;
    for (const auto& [name, document] : products.items()) {
        // A key is matched only as `"name":{"channels"`, so a name that also appears inside
        // another definition's text is not mistaken for a key; this needs each definition to
        // serialise "channels" as its first member.
        const auto at = text.find('"' + name + R"(":{"channels")");
        ASSERT_NE(at, std::string::npos) << name;
        positions.emplace_back(at, name);
    }
    // Sorting the (position, name) pairs puts the names in the order they appear in the text.
    std::sort(positions.begin(), positions.end());
    // The list itself starts with "ZOR-LEGACY" and holds "CUW380" at index 69, so a serialisation
    // in list order would fail here.
    EXPECT_EQ(positions.front().second, "CUW380");
    EXPECT_EQ(positions.back().second, "ZOR-LEGACY");
    std::vector<std::string> serialised;
    for (const auto& entry : positions) {
        serialised.push_back(entry.second);
    }
    EXPECT_TRUE(std::is_sorted(serialised.begin(), serialised.end()));
    const auto before = [&](const std::string& a, const std::string& b) {
        return text.find('"' + a + "\":") < text.find('"' + b + "\":");
    };
    // Plain byte comparison: '-' (0x2D) sorts before '1' and 'V', so "HAX-260K" precedes "HAX110b"
    // and "USB-ZOR40" precedes "USBVESKO-T-MCP"; upper-case 'E' (0x45) sorts before 'e' (0x65), so
    // "USBVESKO-V-IR-Q" precedes "USBVesko".
    EXPECT_TRUE(before("HAX-260K", "HAX110b"));
    EXPECT_TRUE(before("USB-ZOR40", "USBVESKO-T-MCP"));
    EXPECT_TRUE(before("USBVESKO-V-IR-Q", "USBVesko"));
}

TEST(product_definitions, calls_return_independent_documents) {
    auto first = product_definitions();
    const auto second = product_definitions();
    EXPECT_EQ(first, second);
    // Removing a member and writing into a nested one on the first copy must leave second and any
    // later call untouched; the test fails if calls share one object.
    first["products"].erase("CUW380");
    first["products"]["USB-ZOR40"]["info"]["sku"] = "000000";
    EXPECT_EQ(second.at("products").size(), 150U);
    EXPECT_EQ(product_definitions(), second);
}

TEST(product_name_list, names_each_listed_product_once_in_list_order) {
    const auto names = definitions::product_name_list();
    ASSERT_EQ(names.size(), 150U);
    EXPECT_EQ(names.front(), "ZOR-LEGACY");
    EXPECT_EQ(names[69], "CUW380");
    EXPECT_EQ(names.back(), "USB-I2C-PMX30");
    // A set of the same size as the list shows that no name appears twice.
    EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), 150U);
}

// A stand-in per-name builder: records what each call received, fails for one name (leaving
// rubbish in its value) and can throw at another.
struct scripted_builder {
    std::string refuse;
    std::string throw_at;
    std::vector<std::string> asked;
    bool every_value_fresh = true;

    // Has the definition_builder shape: it fills out and returns whether the name is kept.
    bool operator()(const std::string& name, nlohmann::json& out) {
        asked.push_back(name);
        // This stays true only while every call receives a null value, so the test catches a value
        // reused from an earlier call.
        every_value_fresh = every_value_fresh && out.is_null();
        if (name == throw_at) {
            throw std::runtime_error("builder failed");
        }
        if (name == refuse) {
            out = "rubbish";
            return false;
        }
        out = {{"model", name}};
        return true;
    }

    // The lambda captures this, so the scripted_builder must outlive the returned function; calls
    // reach this object, so asked and the flags can be read afterwards.
    definitions::definition_builder function() {
        return [this](const std::string& name, nlohmann::json& out) { return (*this)(name, out); };
    }
};

// The names are given out of byte order, so the order of the calls can be told apart from the
// order of the keys.
const std::vector<std::string_view> few_names = {"b-second", "a-first", "c-third"};

TEST(collect_definitions, asks_each_name_in_order_with_a_fresh_value) {
    scripted_builder builder;
    const auto catalogue = definitions::collect_definitions(few_names, builder.function());
    // The builder was asked in list order: b, a, c.
    EXPECT_EQ(builder.asked, (std::vector<std::string>{"b-second", "a-first", "c-third"}));
    EXPECT_TRUE(builder.every_value_fresh);
    EXPECT_EQ(catalogue, (nlohmann::json{{"products",
                                          {{"a-first", {{"model", "a-first"}}},
                                           {"b-second", {{"model", "b-second"}}},
                                           {"c-third", {{"model", "c-third"}}}}}}));
}

TEST(collect_definitions, a_name_the_builder_refuses_is_left_out) {
    scripted_builder builder;
    builder.refuse = "a-first";
    // "a-first" is refused after its value was set to "rubbish"; it must be missing from the
    // result, not stored with that value.
    const auto catalogue = definitions::collect_definitions(few_names, builder.function());
    EXPECT_EQ(catalogue, (nlohmann::json{{"products",
                                          {{"b-second", {{"model", "b-second"}}},
                                           {"c-third", {{"model", "c-third"}}}}}}));

    // Over the real list: one refused name leaves the 149 others as they are.
    const auto full = product_definitions().at("products");
    const auto without_one = definitions::collect_definitions(
        definitions::product_name_list(), [](const std::string& name, nlohmann::json& out) {
            // The && short-circuits: product_definition is never called for USB-WYL520, and every
            // other name gets its real definition.
            return name != "USB-WYL520" && product_definition(name, out);
        });
    auto expected = full;
    expected.erase("USB-WYL520");
    // 149 = the 150 listed names minus the one refused.
    EXPECT_EQ(without_one.at("products").size(), 149U);
    EXPECT_EQ(without_one.at("products"), expected);
}

TEST(collect_definitions, a_builder_that_never_succeeds_gives_an_empty_products_object) {
    const auto catalogue = definitions::collect_definitions(
        definitions::product_name_list(), [](const std::string&, nlohmann::json& out) {
            // A value is written before the refusal, so the check below shows that refused values
            // are dropped.
            out = 1;
            return false;
        });
    // Comparing the dumped text requires "products" to be present as an empty object, not null or
    // absent.
    EXPECT_EQ(catalogue.dump(), R"({"products":{}})");
}

TEST(collect_definitions, an_exception_of_the_builder_passes_through) {
    scripted_builder builder;
    builder.throw_at = "a-first";
    EXPECT_THROW(definitions::collect_definitions(few_names, builder.function()), std::runtime_error);
    // Asking stops at the name that threw; "c-third" is never asked.
    EXPECT_EQ(builder.asked, (std::vector<std::string>{"b-second", "a-first"}));
}

}  // namespace
}  // namespace morvex::gateway::vault::testing
