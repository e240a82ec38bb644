#pragma once

// One measured value as six bytes: unit code, value type and a four-byte value in host byte
// order. An error is a quantity too, carrying a status code in place of a number.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "morvex/protocol/unit/unit_code.hpp"

namespace morvex::protocol {

// How the four value bytes of a quantity are read; any other code is of unknown type.
enum class value_type : std::uint8_t {
    float32 = 0,
    uint32 = 1,
    int32 = 2,
    error = 3,
};

// The status carried by an error quantity; the enumerators are the key names.
enum class status_code : std::int32_t {
    UndefinedError = 0,
    NoData = 1,
    Saturated = 2,
    SensorError = 3,
    ProbeDisconnected = 4,
    OutOfRange = 5,
    InvalidData = 6,
    SensorShorted = 7,
    UnknownChip = -1,
    Tick = -2,
};

// A channel value. Exactly six bytes with alignment one, so a block of six received bytes maps
// onto it field by field (memcpy in and out).
struct quantity {
    morvex::protocol::unit unit{morvex::protocol::unit::invalid};
    value_type type{value_type::error};
    std::array<std::uint8_t, 4> value{};

    float float_value() const { return read<float>(); }
    std::uint32_t uint32_value() const { return read<std::uint32_t>(); }
    std::int32_t int32_value() const { return read<std::int32_t>(); }

    bool operator==(const quantity&) const = default;

private:
    template <typename T>
    T read() const {
        T result;
        std::memcpy(&result, value.data(), sizeof(T));
        return result;
    }
};

static_assert(sizeof(quantity) == 6, "a quantity is exactly six bytes");
static_assert(alignof(quantity) == 1, "a quantity has no padding or alignment");
static_assert(std::is_trivially_copyable_v<quantity>, "a quantity is copied byte for byte");

quantity make_float_quantity(unit u, float value);
quantity make_uint32_quantity(unit u, std::uint32_t value);
quantity make_int32_quantity(unit u, std::int32_t value);
quantity make_error_quantity(unit u, std::int32_t status);
quantity make_error_quantity(unit u, status_code status);
// The invalid unit with status NoData: an input that is missing or cannot be converted.
quantity make_no_data_quantity();

// The value as a double; a status code reads as its number; an unknown type gives NaN.
double to_double(const quantity& q);
// "quantity: unit({}), type({}) and value({})", or "unknown" for an unknown value type.
std::string to_string(const quantity& q);

std::string get_value_type_name(std::uint8_t type);
// The display name of a status ("No Data"); "Undefined Error" for any code without one.
std::string get_status_name(std::int32_t status);
// The key name of a status ("NoData"); "UndefinedError" for any code without one.
std::string get_status_key(std::int32_t status);

// The value for display: a float with `precision` decimals, a comma as decimal point when
// `decimal_separator` is 1 and a point otherwise, never grouped; an error gives its status name.
std::string format_value(const quantity& q, unsigned precision, int decimal_separator);

}  // namespace morvex::protocol
