/*
 * Drives the five thermocouple converters with synthetic 15-byte records. Each record holds an RTD
 * cold-junction record, a signed 24-bit thermocouple code and a gain. Results are checked in
 * Celsius against the published table, worked values, the accepted range and the refusals. The
 * result matches a table row only when the code carries the row's emf less the junction's, so
 * tables with a warm or cold junction subtract the junction's emf. Refusals come in a fixed order:
 * length, null pointer, fault bits, then the cold junction.
 */
#include "morvex/protocol/conversion/thermocouple/thermocouple.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/converter_expect.hpp"
#include "conversion/nist_thermocouple_table.hpp"
#include "conversion/raw_records.hpp"
#include "morvex/testing/log_capture.hpp"

namespace {

using namespace morvex::protocol;
using its90::thermocouple_type;
namespace t = morvex::testing;

// Type t breaks out to the shared return, so every path yields a converter without a default case.
raw_converter converter_of(thermocouple_type type) {
    switch (type) {
    case thermocouple_type::k: return conv_thermocouple_k;
    case thermocouple_type::j: return conv_thermocouple_j;
    case thermocouple_type::n: return conv_thermocouple_n;
    case thermocouple_type::e: return conv_thermocouple_e;
    case thermocouple_type::t: break;
    }
    return conv_thermocouple_t;
}

// Gain 2^5: ±78 mV full scale, about 9.3 nV per count.
constexpr std::uint8_t gain = 5;

quantity convert(thermocouple_type type, const std::vector<std::uint8_t>& record) {
    // The converter's bool result is dropped, so callers tell success from the quantity's type.
    quantity out{};
    converter_of(type)(out, record.data(), static_cast<std::uint8_t>(record.size()));
    return out;
}

quantity convert_millivolts(thermocouple_type type, double cold_junction_celsius, double millivolts) {
    return convert(type, t::thermocouple_record(t::rtd_record_at(cold_junction_celsius),
                                                t::thermocouple_code(millivolts, gain), gain));
}

TEST(thermocouple_converters, published_table_with_the_cold_junction_at_zero) {
    for (const auto& row : t::nist_rows) {
        // With the junction at 0 °C its reference emf is 0, so the code carries the table's emf
        // unchanged.
        const quantity q = convert_millivolts(row.type, 0.0, row.millivolts);
        EXPECT_TRUE(t::is_celsius_near(q, row.celsius, row.tolerance))
            << static_cast<int>(row.type) << " at " << row.millivolts << " mV";
    }
}

TEST(thermocouple_converters, published_table_with_a_warm_or_cold_junction) {
    for (const auto& junction : t::nist_cold_junctions) {
        for (const auto& row : t::nist_rows) {
            if (row.type != junction.type) {
                continue;
            }
            // The thermocouple sees only the difference of the two junctions' emfs.
            const quantity q = convert_millivolts(row.type, junction.celsius, row.millivolts - junction.millivolts);
            EXPECT_TRUE(t::is_celsius_near(q, row.celsius, row.tolerance))
                << static_cast<int>(row.type) << " at " << row.celsius << " °C, junction " << junction.celsius;
        }
    }
}

TEST(thermocouple_converters, worked_values_of_type_k) {
    // At 0 mV the result is the cold junction read back, 24.990 within 0.001 rather than 25.000;
    // 4.096 mV on top gives 124.309.
    EXPECT_TRUE(t::is_celsius_near(convert_millivolts(thermocouple_type::k, 25.0, 0.0), 24.990, 0.001));
    EXPECT_TRUE(t::is_celsius_near(convert_millivolts(thermocouple_type::k, 25.0, 4.096), 124.309, 0.001));
}

TEST(thermocouple_converters, code_is_signed) {
    const auto cold = t::rtd_record_at(25.0);
    const quantity zero = convert(thermocouple_type::k, t::thermocouple_record(cold, 0, 0));
    const quantity minus_one = convert(thermocouple_type::k, t::thermocouple_record(cold, -1, 0));  // FF FF FF
    ASSERT_EQ(minus_one.type, value_type::float32);
    // One count at gain 1 is 0.298 µV, some 7.4 m°C of type K near 25 °C.
    EXPECT_NEAR(zero.float_value() - minus_one.float_value(), 0.0074, 0.001);
    // Bytes 10 to 12 hold the 24-bit code, and -1 is written as FF FF FF.
    const auto record = t::thermocouple_record(cold, -1, 0);
    EXPECT_EQ(record[10], 0xFF);
    EXPECT_EQ(record[11], 0xFF);
    EXPECT_EQ(record[12], 0xFF);
}

TEST(thermocouple_converters, bytes_beyond_the_record_are_ignored) {
    auto record = t::thermocouple_record(t::rtd_record_at(25.0), t::thermocouple_code(4.096, gain), gain);
    // The record is 15 bytes; a 16th byte of 0x3C, every fault bit set, must leave the result
    // unchanged.
    const quantity fifteen = convert(thermocouple_type::k, record);
    record.push_back(0x3C);
    EXPECT_EQ(convert(thermocouple_type::k, record), fifteen);
}

// size is passed apart from record, so a length can be claimed that the vector does not hold; null
// swaps in nullptr.
struct refusal_case {
    const char* what;
    std::vector<std::uint8_t> record;
    std::uint8_t size;
    bool null;
    status_code status;
    const char* message;
};

std::vector<std::uint8_t> good_record(std::uint8_t faults = 0) {
    return t::thermocouple_record(t::rtd_record_at(25.0), t::thermocouple_code(4.096, gain), gain, faults);
}

std::vector<std::uint8_t> record_with_cold_junction(const t::rtd_bytes& cold, std::uint8_t faults = 0) {
    return t::thermocouple_record(cold, t::thermocouple_code(4.096, gain), gain, faults);
}

TEST(thermocouple_converters, refusals_in_order) {
    // An empty null buffer reports its length first, and a null pointer with the right length
    // reports null. Fault bits win over a cold junction that would be refused. Cold-junction
    // messages show one decimal, so -40.01 prints as -40.0, and a junction with no temperature
    // prints nan.
    const refusal_case cases[] = {
        {"short", good_record(), 14, false, status_code::InvalidData, "invalid raw data length: raw(14), expected raw(15)"},
        {"empty null", {}, 0, true, status_code::InvalidData, "invalid raw data length: raw(0), expected raw(15)"},
        {"null", {}, 15, true, status_code::InvalidData, "raw_data is null"},
        {"fault 0x04", good_record(0x04), 15, false, status_code::ProbeDisconnected, "probe disconnected"},
        {"fault 0x08", good_record(0x08), 15, false, status_code::ProbeDisconnected, "probe disconnected"},
        {"fault 0x10", good_record(0x10), 15, false, status_code::ProbeDisconnected, "probe disconnected"},
        {"fault 0x20", good_record(0x20), 15, false, status_code::ProbeDisconnected, "probe disconnected"},
        {"fault 0x3C", good_record(0x3C), 15, false, status_code::ProbeDisconnected, "probe disconnected"},
        {"fault before a bad cold junction", record_with_cold_junction(t::rtd_record(0, 0, 0, 0), 0x20), 15,
         false, status_code::ProbeDisconnected, "probe disconnected"},
        {"cold junction too cold", record_with_cold_junction(t::rtd_record_at(-40.01)), 15, false,
         status_code::SensorError, "sensor error: cold_temp=-40.0"},
        {"cold junction too warm", record_with_cold_junction(t::rtd_record_at(90.01)), 15, false,
         status_code::SensorError, "sensor error: cold_temp=90.0"},
        {"no excitation current", record_with_cold_junction(t::rtd_record(0x400000, 3, 0, 0)), 15, false,
         status_code::SensorError, "sensor error: cold_temp=nan"},
        {"current index beyond the table", record_with_cold_junction(t::rtd_record(0x400000, 3, 12, 0)), 15,
         false, status_code::SensorError, "sensor error: cold_temp=nan"},
        {"cold junction below the relation", record_with_cold_junction(t::rtd_record(0, 0, 7, -15000)), 15,
         false, status_code::SensorError, "sensor error: cold_temp=nan"},
    };
    for (const auto& c : cases) {
        morvex::testing::log_capture log;
        // Starting from kelvin 1.0 shows that a refusal rewrites both unit and value as a Celsius
        // error.
        quantity out = make_float_quantity(unit::kelvin, 1.0F);
        const bool ok = conv_thermocouple_k(out, c.null ? nullptr : c.record.data(), c.size);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_TRUE(t::is_celsius_error(out, c.status)) << c.what;
        EXPECT_TRUE(log.contains(std::string("[trace]")) && log.contains(c.message)) << c.what;
    }
}

TEST(thermocouple_converters, other_flag_bits_are_not_faults) {
    // Only 0x04, 0x08, 0x10 and 0x20 refuse in the cases above; these flags set none of them.
    for (const std::uint8_t flags : {0x01, 0x02, 0x40, 0x80, 0xC3}) {
        EXPECT_TRUE(t::is_celsius_near(convert(thermocouple_type::k, good_record(flags)), 124.309, 0.001))
            << int{flags};
    }
}

TEST(thermocouple_converters, cold_junction_at_the_ends_of_its_range) {
    // One count inside each end (about 50 µ°C), the closest a record comes to -40 °C and 90 °C.
    const auto at_count = [](double celsius, long step) {
        // Takes the nearest code to the end temperature, then one count inward, since the rounded
        // code alone could land just outside the range. The record uses gain exponent 4 and
        // current index 7.
        const long code = std::lround(t::platinum_ohms(celsius) / t::rtd_ohms_per_count) + step;
        return t::rtd_record(static_cast<std::uint32_t>(code), 4, 7, 0);
    };
    const std::pair<double, t::rtd_bytes> ends[] = {{-40.0, at_count(-40.0, 1)}, {90.0, at_count(90.0, -1)}};
    for (const auto& [celsius, cold] : ends) {
        // A zero thermocouple code means no emf, so the result is the cold junction's own
        // temperature.
        const quantity q = convert(thermocouple_type::t, t::thermocouple_record(cold, 0, gain));
        EXPECT_TRUE(t::is_celsius_near(q, celsius, 0.05)) << celsius;
    }
}

struct range_case {
    thermocouple_type type;
    double millivolts;
    bool accepted;
};

TEST(thermocouple_converters, results_outside_the_accepted_range_are_refused) {
    const range_case cases[] = {
        {thermocouple_type::t, 21.057, true},  {thermocouple_type::t, 21.305, false},  // ~403 and ~407 °C
        {thermocouple_type::t, -6.3, true},    {thermocouple_type::k, -6.2, true},
        {thermocouple_type::k, -7.0, false},   {thermocouple_type::k, 60.0, false},
        {thermocouple_type::j, -8.5, false},   {thermocouple_type::j, 80.0, false},
        {thermocouple_type::n, -4.3, true},    {thermocouple_type::n, 55.0, false},
        {thermocouple_type::e, -9.0, false},   {thermocouple_type::e, 80.0, false},
    };
    for (const auto& c : cases) {
        morvex::testing::log_capture log;
        // With the junction at 0 °C, millivolts is the whole reference emf.
        const quantity q = convert_millivolts(c.type, 0.0, c.millivolts);
        if (c.accepted) {
            EXPECT_EQ(q.type, value_type::float32) << static_cast<int>(c.type) << " " << c.millivolts;
        } else {
            EXPECT_TRUE(t::is_celsius_error(q, status_code::OutOfRange)) << static_cast<int>(c.type) << " " << c.millivolts;
            EXPECT_TRUE(log.contains("temperature out of range: ")) << c.millivolts;
        }
    }
}

}  // namespace
