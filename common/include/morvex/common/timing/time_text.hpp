#pragma once

// A point in time as text, in the host's local time zone or in UTC; milliseconds are
// truncated, never rounded.

#include <chrono>
#include <string>
#include <utility>

namespace morvex::common {

using time_point = std::chrono::system_clock::time_point;

std::string to_local_iso8601(time_point point);     // 2024-05-06T07:08:09
std::string to_local_iso8601_ms(time_point point);  // 2024-05-06T07:08:09.045
std::string to_local_time(time_point point);        // 07:08:09
std::string to_local_time_ms(time_point point);     // 07:08:09.045
std::string to_local_datetime(time_point point);    // Mon May  6 07:08:09 2024 (C locale)
std::string to_utc_iso8601(time_point point);       // 2024-05-06T07:08:09.045Z
std::string to_epoch_ms_string(time_point point);   // whole milliseconds since 1970-01-01 UTC
std::pair<std::string, std::string> to_local_date_and_time(time_point point);     // date, time
std::pair<std::string, std::string> to_local_date_and_time_ms(time_point point);  // date, time.ms

// The calendar time read as UTC; fields out of range carry into the next larger ones.
time_point make_utc_time_point(int year, int month, int day, int hour, int minute, int second);

}  // namespace morvex::common
