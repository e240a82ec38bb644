#pragma once

// The veskonet clients file: the hub addresses the service dials again at start, as
// {"veskonet": {"clients": {"<host>:<port>": {"host": ..., "port": ...}}}}.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace morvex::device::veskonet {

struct persisted_client {
    std::string member;  // the entry's name in the file
    std::string host;
    std::uint16_t port{0};
};

// The file in the system-wide or the user's configuration directory, created when missing;
// empty when there is no such directory (no HOME) or it cannot be created.
std::filesystem::path get_veskonet_clients_file(const std::string& name, bool system_wide);

// The valid entries of a document, in member order, each bad one skipped with a warning;
// nullopt (after a warning naming `where`) when the document has no clients object.
std::optional<std::vector<persisted_client>> read_clients_document(const nlohmann::json& document,
                                                                   const std::string& where);

// Adds an entry for every address that no entry names by host and port; true when any was added.
// False without change when the document's structure cannot take entries.
bool add_clients_to_document(nlohmann::json& document, const std::vector<persisted_client>& clients, bool& added);

// Adds the addresses to the file, written whole and atomically (mode 0600) when anything is
// added. A file that cannot be read as a clients document is kept as "<file>.bak" first.
bool persist_clients_file(const std::filesystem::path& path, const std::vector<persisted_client>& clients);

}  // namespace morvex::device::veskonet
