/*
 * Formats time points as local or UTC text, with or without milliseconds, and builds a time point
 * from UTC calendar fields. Every formatter splits the point into whole seconds and a millisecond
 * part. It then turns the seconds into calendar fields with the reentrant localtime_r or gmtime_r
 * and lets fmt print them.
 */
#include "morvex/common/timing/time_text.hpp"

#include <array>
#include <ctime>

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace morvex::common {
namespace {

// The C locale's names, so the text never depends on the host's locale.
constexpr std::array<const char*, 7> weekday_names{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> month_names{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct split_time {
    std::time_t seconds;
    int milliseconds;  // 0 to 999
};

split_time split(time_point point) {
    // Both steps floor, so before the epoch the milliseconds stay in 0 to 999: -1500 ms splits
    // into -2 s and 500 ms.
    const auto total = std::chrono::floor<std::chrono::milliseconds>(point.time_since_epoch());
    const auto seconds = std::chrono::floor<std::chrono::seconds>(total);
    return {static_cast<std::time_t>(seconds.count()), static_cast<int>((total - seconds).count())};
}

std::tm local(time_point point) {
    const auto seconds = split(point).seconds;
    std::tm calendar{};
    ::localtime_r(&seconds, &calendar);
    return calendar;
}

std::tm utc(time_point point) {
    const auto seconds = split(point).seconds;
    std::tm calendar{};
    ::gmtime_r(&seconds, &calendar);
    return calendar;
}

}  // namespace

std::string to_local_iso8601(time_point point) { return fmt::format("{:%Y-%m-%dT%H:%M:%S}", local(point)); }

std::string to_local_iso8601_ms(time_point point) {
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03}", local(point), split(point).milliseconds);
}

std::string to_local_time(time_point point) { return fmt::format("{:%H:%M:%S}", local(point)); }

std::string to_local_time_ms(time_point point) {
    return fmt::format("{:%H:%M:%S}.{:03}", local(point), split(point).milliseconds);
}

// Builds ctime-style text: weekday, month, day right-aligned to width 2, time and full year, using
// the fixed English names.
std::string to_local_datetime(time_point point) {
    const auto calendar = local(point);
    return fmt::format("{} {} {:>2} {:%H:%M:%S} {}", weekday_names.at(static_cast<std::size_t>(calendar.tm_wday)),
                       month_names.at(static_cast<std::size_t>(calendar.tm_mon)), calendar.tm_mday, calendar,
                       calendar.tm_year + 1900);
}

std::string to_utc_iso8601(time_point point) {
    // The text is always UTC, with a Z suffix and three millisecond digits.
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03d}Z", utc(point), split(point).milliseconds);
}

std::string to_epoch_ms_string(time_point point) {
    // duration_cast truncates toward zero while split floors, so before the epoch this can differ
    // by one millisecond from the other formatters.
    return fmt::format("{}", std::chrono::duration_cast<std::chrono::milliseconds>(point.time_since_epoch()).count());
}

std::pair<std::string, std::string> to_local_date_and_time(time_point point) {
    const auto calendar = local(point);
    return {fmt::format("{:%Y-%m-%d}", calendar), fmt::format("{:%H:%M:%S}", calendar)};
}

std::pair<std::string, std::string> to_local_date_and_time_ms(time_point point) {
    const auto calendar = local(point);
    return {fmt::format("{:%Y-%m-%d}", calendar), fmt::format("{:%H:%M:%S}.{:03}", calendar, split(point).milliseconds)};
}

// timegm normalizes out-of-range fields, so month 13 becomes January of the next year. The fields
// are read as UTC whatever the host's time zone.
time_point make_utc_time_point(int year, int month, int day, int hour, int minute, int second) {
    std::tm calendar{};
    calendar.tm_year = year - 1900;
    calendar.tm_mon = month - 1;
    calendar.tm_mday = day;
    calendar.tm_hour = hour;
    calendar.tm_min = minute;
    calendar.tm_sec = second;
    return time_point(std::chrono::seconds(::timegm(&calendar)));
}

}  // namespace morvex::common
