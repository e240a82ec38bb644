/*
 * Validates the "/mqtt/clients" section of a configuration, which is either an array of client
 * names or an object mapping names to entries. A name must be non-empty, at most
 * max_client_name_bytes long and well-formed UTF-8, with no '/', '+', '#' or control characters.
 * An entry must have fields of the right types and break none of the range rules in entry_rules.
 * The first problem found is logged and ends the check.
 */
#include "morvex/gateway/mqtt/checks.hpp"

#include <nlohmann/json.hpp>

#include "morvex/common/json/checks.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/common/log/loggable_text.hpp"
#include "mqtt/entry_fields.hpp"
#include "mqtt/entry_rules.hpp"

namespace morvex::gateway::mqtt::utils {
namespace {

using nlohmann::json;

constexpr const char* clients_pointer = "/mqtt/clients";

// The length of the UTF-8 sequence that starts at text[i] and its code point; 0 when the bytes
// there are no well-formed sequence (overlong forms and surrogates included).
std::size_t decode_utf8(const std::string& text, std::size_t i, char32_t& code_point) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    // The caller keeps i below text.size().
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    }
    // Lead bytes 110xxxxx, 1110xxxx and 11110xxx start two, three and four-byte sequences. A stray
    // continuation byte or any byte of 0xF8 and above gives 0.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, code_point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, code_point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, code_point = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9.
        code_point = (code_point << 6) | (byte(i + k) & 0x3F);
    }
    const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
    // minimum refuses overlong forms: 0xC0 0xAF decodes to 0x2F, below 0x80, so it is rejected
    // rather than read as '/'.
    if (code_point < minimum || code_point > 0x10FFFF || surrogate) {
        return 0;
    }
    return length;
}

bool is_control(char32_t code_point) {
    // C0 controls, DEL and C1 controls.
    return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
}

bool name_passes(const std::string& name) {
    std::string reason;
    if (is_client_name_valid(name, reason)) {
        return true;
    }
    MORVEX_LOG(warning, "mqtt client name({}) is invalid: {}", common::loggable_text(name), reason);
    return false;
}

// The first rule of the table that the entry breaks, logged; true when none is.
bool rules_pass(const std::string& name, const entry_numbers& numbers, bool with_defaults) {
    for (const auto& rule : entry_rules) {
        if (rule.breaks(numbers)) {
            // The rule's message has a placeholder for the name; the wording depends on whether
            // defaults applied.
            const char* text = with_defaults ? rule.with_defaults_text : rule.strict_text;
            MORVEX_LOG(warning, "{}", fmt::format(fmt::runtime(text), common::loggable_text(name)));
            return false;
        }
    }
    return true;
}

}  // namespace

bool is_client_name_valid(const std::string& name, std::string& reason) {
    if (name.empty()) {
        reason = "it is empty";
        return false;
    }
    // The limit counts bytes, not characters: a name of 2-byte characters can hold 32 of them.
    if (name.size() > max_client_name_bytes) {
        reason = "it is longer than 64 bytes";
        return false;
    }
    for (std::size_t i = 0; i < name.size();) {
        char32_t code_point = 0;
        const auto length = decode_utf8(name, i, code_point);
        if (length == 0) {
            reason = "it is not valid UTF-8";
            return false;
        }
        if (code_point == '/' || code_point == '+' || code_point == '#') {
            // The three refused characters are ASCII, so one char names the offender.
            reason = std::string("it holds '") + static_cast<char>(code_point) + "'";
            return false;
        }
        if (is_control(code_point)) {
            reason = "it holds a control character";
            return false;
        }
        i += length;
    }
    return true;
}

bool is_client_names_valid(const json& document) {
    if (!common::json::is_array_of_strings(document, {clients_pointer})) {
        MORVEX_LOG(warning, "/mqtt/clients must be an array of strings");
        return false;
    }
    const auto names = common::json::get_strings(document, clients_pointer, {});
    if (names.empty()) {
        MORVEX_LOG(warning, "/mqtt/clients must not be empty");
        return false;
    }
    for (const auto& name : names) {
        if (!name_passes(name)) {
            return false;
        }
    }
    return true;
}

namespace {

// Every entry of "/mqtt/clients" against the names check, the field types and the range rules.
// With defaults, an entry may leave fields out and takes theirs for the rules.
bool entries_pass(const json& document, const client_defaults* defaults) {
    if (!common::json::is_object(document, {clients_pointer}, false)) {
        MORVEX_LOG(warning, "/mqtt/clients must be an object");
        return false;
    }
    // With defaults, entries are partial: entry_fields_match accepts missing fields, and
    // read_entry_numbers fills them from defaults.
    const bool partial = defaults != nullptr;
    for (const auto& [name, entry] : document.at("/mqtt/clients"_json_pointer).items()) {
        if (!name_passes(name)) {
            return false;
        }
        if (!entry.is_object() || !entry_fields_match(entry, partial)) {
            if (partial) {
                MORVEX_LOG(warning, "mqtt client '{}' has fields with incorrect types", common::loggable_text(name));
            } else {
                MORVEX_LOG(warning, "mqtt client '{}' missing required fields or has incorrect field types",
                           common::loggable_text(name));
            }
            return false;
        }
        if (!rules_pass(name, read_entry_numbers(entry, defaults), partial)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool is_client_config_valid(const json& document) { return entries_pass(document, nullptr); }

bool is_client_config_valid_with_defaults(const json& document, const client_defaults& defaults) {
    return entries_pass(document, &defaults);
}

}  // namespace morvex::gateway::mqtt::utils
