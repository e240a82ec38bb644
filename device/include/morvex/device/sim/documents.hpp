#pragma once

// The simulated models and the JSON a simulated device hands to the vault: product, device and
// exhaustive documents when it first publishes, value patches afterwards.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace morvex::device::sim::utils {

// --- the simulated models -------------------------------------------------------------------

// The chip ids of a simulated model's channels, in channel order; empty for any other model.
std::vector<std::uint16_t> get_chip_ids(const std::string& model);
// A simulated model whose catalogue entry lists one channel key per chip id.
bool is_supported_model(const std::string& model);
// The keys of the model's channels that are not computed, in channel order; empty when the
// model is not supported.
std::vector<std::string> get_real_channel_keys(const std::string& model);

// --- documents ------------------------------------------------------------------------------
// `values` maps channel keys to the JSON of their current quantity. The device builders and the
// patches throw std::out_of_range for a model that the catalogue does not know.

nlohmann::json make_product_document(const std::string& model);
nlohmann::json make_exhaustive_product_document(const std::string& model);
nlohmann::json make_device_document(const std::string& serial, const std::string& model, const nlohmann::json& values,
                                    std::chrono::milliseconds publish_interval);
nlohmann::json make_exhaustive_device_document(const std::string& serial, const std::string& model,
                                               const nlohmann::json& values,
                                               std::chrono::milliseconds publish_interval);
// One replace of "/channels/{key}/value" per channel key that `values` holds, in channel order.
nlohmann::json make_device_patch(const std::string& model, const nlohmann::json& values);
// As the device patch, each replace followed by one of "/channels/{key}/uncalibrated_value".
nlohmann::json make_exhaustive_device_patch(const std::string& model, const nlohmann::json& values);

}  // namespace morvex::device::sim::utils
