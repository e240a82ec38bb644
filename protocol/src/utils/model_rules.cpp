/*
 * Decides which features and version a product has from its product name and chip id, and
 * normalizes the manufacturer string. Names are matched exactly and case-sensitively against the
 * fixed family lists, so a name with extra text or different case belongs to no family. The prefix
 * and suffix checks use vcp_prefix and cal_suffix.
 */
#include "morvex/protocol/utils/model_rules.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "morvex/common/string/strings.hpp"
#include "morvex/protocol/definitions/constants/serials.hpp"
#include "morvex/protocol/definitions/chip.hpp"

namespace morvex::protocol {
namespace {

constexpr std::array<std::string_view, 2> kvn140_family = {"USB-KVN140", "VCP-KVN140"};
constexpr std::array<std::string_view, 8> kvn280_family = {
    "USB-KVN280",     "USB-KVN280t",     "USB-KVN280-CAL", "USB-KVN280t-CAL",
    "VCP-KVN280",     "VCP-KVN280t",     "VCP-KVN280-CAL", "VCP-KVN280t-CAL"};
constexpr std::array<std::string_view, 2> kvn380_vcp_names = {"VCP-KVN380", "VCP-KVN380-CAL"};

constexpr std::uint16_t kz_chip_id = 91;
constexpr std::uint16_t filtered_co2_chip_id = 90;

constexpr std::string_view misspelt_vendor = "Morvex Technologies inc.";
constexpr std::string_view vendor = "Morvex technologies inc.";

// Linear search; the lists hold at most eight names.
template <std::size_t N>
bool is_one_of(const std::string& name, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

bool is_vcp_model(const std::string& product_name) { return common::starts_with(product_name, vcp_prefix); }

bool is_cal_model(const std::string& product_name) { return common::ends_with(product_name, cal_suffix); }

// True for VCP names other than the two KVN380 ones.
bool is_non_kvn380_vcp_model(const std::string& product_name) {
    return is_vcp_model(product_name) && !is_one_of(product_name, kvn380_vcp_names);
}

bool has_asc_support(const std::string& product_name) { return is_one_of(product_name, kvn140_family); }

bool has_frc_support(const std::string& product_name) { return is_one_of(product_name, kvn140_family); }

bool has_kz_support(const std::string& product_name) { return is_one_of(product_name, kvn280_family); }

// Needs both a KVN280 family name and chip id kz_chip_id; the name-only overload accepts any chip.
bool has_kz_support(const std::string& product_name, std::uint16_t chip_id) {
    return has_kz_support(product_name) && chip_id == kz_chip_id;
}

// Returns an empty string for names in no family.
std::string get_kvn_version(const std::string& product_name) {
    if (is_one_of(product_name, kvn140_family)) {
        return "100";
    }
    if (is_one_of(product_name, kvn280_family)) {
        return "200";
    }
    if (is_one_of(product_name, kvn380_vcp_names)) {
        return "300";
    }
    return {};
}

// True only when the device reports user calibration and the chip is not virtual,
// filtered_co2_chip_id or kz_chip_id.
bool has_user_calibration(bool device_has_user_calibration, std::uint16_t chip_id) {
    return device_has_user_calibration && !is_virtual_chip(chip_id) && chip_id != filtered_co2_chip_id &&
           chip_id != kz_chip_id;
}

// Only this exact spelling is replaced; other text is returned as given.
std::string normalize_manufacturer(const std::string& text) {
    return text == misspelt_vendor ? std::string(vendor) : text;
}

}  // namespace morvex::protocol
