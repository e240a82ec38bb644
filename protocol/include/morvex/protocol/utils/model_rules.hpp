#pragma once

// Questions asked about a product name: interface, calibration variant, CO2 command support,
// command-set version, per-channel user calibration and the spelling of the manufacturer.
// Names are compared byte for byte, case-sensitively.

#include <cstdint>
#include <string>

namespace morvex::protocol {

bool is_vcp_model(const std::string& product_name);
bool is_cal_model(const std::string& product_name);
// VCP models other than the KVN380 ones.
bool is_non_kvn380_vcp_model(const std::string& product_name);

// Automatic self-calibration commands.
bool has_asc_support(const std::string& product_name);
// Forced-recalibration command.
bool has_frc_support(const std::string& product_name);
// KZ command of the model.
bool has_kz_support(const std::string& product_name);
// KZ command of one channel: the model accepts it and the channel is the instant CO2 reading.
bool has_kz_support(const std::string& product_name, std::uint16_t chip_id);

// "100", "200" or "300" for the KVN families that report one; empty otherwise.
std::string get_kvn_version(const std::string& product_name);

// Whether a channel can carry user calibration on a device that supports it.
bool has_user_calibration(bool device_has_user_calibration, std::uint16_t chip_id);

// The manufacturer text with the one known misspelling of the vendor mended.
std::string normalize_manufacturer(const std::string& text);

}  // namespace morvex::protocol
