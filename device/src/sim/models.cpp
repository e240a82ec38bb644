/*
 * A fixed table of the models the simulator plays, joined with the protocol catalogue. A model
 * counts as supported only when both sources know it and list the same number of entries, so that
 * channel key i pairs with chip id i. The real channel keys are the catalogue keys whose paired
 * chip is not virtual.
 */
#include <map>

#include "morvex/device/sim/documents.hpp"
#include "morvex/protocol/definitions/chip.hpp"
#include "morvex/protocol/definitions/products/product_table.hpp"

namespace morvex::device::sim::utils {

namespace {

// The models the simulator can play, with their chip ids in channel order. 256 and up are the
// channels computed from the others (dew point, humidex, heat index, altitude).
const std::map<std::string, std::vector<std::uint16_t>>& model_chip_ids() {
    // A function-local static, built once on the first call.
    static const std::map<std::string, std::vector<std::uint16_t>> table{
        {"VCP-GOS360", {52}},
        {"VCP-WYL520", {21, 32, 25, 256, 257, 258, 262}},
    };
    return table;
}

const std::vector<std::string>* catalogue_keys(const std::string& model) {
    const auto found = protocol::product_channel_keys.find(model);
    return found == protocol::product_channel_keys.end() ? nullptr : &found->second;
}

}  // namespace

std::vector<std::uint16_t> get_chip_ids(const std::string& model) {
    const auto found = model_chip_ids().find(model);
    // An unknown model yields an empty vector, which is_supported_model treats as unsupported.
    return found == model_chip_ids().end() ? std::vector<std::uint16_t>{} : found->second;
}

bool is_supported_model(const std::string& model) {
    const auto chip_ids = get_chip_ids(model);
    const auto* keys = catalogue_keys(model);
    // Equal sizes are required because get_real_channel_keys indexes chip_ids by the position of
    // each key.
    return !chip_ids.empty() && keys != nullptr && keys->size() == chip_ids.size();
}

std::vector<std::string> get_real_channel_keys(const std::string& model) {
    if (!is_supported_model(model)) {
        return {};
    }
    const auto chip_ids = get_chip_ids(model);
    const auto& keys = *catalogue_keys(model);
    std::vector<std::string> real;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Keeps key i only when chip i is not virtual, preserving catalogue order.
        if (!protocol::is_virtual_chip(chip_ids[i])) {
            real.push_back(keys[i]);
        }
    }
    return real;
}

}  // namespace morvex::device::sim::utils
