#pragma once

// Loading a configuration record from its file: found or created, filled, and rewritten when it
// differs from what the record then holds. Include only where a record is loaded.

#include <filesystem>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "morvex/common/json.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/common/fs/paths.hpp"

namespace morvex::common {

namespace detail {

// The pointer of the one setting whose value never appears in a log line.
inline constexpr const char* config_password_pointer = "/service/mqtt/clients/defaults/password";

// A configuration document as it is logged: indented, the password shown as "****".
inline std::string logged_config(nlohmann::json document) {
    const nlohmann::json::json_pointer password(config_password_pointer);
    if (document.is_object() && document.contains(password)) {
        document[password] = "****";
    }
    return json::dump(document, 4);
}

// Logs the record's values and accepts them as the loaded ones.
template <typename Record>
void finish_on_record(Record& record) {
    record.skip_load();
    const nlohmann::json document = record;
    MORVEX_LOG(info, "loaded config json: {}", logged_config(document));
    MORVEX_LOG(info, "---------------------");
}

// The directory exists afterwards, or the reason it does not.
inline bool make_config_directory(const std::filesystem::path& directory) {
    std::error_code error;
    const auto state = std::filesystem::status(directory, error);
    if (state.type() != std::filesystem::file_type::not_found) {
        return !error;
    }
    std::filesystem::create_directories(directory, error);
    return !error;
}

enum class file_state { present, missing, unreadable };

inline file_state config_file_state(const std::filesystem::path& file) {
    std::error_code error;
    const auto state = std::filesystem::status(file, error);
    if (state.type() == std::filesystem::file_type::not_found) {
        return file_state::missing;
    }
    return error ? file_state::unreadable : file_state::present;
}

}  // namespace detail

// Fills record from "<app_name>-config.json" in the configuration directory (created when
// missing). A missing file is written from the record when create_if_missing; a file whose
// document differs from the record as loaded is rewritten from the record. Any failure leaves
// the record on the values it holds. The record is loaded afterwards in every case.
template <typename Record>
void load_config(const std::string& app_name, bool system_wide, bool create_if_missing, Record& record) {
    MORVEX_LOG(info, "---------------------");
    MORVEX_LOG(info, "default config: {}", detail::logged_config(nlohmann::json(record)));

    const auto directory = config_directory(system_wide);
    if (!directory || !detail::make_config_directory(*directory)) {
        MORVEX_LOG(warning, "failed to create folder({}): : using default values", directory.value_or("").string());
        detail::finish_on_record(record);
        return;
    }
    const std::filesystem::path file = config_file(*directory, app_name);
    switch (detail::config_file_state(file)) {
        case detail::file_state::unreadable:
            MORVEX_LOG(warning, "unable to read config file({}): using default values", file.string());
            detail::finish_on_record(record);
            return;
        case detail::file_state::missing:
            if (!create_if_missing) {
                MORVEX_LOG(info, "config file({}) not found: using default values", file.string());
                detail::finish_on_record(record);
                return;
            }
            MORVEX_LOG(info, "config file not found: creating config file({}) with default values", file.string());
            if (!json::write_file(file, nlohmann::json(record), false)) {
                MORVEX_LOG(warning, "unable to create default config file({}): using default values", file.string());
                detail::finish_on_record(record);
                return;
            }
            break;
        case detail::file_state::present:
            break;
    }

    nlohmann::json saved;
    if (!json::read_file(file, saved, log_failures::all)) {
        MORVEX_LOG(warning, "unable to read config file({}): using default values", file.string());
        detail::finish_on_record(record);
        return;
    }
    record.from_json(saved);
    const nlohmann::json active = record;
    if (saved != active) {
        MORVEX_LOG(info, "active config has more values than the one saved: updating to the latest");
        json::write_file(file, active, false);
    }
    MORVEX_LOG(info, "=====================");
    MORVEX_LOG(info, "loaded config file: {}", file.string());
    MORVEX_LOG(info, "loaded config json: {}", detail::logged_config(active));
    MORVEX_LOG(info, "---------------------");
}

}  // namespace morvex::common
