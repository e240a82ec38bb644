/*
 * Returns the text after the last separator, or the whole text when the separator is empty, longer
 * than the text, or absent.
 */
#include "morvex/common/strings.hpp"

namespace morvex::common {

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

}  // namespace morvex::common
