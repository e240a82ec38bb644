#include <cmath>
#include <cstdint>
#include <optional>

#include "json/pointer_lookup.hpp"
#include "morvex/common/json/checks.hpp"

namespace morvex::common::json {
namespace {

// A float as the integer it truncates to, in the 64-bit type of T's signedness; none when it
// does not fit there (or is not a number at all).
template <typename T>
std::optional<T> from_float(double value) {
    if (std::isnan(value)) {
        return std::nullopt;
    }
    const double whole = std::trunc(value);
    if constexpr (std::is_unsigned_v<T>) {
        if (value < 0.0 || whole >= 18446744073709551616.0) {
            return std::nullopt;
        }
        return static_cast<T>(static_cast<std::uint64_t>(whole));
    } else {
        if (whole < -9223372036854775808.0 || whole >= 9223372036854775808.0) {
            return std::nullopt;
        }
        return static_cast<T>(static_cast<std::int64_t>(whole));
    }
}

template <typename T>
std::optional<T> convert(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        return static_cast<T>(value.get<std::uint64_t>());
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        // -1 read as unsigned would become its largest value: the wrong type instead.
        if (std::is_unsigned_v<T> && number < 0) {
            return std::nullopt;
        }
        return static_cast<T>(number);
    }
    const auto number = value.get<double>();
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(number);
    } else {
        return from_float<T>(number);
    }
}

}  // namespace

template <typename T>
    requires std::is_arithmetic_v<T>
T get_number(const nlohmann::json& document, const std::string& pointer, T fallback) {
    if (!is_number(document, {pointer}, false)) {
        return fallback;
    }
    return detail::guarded([&] { return convert<T>(*detail::find(document, pointer)).value_or(fallback); },
                           fallback);
}

template int get_number<int>(const nlohmann::json&, const std::string&, int);
template unsigned int get_number<unsigned int>(const nlohmann::json&, const std::string&, unsigned int);
template long get_number<long>(const nlohmann::json&, const std::string&, long);
template unsigned long get_number<unsigned long>(const nlohmann::json&, const std::string&, unsigned long);
template double get_number<double>(const nlohmann::json&, const std::string&, double);

}  // namespace morvex::common::json
