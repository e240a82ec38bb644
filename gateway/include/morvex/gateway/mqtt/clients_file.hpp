#pragma once

// The persisted list of broker clients: where it lives, how it is created and repaired, and how
// its entries become client settings and back. The document is {"mqtt": {"clients": {NAME:
// entry, ...}}}; the add requests of the HTTP interface share its shape.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "morvex/gateway/mqtt/client_settings.hpp"

namespace morvex::gateway::mqtt::utils {

// "/etc/morvex" joined with the configured name (an absolute name replaces the directory); the
// directory is created when missing. Empty, with a warning, when it cannot be created.
std::filesystem::path get_mqtt_clients_file(const std::string& configured_name);

// The file's document for these entries, keyed by name.
nlohmann::json clients_to_json(const std::map<std::string, client_settings>& clients);

// The settings of every member of "/mqtt/clients", in key order, each field missing or of the
// wrong type taken from the defaults; the key is the name. A keep-alive of 1 to 4 s is raised
// to 5 s, with a log line. Meant for documents that passed a check.
std::vector<client_settings> clients_from_json(const nlohmann::json& document, const client_defaults& defaults);

// Makes sure the file exists and passes the check with defaults. A missing file is created with
// no clients; a file that does not parse or fails the check is first kept beside it as
// "<file name>.bak" and then replaced with no clients. False when the file cannot be written,
// read back, or kept.
bool load_clients_file(const std::filesystem::path& path, const client_defaults& defaults);

// The backup name of a file that is about to be replaced: "<file name>.bak" beside it.
std::filesystem::path backup_path(const std::filesystem::path& path);

}  // namespace morvex::gateway::mqtt::utils
