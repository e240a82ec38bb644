/*
 * Builds random version-4 UUID text from two 64-bit draws of a shared Mersenne Twister, which is
 * seeded once from std::random_device.
 */
#include <cstdint>
#include <limits>
#include <random>

#include <fmt/format.h>

#include "morvex/common/string/strings.hpp"

namespace morvex::common {
namespace {

std::uint64_t draw() {
    static std::random_device device("default");
    static std::mt19937_64 generator(device());
    static std::uniform_int_distribution<std::uint64_t> distribution(0, std::numeric_limits<std::uint64_t>::max());
    return distribution(generator);
}

}  // namespace

std::string random_uuid() {
    const std::uint64_t hi = draw();
    const std::uint64_t lo = draw();
    // The version field's top nibble is forced to 4, and the clock-sequence byte lands in 0x80 to
    // 0xBF, which gives the 10 variant bits.
    return fmt::format("{:08x}-{:04x}-{:04x}-{:02x}{:02x}-{:012x}", hi & 0xFFFFFFFFu, (hi >> 32) & 0xFFFFu,
                       ((hi >> 48) & 0x0FFFu) + 0x4000u,  // version 4
                       ((lo >> 8) & 0x3Fu) + 0x80u,       // variant bits 10
                       lo & 0xFFu, (lo >> 16) & 0xFFFFFFFFFFFFu);
}

}  // namespace morvex::common
