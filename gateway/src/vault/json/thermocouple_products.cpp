#include "vault/json/thermocouple_products.hpp"

#include <cctype>
#include <string_view>

// Thermocouple types and the name patterns of the thermocouple product lines.

namespace morvex::gateway::vault::definitions {
namespace {

constexpr thermocouple_type types[] = {
    {'k', "type_k_thermocouple", "Type-K thermocouple"},
    {'j', "type_j_thermocouple", "Type-J thermocouple"},
    {'n', "type_n_thermocouple", "Type-N thermocouple"},
    {'e', "type_e_thermocouple", "Type-E thermocouple"},
    {'t', "type_t_thermocouple", "Type-T thermocouple"},
    {'b', "type_b_thermocouple", "Type-B thermocouple"},
    {'s', "type_s_thermocouple", "Type-S thermocouple"},
    {'r', "type_r_thermocouple", "Type-R thermocouple"},
};

// A line of names: prefix + model + letter + suffix for each letter, in order. A name without
// a prefix carries the number of twin_prefix + twin_model + letter (in lower case) + suffix.
struct thermocouple_line {
    const char* prefix;
    const char* model;
    std::string_view letters;
    const char* suffix;
    const char* twin_prefix;  // nullptr: every name of the line has a number of its own
    const char* twin_model;
};

constexpr std::string_view hax110_letters = "kjnetbsr";
constexpr std::string_view hax260_letters = "kjnet";

constexpr thermocouple_line lines[] = {
    {"", "HAX110", hax110_letters, "", "USB-", "HAX110"},
    {"USB-", "HAX110", hax110_letters, "", nullptr, nullptr},
    {"VCP-", "HAX110", hax110_letters, "", nullptr, nullptr},
    {"USB-", "HAX110", hax110_letters, "-CAL", nullptr, nullptr},
    {"VCP-", "HAX110", hax110_letters, "-CAL", nullptr, nullptr},
    // The one name that writes its type letter in upper case.
    {"", "HAX-260", "K", "", "USB-", "HAX260"},
    {"USB-", "HAX260", hax260_letters, "", nullptr, nullptr},
    {"VCP-", "HAX260", hax260_letters, "", nullptr, nullptr},
    {"USB-", "HAX260", hax260_letters, "-CAL", nullptr, nullptr},
    {"VCP-", "HAX260", hax260_letters, "-CAL", nullptr, nullptr},
};

const thermocouple_type* type_of(char letter) {
    const auto lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    for (const auto& type : types) {
        if (type.letter == lower) {
            return &type;
        }
    }
    return nullptr;
}

std::vector<thermocouple_member> expand_lines() {
    std::vector<thermocouple_member> members;
    for (const auto& line : lines) {
        for (const char letter : line.letters) {
            const auto* type = type_of(letter);
            const std::string suffix = line.suffix;
            std::string twin;
            if (line.twin_prefix != nullptr) {
                twin = std::string(line.twin_prefix) + line.twin_model + type->letter + suffix;
            }
            members.push_back({std::string(line.prefix) + line.model + letter + suffix, type, std::move(twin)});
        }
    }
    return members;
}

}  // namespace

std::span<const thermocouple_type> thermocouple_types() { return types; }

const std::vector<thermocouple_member>& thermocouple_members() {
    static const std::vector<thermocouple_member> members = expand_lines();
    return members;
}

}  // namespace morvex::gateway::vault::definitions
