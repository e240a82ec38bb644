/*
 * Removes object keys named by pointers from a document in place. Each pointer is split into
 * tokens with the empty ones dropped; the last token becomes the key and the others are rebuilt
 * into the parent pointer. A key is erased only when that parent exists and is an object. erase
 * handles each pointer on its own and catches library errors, so one bad pointer does not stop the
 * rest.
 */
#include <nlohmann/json.hpp>

#include "morvex/common/json/document.hpp"
#include "morvex/common/log/log.hpp"

namespace morvex::common::json {
namespace {

// The pointer's tokens with every empty one dropped: "//a//b" and "a/b" both give a, b.
std::vector<std::string> tokens_of(const std::string& pointer) {
    std::vector<std::string> tokens;
    std::string token;
    for (char c : pointer) {
        if (c != '/') {
            token += c;
        } else if (!token.empty()) {
            tokens.push_back(std::move(token));
            token.clear();
        }
    }
    // Keeps the final token, which has no slash after it.
    if (!token.empty()) {
        tokens.push_back(std::move(token));
    }
    return tokens;
}

void erase_one(nlohmann::json& document, const std::string& pointer, bool quiet) {
    auto tokens = tokens_of(pointer);
    // An empty pointer, or one made only of slashes, names no key, so the root itself can never be
    // erased.
    if (tokens.empty()) {
        if (!quiet) {
            MORVEX_LOG(warning, "invalid json pointer for erase: ({})", pointer);
        }
        return;
    }
    // Parsing the last token as a pointer checks and unescapes it.
    const auto key = nlohmann::json::json_pointer("/" + tokens.back()).back();
    std::string parent_text;
    // Example: "/a/b/c" gives parent "/a/b" and key "c". A one-token pointer gives an empty
    // parent, which names the root.
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        parent_text += "/" + tokens[i];
    }
    const nlohmann::json::json_pointer parent(parent_text);
    // Array parents are refused, so "/list/0" removes nothing.
    if (!document.contains(parent) || !document.at(parent).is_object()) {
        if (!quiet) {
            MORVEX_LOG(warning, "target is not an object, cannot erase key: ({})", pointer);
        }
        return;
    }
    // Erasing a key that is absent removes nothing and raises no error.
    document.at(parent).erase(key);
}

}  // namespace

void erase(nlohmann::json& document, const std::vector<std::string>& pointers, bool quiet) {
    for (const auto& pointer : pointers) {
        // Each pointer gets its own try, so the erases that came before it stay in place.
        try {
            erase_one(document, pointer, quiet);
        } catch (const nlohmann::json::parse_error& error) {
            if (!quiet) {
                MORVEX_LOG(warning, "failed to parse json_pointer with error: ({})", error.what());
            }
        } catch (const nlohmann::json::type_error& error) {
            if (!quiet) {
                MORVEX_LOG(warning, "failed to erase key with type error: ({})", error.what());
            }
        } catch (...) {
            if (!quiet) {
                MORVEX_LOG(warning, "an unexpected exception was thrown while erasing path");
            }
        }
    }
}

}  // namespace morvex::common::json
