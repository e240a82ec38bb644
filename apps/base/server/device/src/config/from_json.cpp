#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "config/config.hpp"
#include "config/settings.hpp"
#include "morvex/common/json.hpp"

namespace morvex::server::device {

namespace {

namespace json = common::json;

// Whether T holds the number (a float once truncated toward zero, as the getters convert it).
// A number beyond the range of the setting's type is the wrong type, like a string would be:
// -1 must never become 4294967295, nor 4294967296 become 0, nor an infinity anything at all.
template <typename T>
    requires std::is_floating_point_v<T>
bool holds(const nlohmann::json& value) {
    return !value.is_number_float() || std::isfinite(value.get<double>());
}

template <typename T>
    requires std::is_integral_v<T>
bool holds(const nlohmann::json& value) {
    using limits = std::numeric_limits<T>;
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(limits::max());
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
            return number >= 0 && static_cast<std::uint64_t>(number) <= static_cast<std::uint64_t>(limits::max());
        } else {
            return number >= static_cast<std::int64_t>(limits::lowest()) &&
                   number <= static_cast<std::int64_t>(limits::max());
        }
    }
    const double number = value.get<double>();
    if (!std::isfinite(number)) {
        return false;
    }
    // Both bounds are exact doubles: the lowest is 0 or a negative power of two, and max + 1 is a
    // power of two that the addition reaches or rounds to.
    const double whole = std::trunc(number);
    return whole >= static_cast<double>(limits::lowest()) && whole < static_cast<double>(limits::max()) + 1.0;
}

// Whether the setting's kind of number, and then the field, hold the value.
template <typename Stored>
bool in_range(const nlohmann::json& value, read_as kind) {
    if (!holds<Stored>(value)) {
        return false;
    }
    switch (kind) {
        case read_as::int_number:
            return holds<int>(value);
        case read_as::unsigned_number:
            return holds<unsigned int>(value);
        case read_as::size_number:
            return holds<unsigned long>(value);
        case read_as::long_number:
            return holds<long>(value);
        case read_as::double_number:
            return holds<double>(value);
        default:
            return false;
    }
}

// The setting's number read as its kind, or the fallback.
template <typename Stored>
Stored read_number(const nlohmann::json& document, const setting& s, Stored fallback) {
    switch (s.kind) {
        case read_as::int_number:
            return static_cast<Stored>(json::get_number<int>(document, s.pointer, static_cast<int>(fallback)));
        case read_as::unsigned_number:
            return static_cast<Stored>(
                json::get_number<unsigned int>(document, s.pointer, static_cast<unsigned int>(fallback)));
        case read_as::size_number:
            return static_cast<Stored>(
                json::get_number<unsigned long>(document, s.pointer, static_cast<unsigned long>(fallback)));
        case read_as::long_number:
            return static_cast<Stored>(json::get_number<long>(document, s.pointer, static_cast<long>(fallback)));
        case read_as::double_number:
            return static_cast<Stored>(json::get_number<double>(document, s.pointer, static_cast<double>(fallback)));
        default:
            return fallback;
    }
}

// Stores the value at the setting's pointer when it is of the setting's kind; otherwise the
// field keeps its value, silently.
struct json_reader {
    const nlohmann::json& document;

    void operator()(const setting& s, bool& field) const {
        if (json::is_boolean(document, {s.pointer}, false)) {
            field = json::get_boolean(document, s.pointer, field);
        }
    }

    void operator()(const setting& s, std::string& field) const {
        if (json::is_string(document, {s.pointer}, false)) {
            field = json::get_string(document, s.pointer, field);
        }
    }

    void operator()(const setting& s, nlohmann::json& field) const {
        if (json::is_object(document, {s.pointer}, false)) {
            field = json::get_object(document, s.pointer, field);
        }
    }

    template <typename Number>
        requires std::is_arithmetic_v<Number>
    void operator()(const setting& s, Number& field) const {
        if (readable_number<Number>(s)) {
            field = read_number(document, s, field);
        }
    }

    template <typename Rep, typename Period>
    void operator()(const setting& s, std::chrono::duration<Rep, Period>& field) const {
        if (readable_number<Rep>(s)) {
            field = std::chrono::duration<Rep, Period>(read_number(document, s, field.count()));
        }
    }

    template <typename Stored>
    bool readable_number(const setting& s) const {
        return json::is_number(document, {s.pointer}, false) &&
               in_range<Stored>(document.at(nlohmann::json::json_pointer(s.pointer)), s.kind);
    }
};

}  // namespace

bool config::from_json(const nlohmann::json& document) {
    if (is_loaded) {
        return false;
    }
    for_each_setting(*this, json_reader{document});
    is_loaded = true;
    return true;
}

}  // namespace morvex::server::device
