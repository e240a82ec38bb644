/*
 * Trims ASCII whitespace (space, and tab through carriage return) and adds or removes prefixes,
 * suffixes and NUL bytes. Each operation comes in an in-place form and a form that works on a
 * copy.
 */
#include <algorithm>

#include "ascii.hpp"
#include "morvex/common/string/strings.hpp"

namespace morvex::common {

void trim_left(std::string& text) {
    const auto first = std::find_if_not(text.begin(), text.end(), ascii::is_space);
    text.erase(text.begin(), first);
}

void trim_right(std::string& text) {
    // The reverse iterator's base points one past the last non-space byte. For text that is all
    // spaces it is begin, so everything is erased.
    const auto last = std::find_if_not(text.rbegin(), text.rend(), ascii::is_space);
    text.erase(last.base(), text.end());
}

void trim(std::string& text) {
    trim_left(text);
    trim_right(text);
}

std::string trim_left_copy(const std::string& text) {
    std::string copy = text;
    trim_left(copy);
    return copy;
}

std::string trim_right_copy(const std::string& text) {
    std::string copy = text;
    trim_right(copy);
    return copy;
}

std::string trim_copy(const std::string& text) {
    std::string copy = text;
    trim(copy);
    return copy;
}

void remove_prefix(std::string& text, const std::string& prefix) {
    // The prefix is removed once, and only where present. An empty prefix changes nothing.
    if (!prefix.empty() && text.starts_with(prefix)) {
        text.erase(0, prefix.size());
    }
}

void remove_suffix(std::string& text, const std::string& suffix) {
    if (!suffix.empty() && text.ends_with(suffix)) {
        text.erase(text.size() - suffix.size());
    }
}

std::string remove_prefix_copy(const std::string& text, const std::string& prefix) {
    std::string copy = text;
    remove_prefix(copy, prefix);
    return copy;
}

std::string remove_suffix_copy(const std::string& text, const std::string& suffix) {
    std::string copy = text;
    remove_suffix(copy, suffix);
    return copy;
}

std::string add_prefix(const std::string& text, const std::string& prefix, bool if_missing) {
    // With if_missing a prefix already present is not doubled: "/x" with "/" stays "/x", while
    // without if_missing it becomes "//x".
    if (prefix.empty() || (if_missing && text.starts_with(prefix))) {
        return text;
    }
    return prefix + text;
}

std::string add_suffix(const std::string& text, const std::string& suffix, bool if_missing) {
    if (suffix.empty() || (if_missing && text.ends_with(suffix))) {
        return text;
    }
    return text + suffix;
}

// Erases every embedded NUL byte, not only trailing ones.
void remove_nul(std::string& text) { std::erase(text, '\0'); }

std::string remove_nul_copy(std::string text) {
    remove_nul(text);
    return text;
}

}  // namespace morvex::common
