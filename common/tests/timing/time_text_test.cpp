/*
 * Checks the time_text formatters against fixed instants under chosen POSIX TZ settings. The UTC
 * text and the epoch milliseconds must ignore the zone, while the local texts must follow it.
 * make_utc_time_point must read a calendar time as UTC and carry out-of-range fields over. A
 * time_zone object sets TZ and calls tzset for one scope, so each case runs under its own zone and
 * the previous zone is restored afterwards.
 */
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "morvex/common/timing/time_text.hpp"

namespace {

namespace common = morvex::common;
using namespace std::chrono_literals;

// Sets TZ for the life of the object and restores the previous zone.
class time_zone {
public:
    explicit time_zone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            // The value is copied because the pointer from getenv may not stay valid after setenv
            // changes TZ.
            previous_ = old;
            had_previous_ = true;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~time_zone() {
        if (had_previous_) {
            ::setenv("TZ", previous_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::string previous_;
    bool had_previous_ = false;
};

common::time_point epoch_plus(std::chrono::nanoseconds offset) {
    // duration_cast truncates toward zero, so any part of the offset below the time point's unit
    // is dropped, not rounded.
    return common::time_point(std::chrono::duration_cast<common::time_point::duration>(offset));
}

TEST(time_text, utc_text_truncates_milliseconds) {
    struct utc_case {
        std::chrono::nanoseconds since_epoch;
        const char* utc;
        const char* epoch_ms;
    };
    // Both outputs truncate: 999999 ns is under a millisecond, so it prints as .000 and as 0.
    const std::vector<utc_case> cases{
        {1500ms, "1970-01-01T00:00:01.500Z", "1500"},
        {5ms, "1970-01-01T00:00:00.005Z", "5"},
        {999999ns, "1970-01-01T00:00:00.000Z", "0"},
        {std::chrono::seconds(1714979289) + 45999999ns, "2024-05-06T07:08:09.045Z", "1714979289045"},
    };
    // In POSIX TZ syntax XYZ-9 is nine hours east of UTC, which would shift any text that wrongly
    // used local time.
    const time_zone zone("XYZ-9");  // the UTC text ignores the local zone
    for (const auto& c : cases) {
        EXPECT_EQ(common::to_utc_iso8601(epoch_plus(c.since_epoch)), c.utc);
        EXPECT_EQ(common::to_epoch_ms_string(epoch_plus(c.since_epoch)), c.epoch_ms);
    }
}

TEST(time_text, local_text_follows_the_time_zone) {
    struct zone_case {
        const char* zone;
        const char* iso;
        const char* datetime;
    };
    const std::vector<zone_case> cases{
        {"UTC0", "2024-05-06T07:08:09", "Mon May  6 07:08:09 2024"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2024-05-06T09:08:09", "Mon May  6 09:08:09 2024"},
        {"EST5EDT,M3.2.0,M11.1.0", "2024-05-06T03:08:09", "Mon May  6 03:08:09 2024"},
        {"IST-5:30", "2024-05-06T12:38:09", "Mon May  6 12:38:09 2024"},
        {"HST10", "2024-05-05T21:08:09", "Sun May  5 21:08:09 2024"},
    };
    // The instant is 07:08:09.045999 UTC, and every millisecond text must show .045, so the
    // formatters truncate. In May, CET-1CEST is in summer time at UTC+2 and EST5EDT at UTC-4,
    // while HST10 at UTC-10 moves the date back a day.
    const auto point = common::make_utc_time_point(2024, 5, 6, 7, 8, 9) + 45ms + 999us;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        const time_zone zone(c.zone);
        const std::string iso = c.iso;
        const std::string date = iso.substr(0, 10);
        const std::string time = iso.substr(11);
        EXPECT_EQ(common::to_local_iso8601(point), iso);
        EXPECT_EQ(common::to_local_iso8601_ms(point), iso + ".045");
        EXPECT_EQ(common::to_local_time(point), time);
        EXPECT_EQ(common::to_local_time_ms(point), time + ".045");
        EXPECT_EQ(common::to_local_datetime(point), c.datetime);
        EXPECT_EQ(common::to_local_date_and_time(point), std::make_pair(date, time));
        EXPECT_EQ(common::to_local_date_and_time_ms(point), std::make_pair(date, time + ".045"));
        EXPECT_EQ(common::to_utc_iso8601(point), "2024-05-06T07:08:09.045Z");
    }
}

TEST(time_text, calendar_time_read_as_utc) {
    EXPECT_EQ(common::make_utc_time_point(1970, 1, 1, 0, 0, 0).time_since_epoch().count(), 0);
    EXPECT_EQ(common::make_utc_time_point(2000, 1, 1, 0, 0, 0), common::time_point(std::chrono::seconds(946684800)));
    EXPECT_EQ(common::make_utc_time_point(2021, 13, 1, 0, 0, 0), common::make_utc_time_point(2022, 1, 1, 0, 0, 0));
    // Out-of-range fields carry over. Month 13 of 2021 becomes January 2022. 30 February 2024, a
    // leap year, becomes 1 March, and hour 24 then adds a day to give 2 March.
    EXPECT_EQ(common::make_utc_time_point(2024, 2, 30, 24, 0, 0), common::make_utc_time_point(2024, 3, 2, 0, 0, 0));
}

}  // namespace
