#pragma once

// API v1 descriptions of a product model in JSON: the product document that every interface
// serves, and the exhaustive one with per-channel details for the WebSocket interface.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace morvex::protocol::api_v1 {

// Most channels a document describes: one per 8-bit channel position.
inline constexpr std::size_t max_document_channels = 256;

// Channels keyed by their API v1 name; channels the product table marks internal are left out.
// A chip-id list longer than max_document_channels is refused: "channels" stays empty.
nlohmann::json make_product_document(const std::string& product_name, const std::string& vendor,
                                     const std::string& model, bool usb, bool vcp,
                                     const std::vector<std::uint16_t>& chip_ids);

// Every channel, with flags, calibration and CO2 command details. Entry i of each flag list
// belongs to channel i; a missing entry reads as false.
nlohmann::json make_exhaustive_product_document(const std::string& product_name, const std::string& vendor,
                                                const std::string& model, bool usb, bool vcp,
                                                const std::vector<std::uint16_t>& chip_ids,
                                                const std::vector<bool>& has_user_calibration,
                                                const std::vector<bool>& has_set_user_calibration,
                                                const std::vector<bool>& has_user_calibration_input);

}  // namespace morvex::protocol::api_v1
