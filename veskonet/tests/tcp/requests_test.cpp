/*
 * Checks the exact bytes of every request frame as hex strings. It also checks that subscribe and
 * unsubscribe refuse serials longer than seven characters, while an empty serial is framed as
 * seven zero bytes and logged as an error.
 */
#include <gtest/gtest.h>

#include "morvex/testing/log_capture.hpp"
#include "morvex/veskonet/tcp/requests.hpp"
#include "test_support.hpp"

namespace morvex::veskonet::requests {
namespace {

using veskonet::testing::logged;
using veskonet::testing::to_hex;

// Only the first f.size bytes of the frame buffer take part in the comparison.
std::string hex(const frame& f) { return to_hex(f.bytes.data(), f.size); }

TEST(request_bytes, worked_sequences) {
    using namespace std::chrono_literals;
    struct row {
        const char* call;
        frame bytes;
        std::string expected;
    };
    // Worked values: 1 s is 1,000,000 µs, which is 0x000f4240. Of 2^32 µs only the low 32 bits,
    // all zero, remain. -1 µs and the align values appear in two's complement, and 258 is 0x0102
    // in eight bytes. Short serials are padded with zero bytes.
    const row rows[] = {
        {"hello 1 1", hello_frame(1, 1), "00289b0101"},
        {"hello 7 9", hello_frame(7, 9), "00289b0709"},
        {"list", list_frame(), "01"},
        {"data", data_frame(), "04"},
        {"ping", ping_frame(), "07"},
        {"poll 1 s", poll_frame(1s), "05000f4240"},
        {"poll 2^32 us", poll_frame(std::chrono::microseconds(1LL << 32)), "0500000000"},
        {"poll -1 us", poll_frame(-1us), "05ffffffff"},
        {"align -1", align_frame(-1), "06ffffffffffffffff"},
        {"align -2^40", align_frame(-(1LL << 40)), "06ffffff0000000000"},
        {"align 258", align_frame(258), "060000000000000102"},
        {"subscribe 7 chars", *subscribe_frame("AB12345"), "02" + to_hex((const std::uint8_t*)"AB12345", 7)},
        {"subscribe short", *subscribe_frame("AB"), "0241420000000000"},
        {"unsubscribe short", *unsubscribe_frame("AB"), "0341420000000000"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(hex(r.bytes), r.expected) << r.call;
    }
}

TEST(request_bytes, serials_that_do_not_fit_are_refused_and_empty_ones_logged) {
    morvex::testing::log_capture log;
    // Eight characters is already one too many; a refused serial yields an empty optional rather
    // than a truncated frame.
    EXPECT_FALSE(subscribe_frame("ABCDEFGH").has_value());
    EXPECT_FALSE(unsubscribe_frame("ABCDEFGHIJ").has_value());
    EXPECT_EQ(hex(*subscribe_frame("")), "0200000000000000");
    EXPECT_TRUE(logged(log, "error", "serial is empty: consider initializing it..."));
}

}  // namespace
}  // namespace morvex::veskonet::requests
