/*
 * Checks the manager lifecycle on a loaded record, calling create, init, start, stop and release
 * in that order. It also checks the default units that init passes to the vault. stop and release
 * are still called after a failed init.
 */
#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include "config/config.hpp"
#include "harness/default_units.hpp"
#include "harness/managers.hpp"
#include "harness/thread_pools.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

using morvex::server::device::config;

TEST(harness_managers, the_vault_gets_the_parsed_default_units_and_hands_out_its_handle) {
    config record;
    record.default_temperature_unit = "fahrenheit";
    record.skip_load();
    morvex::server::device::thread_pools pools;
    // Takes the record, the pools and the service name that the vault reports back.
    auto all = morvex::server::device::create_managers(record, pools, "morvex-device-service");
    ASSERT_TRUE(morvex::server::device::init_managers(all, morvex::server::device::parse_default_units(record)));
    ASSERT_TRUE(morvex::server::device::start_managers(all));
    EXPECT_EQ(all.vault->service_name(), "morvex-device-service");
    // The vault's configuration holds the config document, so awake_duration shows its default of
    // 2000.
    EXPECT_EQ(all.vault->configuration()["service"]["sleep"]["awake_duration"], 2000);
    // The handle's default_unit callback must be set before it is called below.
    ASSERT_TRUE(all.vault_handle.default_unit);
    EXPECT_EQ(all.vault_handle.default_unit(0x01), 0x02);  // celsius values are shown in fahrenheit
    EXPECT_EQ(all.vault_handle.default_unit(0x10), 0x10);  // kPa, the shipped pressure default
    morvex::server::device::stop_managers(all, pools);
    morvex::server::device::release_managers(all);
    // release_managers clears the vault pointer.
    EXPECT_EQ(all.vault, nullptr);
}

TEST(harness_managers, a_default_unit_of_another_category_fails_the_vault_init) {
    morvex::testing::log_capture capture;
    config record;
    // A temperature name for pressure is accepted by the caller here, but init_managers refuses
    // it.
    record.default_pressure_unit = "celsius";
    record.skip_load();
    morvex::server::device::thread_pools pools;
    auto all = morvex::server::device::create_managers(record, pools, "morvex-device-service");
    EXPECT_FALSE(morvex::server::device::init_managers(all, morvex::server::device::parse_default_units(record)));
    EXPECT_TRUE(capture.contains("default pressure is not of the right category"));
    EXPECT_TRUE(capture.contains("failed to initialize vault manager"));
    // Stop and release still run after the failed init.
    morvex::server::device::stop_managers(all, pools);
    morvex::server::device::release_managers(all);
}

}  // namespace
