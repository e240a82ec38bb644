#pragma once

// The emulated USB bus of the USB benchmarks: umockdev's preload, under which they run, and the
// sensors they plug into it.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "morvex/testing/usb/sensor_model.hpp"

namespace morvex::bench {

constexpr std::uint8_t emulated_channels = 4;

// True when this process runs under umockdev-wrapper, whose preload redirects device files to
// the emulated bus. Otherwise it starts the same command line again under umockdev-wrapper, and
// returns false (saying so on standard error) only when that cannot start.
inline bool runs_under_umockdev(int argc, char** argv) {
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload != nullptr && std::strstr(preload, "umockdev") != nullptr) {
        return true;
    }
    std::vector<char*> args{const_cast<char*>("umockdev-wrapper")};
    args.insert(args.end(), argv, argv + argc);
    args.push_back(nullptr);
    ::execvp("umockdev-wrapper", args.data());
    fmt::print(stderr, "{}: cannot run under umockdev-wrapper\n", argv[0]);
    return false;
}

// The i-th emulated sensor (serial 100000 + i), answering every one of its channels.
inline std::shared_ptr<testing::usb::sensor_model> numbered_sensor(int i) {
    testing::usb::sensor_identity id;
    id.serial = fmt::format("{}", 100000 + i);
    auto model = std::make_shared<testing::usb::sensor_model>(id);
    model->set_chip_ids(std::vector<std::uint8_t>(emulated_channels, 30));
    for (std::uint8_t ch = 0; ch < emulated_channels; ++ch) {
        model->set_raw(ch, {0x12, 0x34, 0x56, 0x78});
    }
    return model;
}

}  // namespace morvex::bench
