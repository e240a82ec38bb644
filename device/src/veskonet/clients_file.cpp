/*
 * Keeps a JSON file of persisted hub clients under /veskonet/clients, where each member is an
 * object with a string host and a numeric port. get_veskonet_clients_file picks the path in the
 * user or system configuration directory and creates that directory when it is missing.
 * read_clients_document turns a parsed document into persisted_client entries and skips bad ones.
 * persist_clients_file merges new clients into the existing file through add_clients_to_document
 * and rewrites the file only when something was added, first copying a damaged file to a .bak
 * beside it.
 */
#include "morvex/device/veskonet/clients_file.hpp"

#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "morvex/common/fs/files.hpp"
#include "morvex/common/fs/paths.hpp"
#include "morvex/common/json/document.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"

namespace morvex::device::veskonet {

namespace {

using common::loggable_text;
using nlohmann::json;

// Accepts any object without a veskonet member, since the write path can create that section. It
// rejects a document only when veskonet, or its clients member, exists with a non-object type,
// because that content must not be overwritten.
bool is_clients_document(const json& document) {
    if (!document.is_object()) {
        return false;
    }
    const auto section = document.find("veskonet");
    if (section == document.end()) {
        return true;
    }
    if (!section->is_object()) {
        return false;
    }
    const auto clients = section->find("clients");
    return clients == section->end() || clients->is_object();
}

}  // namespace

std::filesystem::path get_veskonet_clients_file(const std::string& name, bool system_wide) {
    const auto directory = common::config_directory(system_wide);
    if (!directory) {
        MORVEX_LOG(info, "veskonet manager: no user configuration directory (HOME is not set): no clients file there");
        return {};
    }
    std::error_code error;
    // exists is tried first so create_directories runs only for a missing directory. error is
    // checked as well because the error_code overloads report failure through it rather than by
    // throwing.
    const bool present = std::filesystem::exists(*directory, error) ||
                         std::filesystem::create_directories(*directory, error);
    if (!present || error) {
        MORVEX_LOG(warning, "failed to create path({})", directory->string());
        return {};
    }
    auto path = *directory / name;
    MORVEX_LOG(info, "using veskonet clients file({})", path.string());
    return path;
}

// Returns nullopt only when there is no object at /veskonet/clients. An empty vector means a valid
// but empty list, and bad entries are skipped one by one without failing the read; where serves
// only the log messages.
std::optional<std::vector<persisted_client>> read_clients_document(const json& document, const std::string& where) {
    const json::json_pointer pointer("/veskonet/clients");
    if (!document.is_object() || !document.contains(pointer) || !document.at(pointer).is_object()) {
        MORVEX_LOG(warning, "veskonet manager: invalid clients file({})", where);
        return std::nullopt;
    }
    const auto& clients = document.at(pointer);
    std::vector<persisted_client> out;
    if (clients.empty()) {
        MORVEX_LOG(info, "veskonet manager: /veskonet/clients is empty in clients file({}), skipping", where);
        return out;
    }
    for (const auto& [member, entry] : clients.items()) {
        const auto shown = loggable_text(member);
        if (!entry.is_object() || !entry.contains("host") || !entry["host"].is_string()) {
            MORVEX_LOG(warning, "veskonet manager: persisted client key({}) has invalid or missing host, skipping",
                       shown);
            continue;
        }
        if (!entry.contains("port") || !entry["port"].is_number()) {
            MORVEX_LOG(warning, "veskonet manager: persisted client key({}) has invalid or missing port, skipping",
                       shown);
            continue;
        }
        const auto host = entry["host"].get<std::string>();
        // The port is read as a double so that values such as 80.5 or 70000 reach the range and
        // integer checks below instead of being converted by an integer get.
        const double number = entry["port"].get<double>();
        // The negated range test also rejects NaN. The round trip through long rejects fractions:
        // 80.5 becomes 80 and fails the equality, while 80.0 passes.
        if (host.empty() || !(number >= 1 && number <= 65535) || number != static_cast<double>(static_cast<long>(number))) {
            MORVEX_LOG(warning, "veskonet manager: persisted client key({}) has port or host out of range, skipping "
                                "(ports are 1 to 65535)",
                       shown);
            continue;
        }
        out.push_back({member, host, static_cast<std::uint16_t>(number)});
    }
    return out;
}

// added is set only when a new entry is written. The function returns false, changing nothing
// beyond a null-to-object conversion, when the document has a shape is_clients_document refuses.
bool add_clients_to_document(json& document, const std::vector<persisted_client>& clients, bool& added) {
    added = false;
    if (document.is_null()) {
        document = json::object();
    }
    if (!is_clients_document(document)) {
        return false;
    }
    // operator[] creates veskonet and clients as needed; any that already exist are objects, as
    // checked above, and a new clients member starts as null.
    auto& entries = document["veskonet"]["clients"];
    if (entries.is_null()) {
        entries = json::object();
    }
    for (const auto& client : clients) {
        bool present = false;
        // A client counts as present when any object entry matches both host and port under
        // whatever member name, so it is not added a second time under another key.
        for (const auto& [member, entry] : entries.items()) {
            if (entry.is_object() && entry.value("host", json()) == json(client.host) &&
                entry.value("port", json()) == json(client.port)) {
                present = true;
                break;
            }
        }
        if (present) {
            continue;
        }
        // New entries are keyed host:port; host hub.lan and port 9000 give hub.lan:9000.
        const auto member = fmt::format("{}:{}", client.host, client.port);
        if (entries.contains(member)) {
            // An entry of that name dialling elsewhere is the user's: it stays as written.
            continue;
        }
        entries[member] = {{"host", client.host}, {"port", client.port}};
        added = true;
    }
    return true;
}

// Returns true when the file already held every client or was written. Returns false when the path
// is empty, when a damaged file cannot be copied aside, or when the write fails.
bool persist_clients_file(const std::filesystem::path& path, const std::vector<persisted_client>& clients) {
    if (path.empty()) {
        MORVEX_LOG(warning, "veskonet manager: failed to write clients file({})", path.string());
        return false;
    }
    json document = json::object();
    std::error_code error;
    const bool exists = std::filesystem::exists(path, error);
    bool damaged = false;
    // A missing file leaves document as an empty object, while a file that exists but cannot be
    // read as JSON marks it damaged.
    if (exists && !common::json::read_file(path, document, common::log_failures::except_missing)) {
        damaged = true;
    }
    bool added = false;
    if (!damaged && !add_clients_to_document(document, clients, added)) {
        damaged = true;
    }
    // The damaged file is copied to path.bak before anything is written, and if that copy fails
    // the original stays as it is. The rebuilt document then holds only the given clients.
    if (damaged) {
        auto backup = path;
        backup += ".bak";
        std::string content;
        if (!common::read_file_content(path, content, common::log_failures::all) ||
            !common::write_file_content(backup, content, false, false)) {
            MORVEX_LOG(warning, "veskonet manager: clients file({}) is damaged and cannot be kept aside: left as it is",
                       path.string());
            return false;
        }
        MORVEX_LOG(warning, "veskonet manager: clients file({}) is damaged: kept as ({}) and replaced", path.string(),
                   backup.string());
        document = json::object();
        add_clients_to_document(document, clients, added);
        // Forced so that the rebuilt document replaces the damaged file even when clients is empty
        // and nothing was added to it.
        added = true;
    }
    // With nothing new, the file is not written at all, so its content and layout stay as they
    // were.
    if (!added) {
        return true;
    }
    if (!common::json::write_file(path, document, false)) {
        MORVEX_LOG(warning, "veskonet manager: failed to write clients file({})", path.string());
        return false;
    }
    return true;
}

}  // namespace morvex::device::veskonet
