/*
 * Checks the number parsers. The try_ forms report success and write the value only on success,
 * while to_double and to_float return a fallback on failure. A parse succeeds only when the whole
 * text, after leading whitespace, is one number in range. errno must be left as it was unless a
 * range error occurs, and results must not change under a locale whose decimal point is a comma,
 * which comma_locale sets up for one test.
 */
#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "morvex/common/string/strings.hpp"
#include "morvex/testing/temp_directory.hpp"

namespace {

using namespace morvex::common;
using namespace std::string_literals;

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_value = std::numeric_limits<double>::infinity();

// An empty value means the parse must fail.
struct number_case {
    std::string text;
    std::optional<double> value;  // nothing: the parse fails
};

// Read like strtod, with hex and the nan and inf names accepted. Trailing bytes, including
// whitespace and NULs, fail the parse, as do results beyond double range, whether overflowing like
// 1e999 or underflowing like 1e-400.
const number_case double_cases[] = {
    {"1.5", 1.5},
    {" 1.5", 1.5},
    {"\t\n-2.5e3", -2500.0},
    {"+7", 7.0},
    {".5", 0.5},
    {"5.", 5.0},
    {"0x10", 16.0},
    {"0X1p-1", 0.5},
    {"nan", nan_value},
    {"NaN", nan_value},
    {"-Infinity", -inf_value},
    {"inf", inf_value},
    {"1e308", 1e308},
    {"1.5 ", std::nullopt},
    {"", std::nullopt},
    {" ", std::nullopt},
    {"-", std::nullopt},
    {"abc", std::nullopt},
    {"1e999", std::nullopt},
    {"-1e999", std::nullopt},
    {"1e-400", std::nullopt},
    {"1,5", std::nullopt},
    {"1.5x", std::nullopt},
    {"1\0" "2"s, std::nullopt},
    {"1.5\0"s, std::nullopt},
};

// NaN never equals itself, so a NaN expectation is checked with isnan.
void expect_same_number(double actual, double expected) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << actual;
    } else {
        EXPECT_EQ(actual, expected);
    }
}

void expect_parses_as_table() {
    for (const auto& c : double_cases) {
        SCOPED_TRACE("text '" + c.text + "' size " + std::to_string(c.text.size()));
        // Starting at 42 shows that a failed parse leaves out untouched.
        double out = 42.0;
        EXPECT_EQ(try_to_double(c.text, out), c.value.has_value());
        expect_same_number(out, c.value.value_or(42.0));
        // On failure to_double gives back the fallback, 7.0 here.
        expect_same_number(to_double(c.text, 7.0), c.value.value_or(7.0));
    }
}

TEST(strings, parsing_doubles) { expect_parses_as_table(); }

TEST(strings, parsing_floats) {
    const number_case cases[] = {
        {"0.25", 0.25},
        {" -3", -3.0},
        {"0x10", 16.0},
        {"3.4e39", std::nullopt},  // beyond float, though a double could hold it
        {"1e-50", std::nullopt},
        {"1,5", std::nullopt},
        {"2 ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text '" + c.text + "'");
        float out = 42.0f;
        EXPECT_EQ(try_to_float(c.text, out), c.value.has_value());
        // The expected values are exact in float, so comparing after the cast is exact.
        EXPECT_EQ(out, static_cast<float>(c.value.value_or(42.0)));
        EXPECT_EQ(to_float(c.text, 7.0f), static_cast<float>(c.value.value_or(7.0)));
    }
    // NaN is checked separately, as EXPECT_EQ cannot compare it.
    float nan_out = 0.0f;
    EXPECT_TRUE(try_to_float("NAN", nan_out));
    EXPECT_TRUE(std::isnan(nan_out));
}

TEST(strings, parsing_leaves_errno_alone_except_after_a_range_error) {
    struct errno_case {
        std::string text;
        int errno_after;
    };
    const errno_case cases[] = {
        {"1.5", EDOM},
        {"abc", EDOM},
        {"", EDOM},
        {"1.5 ", EDOM},
        {"1e999", ERANGE},
        {"1e-400", ERANGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text '" + c.text + "'");
        double out = 0.0;
        // EDOM serves as a marker: it must survive every parse except an out-of-range one, which
        // leaves ERANGE.
        errno = EDOM;
        try_to_double(c.text, out);
        EXPECT_EQ(errno, c.errno_after);
        errno = EDOM;
        to_double(c.text, 0.0);
        EXPECT_EQ(errno, c.errno_after);
    }
    // Cleared so the marker does not reach later tests.
    errno = 0;
}

// A locale whose decimal point is ",", made with localedef when the host has none installed.
class comma_locale {
public:
    // Installed names are tried first; try_use keeps the first that loads and uses a comma.
    comma_locale() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "fr_FR"}) {
            if (try_use(name)) {
                return;
            }
        }
        // Otherwise a locale is built in a temporary directory held by generated_, so its files
        // stay for as long as the locale may be in use.
        generated_ = std::make_unique<morvex::testing::temp_directory>();
        const auto target = generated_->path() / "de_DE.UTF-8";
        const std::string command = "localedef -i de_DE -f UTF-8 '" + target.string() + "' >/dev/null 2>&1";
        // Only a failure to start the shell returns here; a failed localedef shows when try_use
        // fails below.
        if (std::system(command.c_str()) == -1) {
            return;
        }
        // LOCPATH points setlocale at the built locale; it is unset again if that locale cannot be
        // used.
        setenv("LOCPATH", generated_->path().c_str(), 1);
        if (!try_use("de_DE.UTF-8")) {
            unsetenv("LOCPATH");
        }
    }
    // Restores the C locale and LOCPATH before generated_ is destroyed, so later tests parse with
    // a point.
    ~comma_locale() {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
    }
    comma_locale(const comma_locale&) = delete;
    comma_locale& operator=(const comma_locale&) = delete;

    bool active() const { return active_; }

private:
    bool try_use(const char* name) {
        // A locale that loads but keeps "." as its decimal point does not count; on any failure
        // the C locale is set again.
        active_ = std::setlocale(LC_ALL, name) != nullptr && std::string(localeconv()->decimal_point) == ",";
        if (!active_) {
            std::setlocale(LC_ALL, "C");
        }
        return active_;
    }

    bool active_ = false;
    std::unique_ptr<morvex::testing::temp_directory> generated_;
};

TEST(strings, parsing_takes_the_point_under_a_comma_locale) {
    comma_locale locale;
    if (!locale.active()) {
        GTEST_SKIP() << "no locale with \",\" as decimal point can be used on this host";
    }
    // The C library itself now reads "1,5" as a number: the helpers must not.
    ASSERT_EQ(std::strtod("1,5", nullptr), 1.5);
    // The whole table must give the same results, so "1,5" still fails and "1.5" still parses.
    expect_parses_as_table();
    // Case conversion and class tests must also stay unchanged under this locale.
    EXPECT_EQ(to_lower("ABC"), "abc");
    EXPECT_TRUE(is_alpha("abc"));
}

}  // namespace
