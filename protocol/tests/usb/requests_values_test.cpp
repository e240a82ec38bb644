// The arithmetic of request arguments: the KZ value's reduction and the firmware version.

#include <gtest/gtest.h>

#include "morvex/protocol/usb/enumeration.hpp"
#include "morvex/protocol/usb/identification.hpp"
#include "morvex/protocol/usb/requests.hpp"

namespace {

using namespace morvex::protocol::usb;

// Each case divides by ten until the value is at most 65535: 400000 needs one step, 1000000 two,
// 65536 one to 6553, and 2147483647 five to reach 21474.
TEST(kz_value, is_divided_by_ten_until_it_fits_16_bits) {
    const std::vector<std::pair<std::int32_t, std::uint16_t>> cases = {
        {400000, 40000}, {1000000, 10000}, {65535, 65535}, {65536, 6553}, {0, 0}, {2147483647, 21474}};
    for (const auto& [value, sent] : cases) {
        EXPECT_EQ(request::reduce_kz_value(value), sent) << value;
    }
}

// The high byte is the major number as is, and each nibble of the low byte is a decimal digit:
// 0x13 gives 13, 0x1099 gives major 16, and 0x01AB gives 10 × 10 + 11 = 111.
TEST(firmware_version, reads_the_low_byte_as_two_decimal_digits) {
    const std::vector<std::tuple<std::uint16_t, int, int>> cases = {
        {0x0213, 2, 13}, {0x0100, 1, 0}, {0x1099, 16, 99}, {0x01AB, 1, 111}};
    for (const auto& [bcd, major, minor] : cases) {
        EXPECT_EQ(firmware_major(bcd), major) << bcd;
        EXPECT_EQ(firmware_minor(bcd), minor) << bcd;
    }
}

// Vendor 0x1781 passes the first check only with product 0x0A98 and the second only with 0x0C9F;
// either product with vendor 0x289B fails both.
TEST(identification, accepts_the_shared_vendor_only_with_the_legacy_product) {
    EXPECT_TRUE(is_halvorn_device(0x1781, 0x0A98));
    EXPECT_FALSE(is_halvorn_device(0x1781, 0x0A99));
    EXPECT_FALSE(is_halvorn_device(0x289B, 0x0A98));
    EXPECT_TRUE(is_foreign_device(0x1781, 0x0C9F));
    EXPECT_FALSE(is_foreign_device(0x1781, 0x0A98));
    EXPECT_FALSE(is_foreign_device(0x289B, 0x0C9F));
}

}  // namespace
