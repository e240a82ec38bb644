/*
 * Checks the serial-number rules and what they log. Each table row names the one kind a serial
 * should have, and the parameterized test asserts three things: exactly that single predicate is
 * true, is_known_serial accepts every kind but unrecognised, and is_known_serial alone writes the
 * expected lines. Two further tests pin the single rules' own log lines, including the cutting and
 * escaping of long serials.
 */
#include "morvex/protocol/utils/serial_rules.hpp"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morvex/testing/log_capture.hpp"

namespace {

using namespace morvex::protocol;

// The kinds are exclusive per row. Placeholder means is_invalid_serial holds, and unrecognised
// means no predicate holds.
enum class kind { placeholder, development, production, simulated, unrecognised };

struct serial_case {
    std::string serial;
    kind expected;
    // Information lines that the whole classification writes.
    std::vector<std::string> known_logs;
};

// Names each parameterized run by its serial.
void PrintTo(const serial_case& c, std::ostream* os) { *os << '"' << c.serial << '"'; }


// Reduces each captured line to its first word, the level tag, plus the text after "[MSG] ". A
// line without that marker keeps the tag followed by the whole line, so it cannot match an
// expected entry.
std::vector<std::string> messages(const morvex::testing::log_capture& capture) {
    std::vector<std::string> result;
    for (const auto& line : capture.lines()) {
        const auto at = line.find("[MSG] ");
        result.push_back(line.substr(0, line.find(' ')) + " " + (at == std::string::npos ? line : line.substr(at + 6)));
    }
    return result;
}

class serial_kind : public ::testing::TestWithParam<serial_case> {};

TEST_P(serial_kind, is_told_apart_by_every_rule) {
    const auto& c = GetParam();
    morvex::testing::log_capture capture;
    // The rows show the rules. Placeholders are exactly 000001, UNDEF and REDEF, and development
    // is one to seven digits. Production is one ASCII letter of either case followed by one to six
    // digits. Simulated is SIM plus exactly four digits, and nothing over seven characters passes.
    EXPECT_EQ(is_invalid_serial(c.serial), c.expected == kind::placeholder);
    EXPECT_EQ(is_dev_serial(c.serial), c.expected == kind::development);
    EXPECT_EQ(is_prod_serial(c.serial), c.expected == kind::production);
    EXPECT_EQ(is_sim_serial(c.serial), c.expected == kind::simulated);
    // Drops what the four single predicates logged, so known_logs is compared only with the lines
    // written by is_known_serial.
    capture.clear();
    EXPECT_EQ(is_known_serial(c.serial), c.expected != kind::unrecognised);
    EXPECT_EQ(messages(capture), c.known_logs);
}

// is_known_serial reports an empty or over-seven-character serial twice, while a single rule
// reports it once, as the later test shows.
const std::vector<std::string> empty_twice = {"[info] serial is empty", "[info] serial is empty"};
std::vector<std::string> too_long_twice(const std::string& serial) {
    const auto line = "[info] serial(" + serial + ") is too long. Maximum size is (7)";
    return {line, line};
}

INSTANTIATE_TEST_SUITE_P(
    table, serial_kind,
    ::testing::Values(
        serial_case{"000001", kind::placeholder, {}}, serial_case{"UNDEF", kind::placeholder, {}},
        serial_case{"REDEF", kind::placeholder, {}}, serial_case{"undef", kind::unrecognised, {}},
        serial_case{"UNDEF ", kind::unrecognised, {}}, serial_case{"0", kind::development, {}},
        serial_case{"00001", kind::development, {}}, serial_case{"0000001", kind::development, {}},
        serial_case{"1234567", kind::development, {}},
        serial_case{"12345678", kind::unrecognised, too_long_twice("12345678")},
        serial_case{"12 345", kind::unrecognised, {}}, serial_case{"A123456", kind::production, {}},
        serial_case{"a1", kind::production, {}}, serial_case{"z9", kind::production, {}},
        serial_case{"A", kind::unrecognised, {}}, serial_case{"AB12345", kind::unrecognised, {}},
        serial_case{"A12345B", kind::unrecognised, {}},
        serial_case{"A1234567", kind::unrecognised, too_long_twice("A1234567")},
        serial_case{"\xC3\x84" "12", kind::unrecognised, {}}, serial_case{"1-2", kind::unrecognised, {}},
        serial_case{"SIM0001", kind::simulated, {}}, serial_case{"SIM9999", kind::simulated, {}},
        serial_case{"SIM001", kind::unrecognised, {}},
        serial_case{"SIM00001", kind::unrecognised, too_long_twice("SIM00001")},
        serial_case{"sim0001", kind::unrecognised, {}}, serial_case{"SIMA001", kind::unrecognised, {}},
        serial_case{"SIM 001", kind::unrecognised, {}}, serial_case{"", kind::unrecognised, empty_twice}));

// Here only is_dev_serial logs the empty serial and only is_prod_serial logs the long one.
// is_sim_serial on an empty serial and is_dev_serial on a placeholder write nothing.
TEST(serial_rules, single_rules_log_their_own_refusals_once) {
    morvex::testing::log_capture capture;
    EXPECT_FALSE(is_dev_serial(""));
    EXPECT_FALSE(is_prod_serial("ABCDEFGH"));
    EXPECT_FALSE(is_sim_serial(""));
    EXPECT_FALSE(is_dev_serial("UNDEF"));
    const std::vector<std::string> expected = {"[info] serial is empty",
                                               "[info] serial(ABCDEFGH) is too long. Maximum size is (7)"};
    EXPECT_EQ(messages(capture), expected);
}

// A 1000-digit serial is logged as its first 64 characters followed by "...". The embedded newline
// becomes \x0A, so the text after it stays inside the same info line instead of starting a new
// one.
TEST(serial_rules, an_outside_serial_is_logged_cut_and_escaped) {
    morvex::testing::log_capture capture;
    EXPECT_FALSE(is_dev_serial(std::string(1000, '1')));
    EXPECT_FALSE(is_prod_serial("A123456\n[error] forged"));
    const std::vector<std::string> expected = {
        "[info] serial(" + std::string(64, '1') + "...) is too long. Maximum size is (7)",
        "[info] serial(A123456\\x0A[error] forged) is too long. Maximum size is (7)"};
    EXPECT_EQ(messages(capture), expected);
}

}  // namespace
