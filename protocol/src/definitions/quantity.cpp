/*
 * Builds quantities from a unit, a type tag and four bytes copied from a 4-byte float or integer.
 * It reads them back as a double, a debug string or a display string. Error quantities reuse the
 * int32 bytes for a status code, so every reader must branch on the type tag before using the
 * value.
 */
#include "morvex/protocol/definitions/quantity.hpp"

#include <limits>

#include <fmt/format.h>

#include "definitions/number_locale.hpp"
#include "definitions/status_table.hpp"

namespace morvex::protocol {

namespace {

template <typename T>
quantity make_quantity(unit u, value_type type, T value) {
    // Every stored type must fill exactly four bytes, since all types share the same value
    // storage.
    static_assert(sizeof(T) == 4);
    quantity q;
    q.unit = u;
    q.type = type;
    // Copies the object representation, so a float keeps its exact bit pattern instead of being
    // converted.
    std::memcpy(q.value.data(), &value, sizeof(T));
    return q;
}

}  // namespace

quantity make_float_quantity(unit u, float value) { return make_quantity(u, value_type::float32, value); }

quantity make_uint32_quantity(unit u, std::uint32_t value) { return make_quantity(u, value_type::uint32, value); }

quantity make_int32_quantity(unit u, std::int32_t value) { return make_quantity(u, value_type::int32, value); }

quantity make_error_quantity(unit u, std::int32_t status) { return make_quantity(u, value_type::error, status); }

quantity make_error_quantity(unit u, status_code status) {
    // The enum is stored as its underlying integer, the same form the int32 overload takes.
    return make_error_quantity(u, static_cast<std::int32_t>(status));
}

quantity make_no_data_quantity() { return make_error_quantity(unit::invalid, status_code::NoData); }

double to_double(const quantity& q) {
    switch (q.type) {
    case value_type::float32:
        return static_cast<double>(q.float_value());
    case value_type::uint32:
        return static_cast<double>(q.uint32_value());
    case value_type::int32:
    case value_type::error:
        // An error quantity yields its status code here, so a status of 3 gives 3.0, not NaN.
        return static_cast<double>(q.int32_value());
    }
    // Reached only when the tag matches none of the four enumerators.
    return std::numeric_limits<double>::quiet_NaN();
}

std::string to_string(const quantity& q) {
    std::string value;
    switch (q.type) {
    case value_type::float32:
        value = fmt::format("{}", q.float_value());
        break;
    case value_type::uint32:
        value = fmt::format("{}", q.uint32_value());
        break;
    case value_type::int32:
    case value_type::error:
        value = fmt::format("{}", q.int32_value());
        break;
    default:
        // An unknown tag gives just "unknown", without the unit or the raw value.
        return "unknown";
    }
    return fmt::format("quantity: unit({}), type({}) and value({})", unit_code_of(q.unit),
                       static_cast<unsigned>(q.type), value);
}

std::string get_value_type_name(std::uint8_t type) {
    // Any byte that matches no enumerator gives "invalid_type".
    switch (static_cast<value_type>(type)) {
    case value_type::float32:
        return "float";
    case value_type::uint32:
        return "uint32";
    case value_type::int32:
        return "int32";
    case value_type::error:
        return "error";
    }
    return "invalid_type";
}

std::string get_status_name(std::int32_t status) { return std::string(find_status(status).display_name); }

std::string get_status_key(std::int32_t status) { return std::string(find_status(status).key_name); }

std::string format_value(const quantity& q, unsigned precision, int decimal_separator) {
    switch (q.type) {
    case value_type::error:
        return get_status_name(q.int32_value());
    case value_type::uint32:
        return fmt::format("{}", q.uint32_value());
    case value_type::int32:
        return fmt::format("{}", q.int32_value());
    case value_type::float32:
        // decimal_separator 1 picks ',' and any other value picks '.'. With the L flag the locale
        // supplies that point and adds no grouping, so 12345.6f at precision 1 with separator 1
        // prints "12345,6".
        return fmt::format(number_locale(decimal_separator == 1 ? ',' : '.'), "{:.{}Lf}", q.float_value(),
                           precision);
    }
    // Reached only for a tag outside the four enumerators.
    return "unknown";
}

}  // namespace morvex::protocol
