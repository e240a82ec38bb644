/*
 * Table-driven checks of the model-name rules and two device rules. Each model_case row gives one
 * name and the answer expected from every name predicate, so one parameterized test runs all the
 * predicates on each row. Separate tests cover has_user_calibration over the device flag and chip
 * id, and normalize_manufacturer over near-miss spellings. The rows show that matching is exact:
 * case, trailing spaces and separators all count.
 */
#include "morvex/protocol/utils/model_rules.hpp"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace morvex::protocol;

// One row of the name table. The booleans follow the column order of the comment above the
// instantiation, and kvn_version is empty where no version applies.
struct model_case {
    std::string name;
    bool vcp;
    bool cal;
    bool non_kvn380_vcp;
    bool asc_frc;
    bool kz;
    std::string kvn_version;
};

// Lets googletest label each parameterized run by its model name instead of printing the raw
// struct.
void PrintTo(const model_case& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class model_classification : public ::testing::TestWithParam<model_case> {};

TEST_P(model_classification, follows_the_name_rules) {
    const auto& c = GetParam();
    EXPECT_EQ(is_vcp_model(c.name), c.vcp);
    EXPECT_EQ(is_cal_model(c.name), c.cal);
    EXPECT_EQ(is_non_kvn380_vcp_model(c.name), c.non_kvn380_vcp);
    EXPECT_EQ(has_asc_support(c.name), c.asc_frc);
    // ASC and FRC share one column because every row expects them to agree. Only the two KVN140
    // names have them.
    EXPECT_EQ(has_frc_support(c.name), c.asc_frc);
    EXPECT_EQ(has_kz_support(c.name), c.kz);
    // With a chip id, KZ support needs both the name rule and chip 91. Chip 90 is refused for
    // every name, and 347 (91 + 256) shows the id is not cut to its low byte.
    EXPECT_EQ(has_kz_support(c.name, 91), c.kz);
    EXPECT_FALSE(has_kz_support(c.name, 90));
    EXPECT_FALSE(has_kz_support(c.name, 91 + 256));
    // Versions come from the model part. KVN140 gives "100", and KVN280 or KVN280t gives "200"
    // with or without -CAL. KVN380 gives "300" only behind the VCP- prefix.
    EXPECT_EQ(get_kvn_version(c.name), c.kvn_version);
}

// name, vcp, cal, vcp but not KVN380, ASC/FRC, KZ, version
INSTANTIATE_TEST_SUITE_P(
    table, model_classification,
    ::testing::Values(
        model_case{"USB-KVN140", false, false, false, true, false, "100"},
        model_case{"VCP-KVN140", true, false, true, true, false, "100"},
        model_case{"USB-KVN140-CAL", false, true, false, false, false, ""},
        model_case{"USB-KVN140 ", false, false, false, false, false, ""},
        model_case{"usb-KVN140", false, false, false, false, false, ""},
        model_case{"USB-KVN280", false, false, false, false, true, "200"},
        model_case{"USB-KVN280t", false, false, false, false, true, "200"},
        model_case{"USB-KVN280-CAL", false, true, false, false, true, "200"},
        model_case{"USB-KVN280t-CAL", false, true, false, false, true, "200"},
        model_case{"VCP-KVN280", true, false, true, false, true, "200"},
        model_case{"VCP-KVN280t", true, false, true, false, true, "200"},
        model_case{"VCP-KVN280-CAL", true, true, true, false, true, "200"},
        model_case{"VCP-KVN280t-CAL", true, true, true, false, true, "200"},
        model_case{"USB-KVN280pt", false, false, false, false, false, ""},
        model_case{"USB-KVN380", false, false, false, false, false, ""},
        model_case{"USB-KVN380-CAL", false, true, false, false, false, ""},
        model_case{"VCP-KVN380", true, false, false, false, false, "300"},
        model_case{"VCP-KVN380-CAL", true, true, false, false, false, "300"},
        model_case{"USB-KVN380-cal", false, false, false, false, false, ""},
        model_case{"USB-KVN380-CAL ", false, false, false, false, false, ""},
        model_case{"USB-KVN110", false, false, false, false, false, ""},
        model_case{"VCP-GOS360-CAL", true, true, true, false, false, ""},
        model_case{"VCP-", true, false, true, false, false, ""},
        model_case{"-CAL", false, true, false, false, false, ""},
        model_case{"CAL", false, false, false, false, false, ""},
        model_case{"VCP", false, false, false, false, false, ""},
        model_case{"VCPKVN140", false, false, false, false, false, ""},
        model_case{"vcp-KVN140", false, false, false, false, false, ""},
        model_case{"", false, false, false, false, false, ""}));

struct calibration_case {
    bool device;
    std::uint16_t chip_id;
    bool expected;
};

// The flag alone decides nothing: with the device flag clear every row is false. With it set, the
// refused ids in the rows are 90, 91, 256, 262 and 265, bordered by the allowed 89, 92, 255 and
// 266.
TEST(model_rules, user_calibration_by_device_flag_and_chip) {
    const calibration_case cases[] = {
        {true, 0, true},     {true, 89, true},    {true, 90, false},  {true, 91, false},
        {true, 92, true},    {true, 255, true},   {true, 256, false}, {true, 262, false},
        {true, 265, false},  {true, 266, true},   {true, 65535, true}, {false, 0, false},
        {false, 89, false},  {false, 266, false}, {false, 91, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(has_user_calibration(c.device, c.chip_id), c.expected) << c.device << ", " << c.chip_id;
    }
}

// Only the spelling with a capital T and a final dot is rewritten to lower-case t. A missing dot,
// "Inc.", a trailing space or empty text come back unchanged.
TEST(model_rules, manufacturer_mends_only_the_exact_misspelling) {
    const std::pair<std::string, std::string> cases[] = {
        {"Morvex Technologies inc.", "Morvex technologies inc."},
        {"Morvex technologies inc.", "Morvex technologies inc."},
        {"Morvex Technologies inc", "Morvex Technologies inc"},
        {"Morvex Technologies Inc.", "Morvex Technologies Inc."},
        {"Morvex Technologies inc. ", "Morvex Technologies inc. "},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(normalize_manufacturer(text), expected) << '"' << text << '"';
    }
}

}  // namespace
