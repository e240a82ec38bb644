#include "morvex/gateway/vault/json/product_definition.hpp"

#include <nlohmann/json.hpp>

#include "morvex/gateway/vault/json/thermocouple_channels.hpp"
#include "vault/json/definition_document.hpp"
#include "vault/json/product_families.hpp"
#include "vault/json/thermocouple_products.hpp"

namespace morvex::gateway::vault {
namespace {

using namespace definitions;

// The document of a member of a family with one shared channel set; false when no such family
// holds the name.
bool build_family_member(const std::string& name, nlohmann::json& document) {
    for (const auto& family : product_families()) {
        for (const auto& member : family.members) {
            if (name == member.name) {
                const std::string twin = member.twin != nullptr ? member.twin : "";
                document = definition_document(name, catalogue_number(name, twin), channel_set(family.channels));
                return true;
            }
        }
    }
    return false;
}

bool build_thermocouple_member(const std::string& name, nlohmann::json& document) {
    for (const auto& member : thermocouple_members()) {
        if (name == member.name) {
            document = definition_document(name, catalogue_number(name, member.twin),
                                           thermocouple_channels_definition(member.type->key, member.type->description));
            return true;
        }
    }
    return false;
}

}  // namespace

bool product_definition(const std::string& name, nlohmann::json& out) {
    nlohmann::json document;
    if (!build_family_member(name, document) && !build_thermocouple_member(name, document)) {
        return false;
    }
    // out is written only here, once the whole document stands.
    out.swap(document);
    return true;
}

}  // namespace morvex::gateway::vault
