#pragma once

// The thermocouple products: the HAX110 and HAX260 lines in their thermocouple types, and
// "HAX-260K". Names follow a pattern (prefix, model code, type letter, suffix); the channel set
// of a product is the one of its type letter.

#include <span>
#include <string>
#include <vector>

namespace morvex::gateway::vault::definitions {

// One thermocouple type: its letter as the product names write it after the model code, and
// its channel's key and description.
struct thermocouple_type {
    char letter;
    const char* key;
    const char* description;
};

// One thermocouple product, expanded from its line.
struct thermocouple_member {
    std::string name;
    const thermocouple_type* type;
    std::string twin;  // the product whose catalogue number this one carries; empty: its own
};

// The eight types, k j n e t b s r.
std::span<const thermocouple_type> thermocouple_types();

// Every thermocouple product in matching order, expanded once from the line patterns.
const std::vector<thermocouple_member>& thermocouple_members();

}  // namespace morvex::gateway::vault::definitions
