#pragma once

// Field separators of exported tables: kind 0 the comma, 1 the semicolon, 2 the tab.

#include <string>

namespace morvex::protocol {

std::string get_separator(int separator_kind);
std::string get_spaced_separator(int separator_kind);
bool is_tab_separator(int separator_kind);
// A comma separator clashes with a comma decimal separator (1).
bool separators_conflict(int separator_kind, int decimal_separator);

}  // namespace morvex::protocol
