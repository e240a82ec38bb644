#pragma once

// Loading a configuration record from its file: found or created, filled, and rewritten when it
// differs from what the record then holds. Include only where a record is loaded.

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "morvex/common/json.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/common/fs/files.hpp"
#include "morvex/common/fs/paths.hpp"

namespace morvex::common {

namespace detail {

// The pointer of the one setting whose value never appears in a log line.
inline constexpr const char* config_password_pointer = "/service/mqtt/clients/defaults/password";

// The longest document text a log line carries; the rest is left out with a note of the length.
inline constexpr std::size_t max_logged_document = std::size_t{64} << 10;

// The text cut at max_logged_document bytes, on a UTF-8 character boundary, with the length noted.
inline std::string cut_for_log(std::string text) {
    if (text.size() <= max_logged_document) {
        return text;
    }
    const std::size_t length = text.size();
    std::size_t cut = max_logged_document;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    text.resize(cut);
    return text + " ... (cut at " + std::to_string(cut) + " of " + std::to_string(length) + " bytes)";
}

// A configuration document as it is logged: indented, the password shown as "****", cut.
inline std::string logged_config(nlohmann::json document) {
    const nlohmann::json::json_pointer password(config_password_pointer);
    if (document.is_object() && document.contains(password)) {
        document[password] = "****";
    }
    return cut_for_log(json::dump(document, 4));
}

// Whether the active document still holds everything the saved one holds, at the same place and
// equal: only then does a rewrite lose nothing. Documents read from files nest at most
// json::max_nesting_depth deep, which bounds the recursion.
inline bool keeps_everything(const nlohmann::json& active, const nlohmann::json& saved) {
    if (!saved.is_object()) {
        return saved == active;
    }
    if (!active.is_object()) {
        return false;
    }
    for (const auto& [key, value] : saved.items()) {
        const auto found = active.find(key);
        if (found == active.end() || !keeps_everything(*found, value)) {
            return false;
        }
    }
    return true;
}

// The file's bytes as they stand, kept as "<file name>.bak" beside it before a rewrite drops
// part of them. False when they could not be kept: the file must then stay as it is.
inline bool keep_backup(const std::filesystem::path& file) {
    std::filesystem::path backup = file;
    backup += ".bak";
    std::string bytes;
    if (!read_file_content(file, bytes, log_failures::all, json::max_file_document_size) ||
        !write_file_content(backup, bytes, false, false)) {
        MORVEX_LOG(warning, "unable to keep the content of config file({}) in({}): the file is not rewritten",
                   file.string(), backup.string());
        return false;
    }
    MORVEX_LOG(warning, "config file({}) holds values that are not kept: its old content is in({})", file.string(),
               backup.string());
    return true;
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
inline std::error_code make_config_directory(const std::filesystem::path& directory) {
    std::error_code error;
    const auto state = std::filesystem::status(directory, error);
    if (state.type() != std::filesystem::file_type::not_found) {
        return error;
    }
    error.clear();
    std::filesystem::create_directories(directory, error);
    return error;
}

enum class file_state { present, missing, unreadable };

// Follows links: a link whose target is missing counts as a missing file, which is then created
// at the link's target.
inline file_state config_file_state(const std::filesystem::path& file) {
    std::error_code error;
    const auto state = std::filesystem::status(file, error);
    if (state.type() == std::filesystem::file_type::not_found) {
        return file_state::missing;
    }
    if (error) {
        MORVEX_LOG(warning, "unable to examine config file({}): ({})", file.string(), error.message());
        return file_state::unreadable;
    }
    return file_state::present;
}

}  // namespace detail

// Fills record from "<app_name>-config.json" in the configuration directory (created when
// missing). A missing file is written from the record when create_if_missing; a file whose
// document differs from the record as loaded is rewritten from the record, after its old bytes
// are kept as "<file name>.bak" when the rewrite drops any of them. Only a regular file of at
// most json::max_file_document_size bytes is read. Any failure leaves the record on the values it
// holds. The record is loaded afterwards in every case.
template <typename Record>
void load_config(const std::string& app_name, bool system_wide, bool create_if_missing, Record& record) {
    MORVEX_LOG(info, "---------------------");
    MORVEX_LOG(info, "default config: {}", detail::logged_config(nlohmann::json(record)));

    const auto directory = config_directory(system_wide);
    const auto directory_error = directory ? detail::make_config_directory(*directory) : std::error_code{};
    if (directory_error) {
        MORVEX_LOG(warning, "unable to create config directory({}): ({})", directory->string(),
                   directory_error.message());
    }
    if (!directory || directory_error) {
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
        if (detail::keeps_everything(active, saved) || detail::keep_backup(file)) {
            json::write_file(file, active, false);
        }
    }
    MORVEX_LOG(info, "=====================");
    MORVEX_LOG(info, "loaded config file: {}", file.string());
    MORVEX_LOG(info, "loaded config json: {}", detail::logged_config(active));
    MORVEX_LOG(info, "---------------------");
}

}  // namespace morvex::common
