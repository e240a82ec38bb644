/*
 * Maps an integer separator kind to the text placed between fields, with any kind other than 1 or
 * 2 reading as a comma, and reports when a comma field separator would clash with the decimal
 * separator.
 */
#include "morvex/protocol/definitions/separators.hpp"

namespace morvex::protocol {

namespace {
constexpr int comma = 0;
constexpr int semicolon = 1;
constexpr int tab = 2;
constexpr int comma_decimal = 1;
}  // namespace

std::string get_separator(int separator_kind) {
    switch (separator_kind) {
    case semicolon:
        return ";";
    case tab:
        return "\t";
    default:
        return ",";
    }
}

// Uses the same kinds and fallback as get_separator, but comma and semicolon carry a trailing
// space while tab stays bare.
std::string get_spaced_separator(int separator_kind) {
    switch (separator_kind) {
    case semicolon:
        return "; ";
    case tab:
        return "\t";
    default:
        return ", ";
    }
}

bool is_tab_separator(int separator_kind) { return separator_kind == tab; }

// True only for field kind 0 together with decimal code 1.
bool separators_conflict(int separator_kind, int decimal_separator) {
    return separator_kind == comma && decimal_separator == comma_decimal;
}

}  // namespace morvex::protocol
