#pragma once

// Row types of the product definition tables. The tables are constant data; the code that turns
// them into documents lives in definition_document.cpp.

#include <span>

namespace morvex::gateway::vault::definitions {

// One channel entry: its key (also its label), description, kind of quantity, unit symbol
// (UTF-8), and whether the service computes it from other channels.
struct channel_row {
    const char* key;
    const char* description;
    const char* type;
    const char* unit;
    bool is_virtual;
};

// One product name of a family. twin names the product whose catalogue number this one carries;
// nullptr when the product has a number of its own.
struct member_row {
    const char* name;
    const char* twin;
};

// A family: one channel set that every member carries unchanged.
struct family_row {
    const char* family;
    std::span<const channel_row> channels;
    std::span<const member_row> members;
};

}  // namespace morvex::gateway::vault::definitions
