#pragma once

// Turns definition rows into the parts of a product definition document.

#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "vault/json/definition_rows.hpp"

namespace morvex::gateway::vault::definitions {

// {"description", "details": {"virtual"}, "label" (the key again), "type", "unit"}.
nlohmann::json channel_entry(const std::string& key, const std::string& description, const std::string& type,
                             const std::string& unit, bool is_virtual);

// One entry per row, keyed by the row's channel key.
nlohmann::json channel_set(std::span<const channel_row> rows);

// The product's catalogue number: the one the product table gives to the product itself, or to
// its twin when it carries another product's number (twin empty: none).
std::string catalogue_number(const std::string& name, const std::string& twin);

// {"channels", "info": {"interfaces", "name", "sku", "vendor"}, "model": name + "/v1"}.
nlohmann::json definition_document(const std::string& name, const std::string& sku, nlohmann::json channels);

}  // namespace morvex::gateway::vault::definitions
