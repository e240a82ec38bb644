/*
 * String-level versions of the ASCII byte tests and case changes, built from the per-byte
 * functions in ascii.hpp so results never depend on the process locale. The whole-string tests
 * need every byte to match, while the indexed forms look at or change one byte.
 */
#include <algorithm>

#include "ascii.hpp"
#include "morvex/common/string/strings.hpp"

namespace morvex::common {
namespace {

template <typename Predicate>
bool all_of_nonempty(const std::string& text, Predicate predicate) {
    // An empty string is false, since std::all_of alone would answer true for it.
    return !text.empty() && std::all_of(text.begin(), text.end(), predicate);
}

template <typename Predicate>
bool byte_is(const std::string& text, std::uint32_t index, Predicate predicate) {
    // An index past the end answers false rather than reading out of range.
    return index < text.size() && predicate(text[index]);
}

template <typename Convert>
std::string convert_all(std::string text, Convert convert) {
    std::transform(text.begin(), text.end(), text.begin(), convert);
    return text;
}

template <typename Convert>
std::string convert_one(std::string text, std::uint32_t index, Convert convert) {
    // An index past the end returns the text unchanged.
    if (index < text.size()) {
        text[index] = convert(text[index]);
    }
    return text;
}

}  // namespace

bool is_digit(const std::string& text) { return all_of_nonempty(text, ascii::is_digit); }
bool is_alpha(const std::string& text) { return all_of_nonempty(text, ascii::is_alpha); }
bool is_alnum(const std::string& text) { return all_of_nonempty(text, ascii::is_alnum); }

bool is_digit(const std::string& text, std::uint32_t index) { return byte_is(text, index, ascii::is_digit); }
bool is_alpha(const std::string& text, std::uint32_t index) { return byte_is(text, index, ascii::is_alpha); }
bool is_alnum(const std::string& text, std::uint32_t index) { return byte_is(text, index, ascii::is_alnum); }

std::string to_lower(std::string text) { return convert_all(std::move(text), ascii::to_lower); }
std::string to_upper(std::string text) { return convert_all(std::move(text), ascii::to_upper); }

std::string to_lower(std::string text, std::uint32_t index) {
    return convert_one(std::move(text), index, ascii::to_lower);
}

std::string to_upper(std::string text, std::uint32_t index) {
    return convert_one(std::move(text), index, ascii::to_upper);
}

// Maps one hex digit in either case to its value: 'B' gives 11 and '7' gives 7. Any other byte
// gives -1.
int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace morvex::common
