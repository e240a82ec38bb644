#pragma once

// Emulated sensors as the tests and benchmarks make them: an identity and, for each channel, a
// chip id and the raw reading it answers; by default the temperature and humidity sensor that
// most of them emulate.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "morvex/testing/usb/sensor_model.hpp"

namespace morvex::testing::usb {

struct sensor_channel {
    std::uint8_t chip_id = 0;
    std::vector<std::uint8_t> raw;
};

// Chip 32 (temperature) reading 0x6666 and chip 25 (humidity) reading 0x8000.
std::vector<sensor_channel> temperature_humidity_channels();

// A sensor's identity (by default that of sensor_identity), its channels and how slowly it gives
// its strings. With designated initialisers: make_sensor({.serial = "234567", .product_id = 5}).
struct sensor_spec {
    std::string serial = sensor_identity{}.serial;
    std::uint16_t vendor_id = sensor_identity{}.vendor_id;
    std::uint16_t product_id = sensor_identity{}.product_id;
    std::uint16_t bcd_device = sensor_identity{}.bcd_device;
    std::string manufacturer = sensor_identity{}.manufacturer;
    std::string product = sensor_identity{}.product;
    std::vector<sensor_channel> channels = temperature_humidity_channels();
    // How long each string-descriptor request waits for its answer.
    std::chrono::milliseconds string_delay{0};
};

std::shared_ptr<sensor_model> make_sensor(const sensor_spec& spec);

}  // namespace morvex::testing::usb
