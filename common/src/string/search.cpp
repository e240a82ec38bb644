/*
 * Substring tests and cuts around a separator on std::string. Each cut returns the text whole when
 * the separator is empty or absent.
 */
#include "morvex/common/string/strings.hpp"

namespace morvex::common {

bool starts_with(const std::string& text, const std::string& prefix) { return text.starts_with(prefix); }

bool ends_with(const std::string& text, const std::string& suffix) { return text.ends_with(suffix); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool contains_any(const std::string& text, const std::vector<std::string>& parts) {
    // An empty list counts as a match, so having no filter accepts every text.
    if (parts.empty()) {
        return true;
    }
    for (const auto& part : parts) {
        if (contains(text, part)) {
            return true;
        }
    }
    return false;
}

// Keeps what follows the last separator: "a/b/c" with "/" gives "c".
std::string after_last(const std::string& text, const std::string& separator) {
    if (separator.empty() || separator.size() > text.size()) {
        return text;
    }
    const auto position = text.rfind(separator);
    if (position == std::string::npos) {
        return text;
    }
    return text.substr(position + separator.size());
}

std::string up_to_first(const std::string& text, const std::string& separator) {
    if (separator.empty()) {
        return text;
    }
    const auto position = text.find(separator);
    if (position == std::string::npos) {
        return text;
    }
    // The separator stays in the result: "k=v=x" with "=" gives "k=".
    return text.substr(0, position + separator.size());
}

void erase_before_first(std::string& text, const std::string& separator) {
    if (separator.empty()) {
        return;
    }
    const auto position = text.find(separator);
    // The separator is kept at the front: "xx--y" with "--" becomes "--y". A match at position 0
    // leaves nothing to erase.
    if (position != std::string::npos && position > 0) {
        text.erase(0, position);
    }
}

std::string erase_before_first_copy(const std::string& text, const std::string& separator) {
    std::string copy = text;
    erase_before_first(copy, separator);
    return copy;
}

}  // namespace morvex::common
