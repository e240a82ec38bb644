/*
 * Checks the six-byte quantity record: the unit byte, the value-type byte and four value bytes
 * that each maker writes, and that copying those bytes back yields an equal quantity. It also
 * checks how to_double, to_string, format_value and the name lookups read each value type,
 * including type bytes no maker writes. The helpers copy raw bytes out of a quantity and build the
 * expected value bytes in host order, so layout checks pass on either byte order. with_type
 * overwrites only the type byte of a valid record to reach the unknown-type paths.
 */
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "morvex/protocol/definitions/quantity.hpp"

namespace {

using namespace morvex::protocol;

// Copies the quantity's object representation into a fixed six-byte array, so the layout tests
// below depend on the record being six bytes with no padding.
std::array<std::uint8_t, 6> bytes_of(const quantity& q) {
    std::array<std::uint8_t, 6> bytes{};
    std::memcpy(bytes.data(), &q, sizeof q);
    return bytes;
}

// memcpy reinterprets the float's storage as a 32-bit pattern, giving the value bytes a float case
// must hold, such as those of 21.5f.
std::uint32_t host_bits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The four value bytes of `bits` in host order, to compare a record's layout on any host.
std::array<std::uint8_t, 4> host_order(std::uint32_t bits) {
    std::array<std::uint8_t, 4> bytes{};
    std::memcpy(bytes.data(), &bits, sizeof bits);
    return bytes;
}

// The no-data marker is an error-type record (type byte 3) carrying status 1, and host_order(1)
// builds that status in the host's own byte order for the comparison.
TEST(quantity, no_data_quantity_is_invalid_unit_error_type_status_one) {
    const auto bytes = bytes_of(make_no_data_quantity());
    EXPECT_EQ(bytes[0], 0xFE);
    EXPECT_EQ(bytes[1], 3);
    const auto status = host_order(1);
    EXPECT_TRUE(std::equal(status.begin(), status.end(), bytes.begin() + 2));
}

// Int32 and error values are listed as their two's-complement patterns, so -7 and UnknownChip's -1
// are expected as 0xFFFFFFF9 and 0xFFFFFFFF in the four value bytes.
TEST(quantity, six_byte_block_round_trips_field_by_field) {
    struct maker_case {
        quantity q;
        std::uint8_t unit;
        std::uint8_t type;
        std::uint32_t bits;
    };
    const maker_case cases[] = {
        {make_float_quantity(unit::celsius, 21.5f), 0x01, 0, host_bits(21.5f)},
        {make_uint32_quantity(unit::hertz, 4000000000u), 0x51, 1, 4000000000u},
        {make_int32_quantity(unit::metre, -7), 0x60, 2, static_cast<std::uint32_t>(-7)},
        {make_error_quantity(unit::sensor_default, status_code::UnknownChip), 0xFF, 3,
         static_cast<std::uint32_t>(-1)},
        {make_error_quantity(unit::hex_color, 6), 0x90, 3, 6u},
    };
    for (const auto& c : cases) {
        const auto bytes = bytes_of(c.q);
        EXPECT_EQ(bytes[0], c.unit);
        EXPECT_EQ(bytes[1], c.type);
        const auto value = host_order(c.bits);
        // The unit is streamed as an int so a failure names its case by number rather than as a
        // raw character.
        EXPECT_TRUE(std::equal(value.begin(), value.end(), bytes.begin() + 2)) << static_cast<int>(c.unit);

        // Rebuilding a record from its bytes, as a receiver does, must compare equal to the
        // original and reproduce the same six bytes.
        quantity back;
        std::memcpy(&back, bytes.data(), bytes.size());
        EXPECT_EQ(back, c.q);
        EXPECT_EQ(bytes_of(back), bytes);
    }
}

// A block arriving from elsewhere is read purely by layout: unit byte 0x09 with type 0 reads as a
// pascal float32, and four zero bytes are the float +0.0.
TEST(quantity, block_from_outside_reads_as_its_fields) {
    const std::array<std::uint8_t, 6> received{0x09, 0x00, 0, 0, 0, 0};
    quantity q;
    std::memcpy(&q, received.data(), received.size());
    EXPECT_EQ(q.unit, unit::pascal);
    EXPECT_EQ(q.type, value_type::float32);
    EXPECT_EQ(to_double(q), 0.0);
}

// The value bytes keep the int32 5 while the type byte becomes whatever is passed, so callers can
// reach types 4, 9 or 255.
quantity with_type(std::uint8_t type) {
    auto q = make_int32_quantity(unit::celsius, 5);
    q.type = static_cast<value_type>(type);
    return q;
}

// 21.1f is compared against the float widened to double because a float cannot hold 21.1 exactly.
// The int32 minimum is written as -2147483647 - 1 because the literal 2147483648 does not fit in
// an int. Error values come back as their status code, so Tick reads as -2.0, and any unknown type
// reads as NaN.
TEST(quantity, to_double_reads_each_value_type) {
    EXPECT_EQ(to_double(make_float_quantity(unit::celsius, 21.5f)), 21.5);
    EXPECT_EQ(to_double(make_float_quantity(unit::celsius, 21.1f)), static_cast<double>(21.1f));
    EXPECT_EQ(to_double(make_uint32_quantity(unit::celsius, 4294967295u)), 4294967295.0);
    EXPECT_EQ(to_double(make_int32_quantity(unit::celsius, -2147483647 - 1)), -2147483648.0);
    EXPECT_EQ(to_double(make_error_quantity(unit::celsius, 6)), 6.0);
    EXPECT_EQ(to_double(make_error_quantity(unit::celsius, status_code::Tick)), -2.0);
    EXPECT_TRUE(std::isnan(to_double(with_type(4))));
    EXPECT_TRUE(std::isnan(to_double(with_type(9))));
    EXPECT_TRUE(std::isnan(to_double(with_type(255))));
}

// Floats print in their shortest form (21.1, and 20 rather than 20.0), unit and type print as
// decimal codes, error values print as the signed status code, and an unknown type prints only
// "unknown".
TEST(quantity, text_form) {
    struct text_case {
        quantity q;
        const char* text;
    };
    const text_case cases[] = {
        {make_no_data_quantity(), "quantity: unit(254), type(3) and value(1)"},
        {make_float_quantity(unit::celsius, 21.1f), "quantity: unit(1), type(0) and value(21.1)"},
        {make_float_quantity(unit::celsius, 20.0f), "quantity: unit(1), type(0) and value(20)"},
        {make_float_quantity(unit::hex_color, -0.125f), "quantity: unit(144), type(0) and value(-0.125)"},
        {make_uint32_quantity(unit::sensor_default, 4294967295u),
         "quantity: unit(255), type(1) and value(4294967295)"},
        {make_int32_quantity(unit::raw, -12), "quantity: unit(0), type(2) and value(-12)"},
        {make_error_quantity(unit::kelvin, status_code::UnknownChip), "quantity: unit(3), type(3) and value(-1)"},
        {with_type(4), "unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_string(c.q), c.text);
    }
}

// Type codes 0 to 3 have names, and any other code, tried here at 4 and 255, falls back to
// "invalid_type".
TEST(quantity, value_type_names) {
    const std::pair<std::uint8_t, const char*> cases[] = {
        {0, "float"}, {1, "uint32"}, {2, "int32"}, {3, "error"}, {4, "invalid_type"}, {255, "invalid_type"}};
    for (const auto& [type, name] : cases) {
        EXPECT_EQ(get_value_type_name(type), name);
    }
}

// Each known code has a spaced display name and an unspaced key. Codes outside the known set,
// including 0, 8, -3 and the int32 minimum, give Undefined Error for both.
TEST(quantity, status_display_and_key_names) {
    struct status_case {
        std::int32_t code;
        const char* display;
        const char* key;
    };
    const status_case cases[] = {
        {1, "No Data", "NoData"},
        {2, "Saturated", "Saturated"},
        {3, "Sensor Error", "SensorError"},
        {4, "Probe Disconnected", "ProbeDisconnected"},
        {5, "Out Of Range", "OutOfRange"},
        {6, "Invalid Data", "InvalidData"},
        {7, "Sensor Shorted", "SensorShorted"},
        {-1, "Unknown Chip", "UnknownChip"},
        {-2, "Tick", "Tick"},
        {0, "Undefined Error", "UndefinedError"},
        {8, "Undefined Error", "UndefinedError"},
        {-3, "Undefined Error", "UndefinedError"},
        {std::numeric_limits<std::int32_t>::min(), "Undefined Error", "UndefinedError"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(get_status_name(c.code), c.display) << c.code;
        EXPECT_EQ(get_status_key(c.code), c.key) << c.code;
    }
}

// A decimal_separator of 1 selects a comma and any other value, even 7, selects a point. Precision
// sets fixed decimals for floats only: 0.5 at precision 2 gives 0.50, while integer types print
// whole at any precision. The exactly representable tie -21.25 prints as -21.2 at precision 1. No
// digit grouping is added, as in 101325,0. Error records print their status display name
// regardless of precision or separator.
TEST(quantity, formatted_value) {
    struct format_case {
        quantity q;
        unsigned precision;
        int decimal_separator;
        const char* text;
    };
    const format_case cases[] = {
        {make_float_quantity(unit::celsius, 0.5f), 2, 1, "0,50"},
        {make_float_quantity(unit::celsius, 0.5f), 2, 0, "0.50"},
        {make_float_quantity(unit::celsius, 0.5f), 2, 7, "0.50"},
        {make_float_quantity(unit::pascal, 101325.0f), 1, 1, "101325,0"},
        {make_float_quantity(unit::pascal, 1234567.0f), 0, 0, "1234567"},
        {make_float_quantity(unit::celsius, -21.25f), 1, 0, "-21.2"},
        {make_uint32_quantity(unit::hertz, 1234567u), 3, 1, "1234567"},
        {make_int32_quantity(unit::metre, -1234567), 3, 1, "-1234567"},
        {make_error_quantity(unit::celsius, status_code::OutOfRange), 0, 0, "Out Of Range"},
        {make_error_quantity(unit::celsius, status_code::OutOfRange), 5, 1, "Out Of Range"},
        {make_error_quantity(unit::celsius, 42), 2, 1, "Undefined Error"},
        {with_type(4), 2, 0, "unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_value(c.q, c.precision, c.decimal_separator), c.text) << to_string(c.q);
    }
}

}  // namespace
