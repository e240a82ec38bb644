/*
 * Draws 200 identifiers from random_uuid and checks that each has the 36-character lowercase
 * 8-4-4-4-12 layout with hyphens at 8, 13, 18 and 23. It also checks the version digit 4 at index
 * 14, a variant digit of 8, 9, a or b at index 19, and that no two identifiers repeat.
 */
#include <set>

#include <gtest/gtest.h>

#include "morvex/common/string/strings.hpp"

namespace {

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

TEST(strings, random_uuids_are_version_4_text) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string uuid = morvex::common::random_uuid();
        SCOPED_TRACE(uuid);
        ASSERT_EQ(uuid.size(), 36u);
        for (std::size_t k = 0; k < uuid.size(); ++k) {
            if (k == 8 || k == 13 || k == 18 || k == 23) {
                EXPECT_EQ(uuid[k], '-');
            } else {
                EXPECT_TRUE(is_lower_hex(uuid[k])) << "position " << k;
            }
        }
        EXPECT_EQ(uuid[14], '4');
        EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos);
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
