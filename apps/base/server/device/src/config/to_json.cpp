#include <chrono>

#include "config/config.hpp"
#include "config/settings.hpp"

namespace morvex::server::device {

namespace {

// Writes one setting at its pointer; the pointer creates every object on its path.
struct json_writer {
    nlohmann::json& document;

    template <typename Field>
    void operator()(const setting& s, const Field& field) const {
        document[nlohmann::json::json_pointer(s.pointer)] = field;
    }

    // Durations are written as the integer count of their own unit.
    template <typename Rep, typename Period>
    void operator()(const setting& s, const std::chrono::duration<Rep, Period>& field) const {
        document[nlohmann::json::json_pointer(s.pointer)] = field.count();
    }
};

}  // namespace

void to_json(nlohmann::json& document, const config& record) {
    document = nlohmann::json::object();
    for_each_setting(record, json_writer{document});
}

}  // namespace morvex::server::device
