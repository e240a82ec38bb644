/*
 * Builds a shared sensor_model from a sensor_spec by copying its identity fields, then loading
 * each channel's raw bytes and chip id, and the string delay.
 */
#include "morvex/testing/usb/sensor_maker.hpp"

namespace morvex::testing::usb {

std::vector<sensor_channel> temperature_humidity_channels() { return {{32, {0x66, 0x66}}, {25, {0x80, 0x00}}}; }

std::shared_ptr<sensor_model> make_sensor(const sensor_spec& spec) {
    sensor_identity identity;
    identity.vendor_id = spec.vendor_id;
    identity.product_id = spec.product_id;
    identity.bcd_device = spec.bcd_device;
    identity.manufacturer = spec.manufacturer;
    identity.product = spec.product;
    identity.serial = spec.serial;
    auto model = std::make_shared<sensor_model>(identity);
    std::vector<std::uint8_t> chip_ids;
    // Channel i's chip id goes to position i of the list and its raw bytes to channel i, so vendor
    // requests selecting channel i by wValue's low byte see both.
    for (std::size_t i = 0; i < spec.channels.size(); ++i) {
        chip_ids.push_back(spec.channels[i].chip_id);
        model->set_raw(static_cast<std::uint8_t>(i), spec.channels[i].raw);
    }
    model->set_chip_ids(std::move(chip_ids));
    model->set_string_delay(spec.string_delay);
    return model;
}

}  // namespace morvex::testing::usb
