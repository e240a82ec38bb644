/*
 * Resolves JSON pointers against a document by walking object members and array elements straight
 * from the pointer text, one token at a time. Pointers that do not start with "/" or that hold "~"
 * go to the library's json_pointer instead. Both lookups treat an empty pointer as the whole
 * document. find_path_noting records each node it walks through, and returns null for pointers the
 * library would take. The non-const find_path runs the const walk and casts the result back.
 */
#include "vault/json_path.hpp"

#include <cstddef>
#include <exception>
#include <limits>
#include <string>

namespace morvex::gateway::vault {
namespace {

// An array index as the library reads one: "0", or digits with no leading zero.
bool array_index(std::string_view token, std::size_t& index) {
    // An empty token, as in "/a//b" or a trailing "/", fails here. So does a leading zero: "01" is
    // refused while "0" passes.
    if (token.empty() || (token.size() > 1 && token[0] == '0')) {
        return false;
    }
    index = 0;
    for (const char c : token) {
        if (c < '0' || c > '9') {
            return false;
        }
        const auto digit = static_cast<std::size_t>(c - '0');
        // Overflow guard before the multiply: index*10+digit stays within size_t only if index is
        // at most (max-digit)/10. A token too long for size_t is therefore not an index.
        if (index > (std::numeric_limits<std::size_t>::max() - digit) / 10) {
            return false;
        }
        index = index * 10 + digit;
    }
    return true;
}

const nlohmann::json* by_library(const nlohmann::json& document, std::string_view pointer) {
    try {
        const nlohmann::json::json_pointer parsed{std::string(pointer)};
        // contains() is checked before at(), so a missing path gives null instead of throwing. A
        // malformed pointer throws from the constructor and is caught below.
        return document.contains(parsed) ? &document.at(parsed) : nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The walk of a pointer that starts with "/" and has no escapes.
const nlohmann::json* walk(const nlohmann::json& document, std::string_view pointer,
                           std::vector<const nlohmann::json*>* passed) {
    const nlohmann::json* node = &document;
    // Starts past the leading "/", so "/a/1" yields the token "a" and then "1".
    std::size_t start = 1;
    while (true) {
        const std::size_t end = pointer.find('/', start);
        const auto token = pointer.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (passed != nullptr) {
            // Each node is recorded before the walk descends from it. passed therefore starts with
            // the document and ends with the parent of the named value, never the value itself.
            passed->push_back(node);
        }
        if (node->is_object()) {
            const auto& members = node->get_ref<const nlohmann::json::object_t&>();
            const auto found = members.find(token);
            if (found == members.end()) {
                return nullptr;
            }
            node = &found->second;
        } else if (node->is_array()) {
            std::size_t index = 0;
            // A token such as "-", or "2" on a two-element array, fails here instead of growing or
            // reading past the array.
            if (!array_index(token, index) || index >= node->size()) {
                return nullptr;
            }
            node = &(*node)[index];
        } else {
            // A scalar has no children, so any token left to walk means the path does not resolve.
            return nullptr;
        }
        if (end == std::string_view::npos) {
            return node;
        }
        start = end + 1;
    }
}

}  // namespace

const nlohmann::json* find_path(const nlohmann::json& document, std::string_view pointer) {
    if (pointer.empty()) {
        return &document;
    }
    if (pointer.front() != '/' || pointer.find('~') != std::string_view::npos) {
        return by_library(document, pointer);
    }
    return walk(document, pointer, nullptr);
}

const nlohmann::json* find_path_noting(const nlohmann::json& document, std::string_view pointer,
                                       std::vector<const nlohmann::json*>& passed) {
    if (pointer.empty()) {
        return &document;
    }
    if (pointer.front() != '/' || pointer.find('~') != std::string_view::npos) {
        return nullptr;
    }
    return walk(document, pointer, &passed);
}

nlohmann::json* find_path(nlohmann::json& document, std::string_view pointer) {
    return const_cast<nlohmann::json*>(find_path(static_cast<const nlohmann::json&>(document), pointer));
}

}  // namespace morvex::gateway::vault
