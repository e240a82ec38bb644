#include <chrono>
#include <cstdint>
#include <type_traits>

#include "config/config.hpp"
#include "config/settings.hpp"
#include "morvex/common/json.hpp"

namespace morvex::server::device {

namespace {

namespace json = common::json;

// A negative number is the wrong type for an unsigned setting: -1 must never become 4294967295.
bool is_negative_number(const nlohmann::json& document, const char* pointer) {
    const auto& value = document.at(nlohmann::json::json_pointer(pointer));
    return (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() < 0) ||
           (value.is_number_float() && value.get<double>() < 0.0);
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

bool reads_unsigned(const setting& s) {
    return s.kind == read_as::unsigned_number || s.kind == read_as::size_number;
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
        if (!readable_number(s, std::is_unsigned_v<Number>)) {
            return;
        }
        field = read_number(document, s, field);
    }

    template <typename Rep, typename Period>
    void operator()(const setting& s, std::chrono::duration<Rep, Period>& field) const {
        if (!readable_number(s, false)) {
            return;
        }
        field = std::chrono::duration<Rep, Period>(read_number(document, s, field.count()));
    }

    bool readable_number(const setting& s, bool unsigned_field) const {
        if (!json::is_number(document, {s.pointer}, false)) {
            return false;
        }
        return !((unsigned_field || reads_unsigned(s)) && is_negative_number(document, s.pointer));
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
