#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/config.hpp"

namespace morvex::server::device {

// The message of the first setting that the service cannot run with, in the checks' order; none
// when every check passes. Logs nothing itself, except what a component's own check logs
// (the simulator's logs its reason before its message).
std::optional<std::string> first_invalid_setting(const config& record);

// The messages of settings the service runs with but that work against each other; logs nothing.
std::vector<std::string> doubtful_settings(const config& record);

// Runs the checks; logs the first failure's message at warning and returns false. A record that
// passes has each of its doubtful settings logged at warning.
bool validate(const config& record);

}  // namespace morvex::server::device
