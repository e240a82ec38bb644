/*
 * Finds, reads, checks and repairs the JSON file that lists the broker clients, and turns its
 * entries into settings. load_clients_file is the entry point. A missing file is created as a
 * document with an empty clients object. A file that cannot be read is left alone and reported as
 * false. One that does not parse, or that fails the check with defaults, is first copied to a .bak
 * beside it and then replaced by that empty document. clients_from_json fills every field an entry
 * leaves out from the defaults and raises a keep-alive the library would refuse.
 */
#include "morvex/gateway/mqtt/clients_file.hpp"

#include <system_error>

#include <nlohmann/json.hpp>

#include "morvex/common/fs/files.hpp"
#include "morvex/common/fs/paths.hpp"
#include "morvex/common/json/checks.hpp"
#include "morvex/common/json/document.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "morvex/gateway/mqtt/checks.hpp"
#include "mqtt/entry_fields.hpp"

namespace morvex::gateway::mqtt::utils {
namespace {

using nlohmann::json;

client_settings entry_settings(const std::string& name, const json& entry, const client_defaults& d) {
    client_settings s;
    s.name = name;
    s.clean_session = common::json::get_boolean(entry, "/clean_session", d.clean_session);
    s.host = common::json::get_string(entry, "/host", d.host);
    s.keep_alive = std::chrono::seconds{read_integer(entry, "/keep_alive", d.keep_alive.count())};
    s.password = common::json::get_string(entry, "/password", d.password);
    s.port = static_cast<int>(read_integer(entry, "/port", d.port));
    s.protocol_version = static_cast<int>(read_integer(entry, "/protocol_version", d.protocol_version));
    s.ssl = common::json::get_boolean(entry, "/ssl", d.ssl);
    s.username = common::json::get_string(entry, "/username", d.username);
    s.reconnect_enable = common::json::get_boolean(entry, "/reconnect/enable", d.reconnect_enable);
    s.reconnect_min_delay =
        std::chrono::milliseconds{read_integer(entry, "/reconnect/min_delay", d.reconnect_min_delay.count())};
    s.reconnect_max_delay =
        std::chrono::milliseconds{read_integer(entry, "/reconnect/max_delay", d.reconnect_max_delay.count())};
    return s;
}

// The library refuses a keep-alive under 5 s; 0 (no keep-alive) stays.
void raise_short_keep_alive(client_settings& s) {
    const auto seconds = s.keep_alive.count();
    // Example: a keep_alive of 2 becomes min_keep_alive_seconds, while 0 and negative values are
    // left as they are.
    if (seconds > 0 && seconds < min_keep_alive_seconds) {
        MORVEX_LOG(info, "mqtt client '{}' keep_alive({}s) raised to {}s, the shortest the library accepts",
                   common::loggable_text(s.name), seconds, min_keep_alive_seconds);
        s.keep_alive = std::chrono::seconds{min_keep_alive_seconds};
    }
}

// The same shape clients_to_json writes, with an empty clients object under mqtt.
json empty_document() { return clients_to_json({}); }

// Keeps what the file holds beside it before it is replaced, so nothing the user wrote is lost.
bool keep_backup(const std::filesystem::path& path, const std::string& bytes) {
    const auto backup = backup_path(path);
    // The backup is written before the original is touched. On failure, callers stop at the &&
    // that follows, so the original file is not overwritten.
    if (!common::write_file_content(backup, bytes, false, false)) {
        MORVEX_LOG(warning, "unable to keep mqtt clients file({}) as({}): leaving it as it is", path.string(),
                   backup.string());
        return false;
    }
    MORVEX_LOG(warning, "mqtt clients file({}) is replaced: its previous content is kept in({})", path.string(),
               backup.string());
    return true;
}

bool write_empty(const std::filesystem::path& path) {
    if (!common::json::write_file(path, empty_document(), false)) {
        MORVEX_LOG(warning, "unable to create mqtt clients default file({})", path.string());
        return false;
    }
    return true;
}

// Writes the document without clients and reads it back.
bool create_with_defaults(const std::filesystem::path& path) {
    if (!write_empty(path)) {
        return false;
    }
    json document;
    // Reading the file back confirms that what was written parses; the document itself is
    // discarded.
    if (!common::json::read_file(path, document, common::log_failures::all)) {
        MORVEX_LOG(warning, "unable to read newly created mqtt clients files({})", path.string());
        return false;
    }
    return true;
}

bool file_exists(const std::filesystem::path& path) {
    std::error_code error;
    // symlink_status does not follow links, so a symlink counts as present even when its target is
    // missing. An error while reading the status counts as absent.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error)) && !error;
}

}  // namespace

std::filesystem::path get_mqtt_clients_file(const std::string& configured_name) {
    // An empty path is returned when the directory cannot be made, and load_clients_file then
    // takes its missing-file branch.
    const auto directory = common::config_directory(true).value_or(std::filesystem::path{"/etc/morvex"});
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(directory, error))) {
        // create_directories also returns false when it created nothing, so a directory that
        // appeared meanwhile is treated as a failure too.
        const bool created = std::filesystem::create_directories(directory, error);
        if (!created || error) {
            MORVEX_LOG(warning, "failed to create path({})", directory.string());
            return {};
        }
    }
    auto path = directory / configured_name;
    MORVEX_LOG(info, "using mqtt clients file({})", path.string());
    return path;
}

std::filesystem::path backup_path(const std::filesystem::path& path) {
    auto backup = path;
    // Appends rather than replaces the extension: clients.json becomes clients.json.bak.
    backup += ".bak";
    return backup;
}

json clients_to_json(const std::map<std::string, client_settings>& clients) {
    json document = {{"mqtt", {{"clients", json::object()}}}};
    auto& entries = document["mqtt"]["clients"];
    for (const auto& [name, settings] : clients) {
        // Keyed by the map's name; to_json writes settings.name again under "name".
        entries[name] = to_json(settings);
    }
    return document;
}

std::vector<client_settings> clients_from_json(const json& document, const client_defaults& defaults) {
    std::vector<client_settings> out;
    // An empty object is the fallback, giving no clients. An entry that is not an object is read
    // as empty, so all its fields come from the defaults.
    const auto clients = common::json::get_object(document, "/mqtt/clients", json::object());
    for (const auto& [name, entry] : clients.items()) {
        out.push_back(entry_settings(name, entry.is_object() ? entry : json::object(), defaults));
        raise_short_keep_alive(out.back());
    }
    return out;
}

bool load_clients_file(const std::filesystem::path& path, const client_defaults& defaults) {
    if (path.empty() || !file_exists(path)) {
        MORVEX_LOG(info, "mqtt client file({}) is missing: creating with defaults", path.string());
        return create_with_defaults(path);
    }
    std::string bytes;
    // The read is bounded by the common JSON document size limit.
    if (!common::read_file_content(path, bytes, common::log_failures::all, common::json::max_file_document_size)) {
        // What cannot be read cannot be kept: the file stays, and the service does not run over it.
        MORVEX_LOG(warning, "unable to read mqtt clients file({}): leaving it as it is", path.string());
        return false;
    }
    json document;
    if (!common::json::parse(bytes, document, false)) {
        MORVEX_LOG(info, "mqtt client file({}) is missing: creating with defaults", path.string());
        return keep_backup(path, bytes) && create_with_defaults(path);
    }
    if (!is_client_config_valid_with_defaults(document, defaults)) {
        MORVEX_LOG(info, "mqtt client file({}) is invalid: restoring defaults", path.string());
        // Here the empty document is written without being read back; the backup keeps the user's
        // entries.
        return keep_backup(path, bytes) && write_empty(path);
    }
    return true;
}

}  // namespace morvex::gateway::mqtt::utils
