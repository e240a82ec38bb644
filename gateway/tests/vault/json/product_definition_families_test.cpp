/*
 * Runs expect_family for each of the fifteen families that share one channel list, one test per
 * family so that a failure names it. Thermocouple products are checked one by one instead, because
 * each product's channels are built from its own type letter.
 */
#include <gtest/gtest.h>

#include "vault/json/definition_checks.hpp"

namespace morvex::gateway::vault::testing {
namespace {

TEST(product_definition_family, zor40) { expect_family(zor40_family()); }
TEST(product_definition_family, kvn110) { expect_family(kvn110_family()); }
TEST(product_definition_family, kvn140) { expect_family(kvn140_family()); }
TEST(product_definition_family, kvn280) { expect_family(kvn280_family()); }
TEST(product_definition_family, kvn280t) { expect_family(kvn280t_family()); }
TEST(product_definition_family, kvn380) { expect_family(kvn380_family()); }
TEST(product_definition_family, gos) { expect_family(gos_family()); }
TEST(product_definition_family, fiv185) { expect_family(fiv185_family()); }
TEST(product_definition_family, fiv360) { expect_family(fiv360_family()); }
TEST(product_definition_family, infrared) { expect_family(infrared_family()); }
TEST(product_definition_family, nebrix) { expect_family(nebrix_family()); }
TEST(product_definition_family, pressure_humidity) { expect_family(pressure_humidity_family()); }
TEST(product_definition_family, humidity) { expect_family(humidity_family()); }
TEST(product_definition_family, voc) { expect_family(voc_family()); }
TEST(product_definition_family, particulate) { expect_family(particulate_family()); }

TEST(product_definition_family, thermocouple) {
    for (const auto& product : thermocouple_products()) {
        // Each name is checked against the two channels for its letter and against the twin whose
        // catalogue number it should carry, which is empty when it has its own.
        expect_definition(product.name, thermocouple_channels(product.letter));
        expect_catalogue_number(product.name, product.twin);
    }
}

}  // namespace
}  // namespace morvex::gateway::vault::testing
