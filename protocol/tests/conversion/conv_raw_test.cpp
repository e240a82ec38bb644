/*
 * Checks conv_raw, the dispatcher that routes a chip id to its converter. A local table of routes
 * lists, for each converter, the chip ids that should reach it and the unit code it writes on
 * failure. Each routed id must give the same result and the same quantity bytes as calling the
 * converter directly, failures must carry that converter's unit, and plain converters must ignore
 * calibration bytes. Every other id in the 16-bit range must fail silently with an unknown-chip
 * error in the chip's default unit, and converted_chip_ids must list exactly the routed ids,
 * sorted.
 */
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morvex/protocol/conversion/conv_raw.hpp"
#include "morvex/protocol/conversion/pressure_light/pressure_light.hpp"
#include "morvex/protocol/conversion/rtd/rtd.hpp"
#include "morvex/protocol/conversion/simple/simple.hpp"
#include "morvex/protocol/conversion/thermocouple/thermocouple.hpp"
#include "morvex/protocol/unit/unit.hpp"
#include "morvex/testing/log_capture.hpp"
#include "quantity_bytes.hpp"

namespace morvex::protocol {
namespace {

using morvex::testing::bytes_of;
using morvex::testing::error_type;

// The int32 payload an error quantity carries when no converter handles the chip id.
constexpr std::int32_t unknown_chip = -1;
using morvex::testing::invalid_data;

// Which converter and unit each chip id should reach.
struct route {
    // The chip ids that must all dispatch to this route's converter.
    std::vector<std::uint16_t> chip_ids;
    // The two helpers below set exactly one of plain and calibrated; the dispatch test branches on
    // plain being null.
    raw_converter plain;
    calibrated_converter calibrated;
    // Unit code expected in the quantity of a failed conversion.
    std::uint8_t unit;
};

route plain_route(std::vector<std::uint16_t> ids, raw_converter f, std::uint8_t unit) {
    return {std::move(ids), f, nullptr, unit};
}
route calibrated_route(std::vector<std::uint16_t> ids, calibrated_converter f, std::uint8_t unit) {
    return {std::move(ids), nullptr, f, unit};
}

const std::vector<route>& routes() {
    // Built once on first call and shared by every test. It is not ordered by chip id, so tests
    // that need order use routed_ids.
    static const std::vector<route> table{
        plain_route({0}, conv_mcp980x_temperature, 0x01),
        calibrated_route({18}, conv_pt100, 0x01),
        plain_route({52, 184}, conv_pt100_3_wire, 0x01),
        plain_route({53}, conv_pt100_2_wire, 0x01),
        plain_route({55}, conv_thermocouple_cold_junction, 0x01),
        plain_route({56}, conv_thermocouple_k, 0x01),
        plain_route({57}, conv_thermocouple_j, 0x01),
        plain_route({58}, conv_thermocouple_n, 0x01),
        plain_route({59}, conv_thermocouple_e, 0x01),
        plain_route({60}, conv_thermocouple_t, 0x01),
        plain_route({5, 6, 9, 10}, conv_tsl2561_channel, 0x00),
        plain_route({11, 12, 13, 14}, conv_tsl2568_channel, 0x00),
        calibrated_route({21, 190}, conv_ms5611_pressure, 0x09),
        calibrated_route({22, 191}, conv_ms5611_temperature, 0x01),
        plain_route({23}, conv_cc2_humidity, 0x04),
        plain_route({24}, conv_cc2_temperature, 0x01),
        plain_route({25, 177, 188}, conv_sht3x_humidity, 0x04),
        plain_route({28, 29, 33, 34, 35, 36, 37, 38, 39, 40}, conv_thermocouple_direct, 0x01),
        plain_route({32, 176, 189}, conv_sht3x_temperature, 0x01),
        plain_route({41, 46}, conv_ambient_light, 0x30),
        plain_route({42}, conv_veml6075_uva, 0x31),
        plain_route({43}, conv_veml6075_uvb, 0x31),
        plain_route({47}, conv_veml6030_white, 0x70),
        plain_route({54}, conv_pt1000_3_wire, 0x01),
        plain_route({65}, conv_ccs811_tvoc, 0x1B),
        plain_route({66}, conv_ccs811_eco2, 0x1A),
        plain_route({67, 68, 69, 70}, conv_color_intensity, 0x70),
        plain_route({71, 74}, conv_scd30_co2, 0x1A),
        plain_route({72}, conv_scd30_temperature, 0x01),
        plain_route({73}, conv_scd30_humidity, 0x04),
        plain_route({80, 81, 82, 83}, conv_sps30_mass_concentration, 0x1C),
        plain_route({84, 85, 86, 87, 88}, conv_sps30_number_concentration, 0x1D),
        plain_route({89}, conv_sps30_particle_size, 0x64),
        plain_route({90, 91, 106, 107}, conv_co2_scaled, 0x19),
        calibrated_route({108}, conv_pressure_factor, 0x70),
        calibrated_route({109}, conv_temperature_factor, 0x70),
        calibrated_route({110}, conv_humidity_factor, 0x70),
    };
    return table;
}

// Gathers every routed chip id into a set, which sorts them and drops duplicates. The set is used
// to compare with the listed ids and to skip routed ids in the full sweep.
std::set<std::uint16_t> routed_ids() {
    std::set<std::uint16_t> ids;
    for (const auto& r : routes()) {
        ids.insert(r.chip_ids.begin(), r.chip_ids.end());
    }
    return ids;
}

// A reading that most converters accept: status 1, a non-zero multiplier, valid light codes.
const std::vector<std::uint8_t> sample_raw{0x01, 0x02, 0x01, 0x03, 0x05, 0x10, 0x20, 0x30,
                                           0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0};
// Calibration bytes given to every route. Calibrated converters use them, and plain ones receive
// them through conv_raw and must ignore them.
const std::vector<std::uint8_t> sample_cal{0x11, 0x9C, 0x3C, 0x90, 0x15, 0x5B, 0xF2, 0x5A,
                                           0xB8, 0x82, 0x98, 0x6E, 0x00, 0x00, 0x80, 0x3F};

TEST(conv_raw, lists_exactly_the_routed_chip_ids_in_order) {
    const auto listed = converted_chip_ids();
    const auto expected = routed_ids();
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    // Comparing against the set's contents means the list must also hold no duplicate id.
    EXPECT_EQ(std::vector<std::uint16_t>(listed.begin(), listed.end()),
              std::vector<std::uint16_t>(expected.begin(), expected.end()));
}

TEST(conv_raw, hands_each_chip_id_to_its_converter) {
    for (const auto& r : routes()) {
        for (const auto chip_id : r.chip_ids) {
            SCOPED_TRACE("chip " + std::to_string(chip_id));
            // Both quantities start from the same sentinel, so a field that neither path writes
            // still compares equal, and a field only one path writes shows as a difference.
            quantity through = morvex::testing::sentinel_quantity();
            quantity direct = morvex::testing::sentinel_quantity();
            const bool ok = conv_raw(through, chip_id, sample_raw.data(), 16, sample_cal.data(), 16);
            // The expected result comes from calling the route's converter directly with the same
            // buffers, so this checks routing only, not the conversion itself.
            const bool expected = r.plain != nullptr ? r.plain(direct, sample_raw.data(), 16)
                                                     : r.calibrated(direct, sample_raw.data(), 16,
                                                                    sample_cal.data(), 16);
            EXPECT_EQ(ok, expected);
            EXPECT_EQ(bytes_of(through), bytes_of(direct));
        }
    }
}

TEST(conv_raw, failed_conversions_carry_the_converters_unit) {
    for (const auto& r : routes()) {
        for (const auto chip_id : r.chip_ids) {
            SCOPED_TRACE("chip " + std::to_string(chip_id));
            quantity out = morvex::testing::sentinel_quantity();
            // A raw size of 0 fails every converter's length check, so the quantity must hold the
            // converter's unit with the invalid-data error.
            EXPECT_FALSE(conv_raw(out, chip_id, sample_raw.data(), 0, sample_cal.data(), 16));
            EXPECT_EQ(bytes_of(out), (morvex::testing::quantity_bytes{r.unit, error_type, invalid_data}));
        }
    }
}

TEST(conv_raw, calibration_bytes_reach_only_calibrated_converters) {
    // A plain converter ignores the calibration, null or short.
    quantity with_cal = morvex::testing::sentinel_quantity();
    quantity without = morvex::testing::sentinel_quantity();
    // Chip 72 routes to a plain converter, and 4 raw bytes is its minimum. A null calibration of
    // size 0 must change nothing.
    EXPECT_TRUE(conv_raw(with_cal, 72, sample_raw.data(), 4, sample_cal.data(), 16));
    EXPECT_TRUE(conv_raw(without, 72, sample_raw.data(), 4, nullptr, 0));
    EXPECT_EQ(bytes_of(with_cal), bytes_of(without));
    // A calibrated one is refused without it.
    quantity out = morvex::testing::sentinel_quantity();
    // Chip 21 routes to a calibrated converter, and 6 raw bytes meets its raw minimum. Only the
    // missing calibration can cause this refusal, with unit 0x09.
    EXPECT_FALSE(conv_raw(out, 21, sample_raw.data(), 6, nullptr, 0));
    EXPECT_EQ(bytes_of(out), (morvex::testing::quantity_bytes{0x09, error_type, invalid_data}));
}

TEST(conv_raw, chip_ids_without_converter_give_unknown_chip_silently) {
    const auto routed = routed_ids();
    morvex::testing::log_capture capture;
    // A 32-bit counter lets the loop reach 0xFFFF and stop; a 16-bit counter would wrap to 0 and
    // never end.
    for (std::uint32_t id = 0; id <= 0xFFFF; ++id) {
        const auto chip_id = static_cast<std::uint16_t>(id);
        if (routed.count(chip_id) != 0) {
            continue;
        }
        quantity out = morvex::testing::sentinel_quantity();
        ASSERT_FALSE(conv_raw(out, chip_id, sample_raw.data(), 16, sample_cal.data(), 16)) << chip_id;
        const auto q = bytes_of(out);
        ASSERT_EQ(q.type, error_type) << chip_id;
        ASSERT_EQ(q.as_int32(), unknown_chip) << chip_id;
        // The unit is whatever get_default_unit gives for the chip, encoded by unit_code_of, not a
        // fixed code.
        ASSERT_EQ(q.unit, unit_code_of(get_default_unit(chip_id))) << chip_id;
    }
    // The whole sweep of unknown chips must write no log line at all.
    EXPECT_TRUE(capture.lines().empty());
}

TEST(conv_raw, unknown_chip_keeps_the_chips_default_unit) {
    quantity out = morvex::testing::sentinel_quantity();
    // The same out is reused across calls, so each call must overwrite all of it.
    EXPECT_FALSE(conv_raw(out, 1, sample_raw.data(), 16, nullptr, 0));  // a temperature sensor
    EXPECT_EQ(bytes_of(out), (morvex::testing::quantity_bytes{0x01, error_type, static_cast<std::uint32_t>(unknown_chip)}));
    EXPECT_FALSE(conv_raw(out, 256, sample_raw.data(), 16, nullptr, 0));  // a virtual channel
    EXPECT_EQ(bytes_of(out), (morvex::testing::quantity_bytes{0x01, error_type, static_cast<std::uint32_t>(unknown_chip)}));
    // Chip 192 has no converter either, and its default unit gives code 0xFE.
    EXPECT_FALSE(conv_raw(out, 192, sample_raw.data(), 16, nullptr, 0));
    EXPECT_EQ(bytes_of(out), (morvex::testing::quantity_bytes{0xFE, error_type, static_cast<std::uint32_t>(unknown_chip)}));
}

}  // namespace
}  // namespace morvex::protocol
