/*
 * Validates serial strings and repairs device-supplied text into well-formed UTF-8. repair_utf8
 * walks the text and copies each well-formed UTF-8 sequence as it is. A byte that starts no valid
 * sequence is replaced by a three-byte replacement character, and the scan moves on by one byte.
 * is_acceptable_serial accepts only non-empty printable ASCII that contains no '/', '+' or '#'.
 */
#include "morvex/veskonet/utils/device_text.hpp"

#include <cstdint>

namespace morvex::veskonet::utils {

namespace {

constexpr const char* replacement_character = "\xEF\xBF\xBD";

bool is_printable_ascii(unsigned char byte) { return byte >= 0x20 && byte <= 0x7E; }

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence that starts at index, or 0 when none starts there.
std::size_t valid_sequence_length(const std::string& text, std::size_t index) {
    const auto lead = static_cast<unsigned char>(text[index]);
    std::size_t length = 0;
    std::uint32_t min_code = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        // The min_code values reject overlong forms. For example, C0 80 decodes to 0, which is
        // below 0x80, so it counts as invalid.
        length = 2, min_code = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, min_code = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, min_code = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence that would run past the end of the text is invalid, and only its lead byte gets
    // replaced.
    if (index + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[index + i]);
        if (!is_continuation(byte)) {
            return 0;
        }
        code = (code << 6) | (byte & 0x3F);
    }
    // Surrogate code points and values above U+10FFFF are not Unicode scalar values, so they are
    // rejected even when well-formed bit-wise.
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return (code < min_code || code > 0x10FFFF || surrogate) ? 0 : length;
}

}  // namespace

bool is_acceptable_serial(const std::string& serial) {
    if (serial.empty()) {
        return false;
    }
    for (const char c : serial) {
        const auto byte = static_cast<unsigned char>(c);
        // Any byte outside 0x20..0x7E fails, so control characters, spaces-free checks aside, and
        // all non-ASCII bytes make a serial unusable.
        if (!is_printable_ascii(byte) || c == '/' || c == '+' || c == '#') {
            return false;
        }
    }
    return true;
}

std::string repair_utf8(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = valid_sequence_length(text, i);
        if (length == 0) {
            // Worked example: for bytes 48 C3, the 0x48 is kept. C3 announces two bytes but none
            // follow, so it becomes one replacement character.
            result += replacement_character;
            ++i;
        } else {
            result.append(text, i, length);
            i += length;
        }
    }
    return result;
}

}  // namespace morvex::veskonet::utils
