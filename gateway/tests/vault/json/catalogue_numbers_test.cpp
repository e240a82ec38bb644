#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vault/json/definition_checks.hpp"

namespace morvex::gateway::vault::testing {
namespace {

// Across all families: a product that carries another's number has exactly that number, and
// every other product's number is its own, shared with no product but its twins.
TEST(product_definition_numbers, twins_share_and_all_others_differ) {
    std::map<std::string, std::string> number_of;
    for (const auto& product : all_products()) {
        const auto sku = definition_of(product.name).at("info").at("sku");
        ASSERT_TRUE(is_six_digits(sku)) << product.name;
        number_of[product.name] = sku.get<std::string>();
    }
    std::set<std::string> own_numbers;
    std::size_t owners = 0;
    for (const auto& product : all_products()) {
        if (product.twin.empty()) {
            ++owners;
            own_numbers.insert(number_of.at(product.name));
        } else {
            EXPECT_EQ(number_of.at(product.name), number_of.at(product.twin)) << product.name;
        }
    }
    EXPECT_EQ(own_numbers.size(), owners);
}

}  // namespace
}  // namespace morvex::gateway::vault::testing
