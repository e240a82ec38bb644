/*
 * Splits text on a separator, joins parts back together, and replaces every occurrence of one
 * substring.
 */
#include "morvex/common/string/strings.hpp"

namespace morvex::common {

// Tracing "a,,b" on ",": "a" is taken, the empty piece between the commas is kept only with
// keep_empty, and "b" is added after the loop. A trailing "," adds a final empty part only with
// keep_empty. Empty text gives no parts at all.
std::vector<std::string> split(const std::string& text, const std::string& separator, bool keep_empty) {
    std::vector<std::string> parts;
    if (text.empty()) {
        return parts;
    }
    if (separator.empty()) {
        parts.push_back(text);
        return parts;
    }
    std::size_t position = 0;
    for (auto found = text.find(separator); position < text.size() && found != std::string::npos;
         found = text.find(separator, position)) {
        if (found > position || keep_empty) {
            parts.push_back(text.substr(position, found - position));
        }
        position = found + separator.size();
    }
    if (position < text.size() || keep_empty) {
        parts.push_back(text.substr(position));
    }
    return parts;
}

std::string join(const std::vector<std::string>& parts, const std::string& separator, std::uint32_t first,
                 bool trailing_separator) {
    // A start index past the last part gives an empty string, even with trailing_separator.
    if (first >= parts.size()) {
        return {};
    }
    std::string text = parts[first];
    for (std::size_t i = first + 1; i < parts.size(); ++i) {
        text += separator;
        text += parts[i];
    }
    if (trailing_separator) {
        text += separator;
    }
    return text;
}

std::string join(const std::vector<std::string>& parts, const std::string& separator, bool trailing_separator) {
    return join(parts, separator, std::uint32_t{0}, trailing_separator);
}

std::string replace_all(const std::string& text, const std::string& from, const std::string& to) {
    std::string result = text;
    if (from.empty()) {
        return result;
    }
    for (auto found = result.find(from); found != std::string::npos;
         found = result.find(from, found + to.size())) {
        result.replace(found, from.size(), to);
    }
    return result;
}

}  // namespace morvex::common
