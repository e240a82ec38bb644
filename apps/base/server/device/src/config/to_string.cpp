/*
 * Builds the record's one-line log text: is_loaded first, then every setting from the table as
 * name(value), durations with their unit suffix and the password replaced by stars.
 */
#include <chrono>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "config/config.hpp"
#include "config/settings.hpp"

namespace morvex::server::device {

namespace {

// The unit written after a duration's count.
constexpr const char* unit_suffix(std::chrono::milliseconds) { return "ms"; }
constexpr const char* unit_suffix(std::chrono::seconds) { return "s"; }
constexpr const char* unit_suffix(std::chrono::microseconds) { return "µs"; }

std::string value_text(bool value) { return value ? "true" : "false"; }
std::string value_text(const std::string& value) { return value; }
template <typename Number>
std::string value_text(Number value) {
    return fmt::format("{}", value);
}
template <typename Rep, typename Period>
std::string value_text(std::chrono::duration<Rep, Period> value) {
    return fmt::format("{}{}", value.count(), unit_suffix(value));
}

// Appends "name(value)" items joined by ", "; the devices document is not part of the line.
struct text_writer {
    std::string& text;

    // Being a non-template overload, this is chosen over the template below for the json field, so
    // sim_devices prints nothing.
    void operator()(const setting&, const nlohmann::json&) const {}

    template <typename Field>
    void operator()(const setting& s, const Field& field) const {
        // Matched by the setting's name text, so the mask follows a rename only if
        // password_setting changes too.
        const bool masked = std::strcmp(s.name, password_setting) == 0;
        text += fmt::format(", {}({})", s.name, masked ? std::string("****") : value_text(field));
    }
};

}  // namespace

std::string config::to_string() const {
    // Starting with is_loaded lets every table item begin with its own ", " separator.
    std::string text = fmt::format("is_loaded({})", value_text(is_loaded));
    for_each_setting(*this, text_writer{text});
    return text;
}

}  // namespace morvex::server::device
