#pragma once

#include <locale>

namespace morvex::protocol {

// The classic locale with `decimal_point` as decimal point and no digit grouping; one
// instance per separator, built on first use and kept for the life of the process.
const std::locale& number_locale(char decimal_point);

}  // namespace morvex::protocol
