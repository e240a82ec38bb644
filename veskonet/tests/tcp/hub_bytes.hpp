/*
 * Builds the exact byte streams a hub sends, so the reader and client tests can feed known input.
 * Integers are written most significant byte first, and doubles and floats are written through
 * their bit patterns. Serials are cut or padded to seven bytes. Each response builder joins these
 * pieces behind a leading code byte. device_description is shared by list_response and
 * device_connect, so the sizes the tests expect follow from its layout.
 */
#pragma once

// Response bytes as a hub sends them, built from the protocol's byte tables for the tests.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace morvex::veskonet::testing {

// Most significant byte first: be16(0x0102) gives {0x01, 0x02}.
inline bytes be16(std::uint16_t v) { return {std::uint8_t(v >> 8), std::uint8_t(v)}; }
inline bytes be32(std::uint32_t v) {
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}
// High half first: be64(256) gives six zero bytes, then 0x01, then 0x00.
inline bytes be64(std::uint64_t v) { return be32(std::uint32_t(v >> 32)) + be32(std::uint32_t(v)); }
inline bytes be_double(double d) {
    std::uint64_t bits;
    // memcpy takes the double's raw 8-byte pattern without any numeric conversion, and be64 then
    // orders those bytes.
    std::memcpy(&bits, &d, 8);
    return be64(bits);
}

inline bytes serial7(const std::string& serial) {
    bytes out(serial.begin(), serial.end());
    // resize both truncates and pads: "AB" becomes 'A', 'B' and five NULs, while an 8-character
    // serial loses its last character.
    out.resize(7, 0);
    return out;
}

inline bytes hello_response(const std::string& serial, const std::string& name) {
    // Five fixed bytes, the 7-byte serial, one length byte, then the name; the length is cast to a
    // byte, so names over 255 characters wrap.
    return bytes{0x00, 0x01, 0x02, 0x03, 0x04} + serial7(serial) + bytes{std::uint8_t(name.size())} + ascii(name);
}

// Header block, name, then the channel blocks, each followed by calibration points when flags
// have 0x10.
inline bytes device_description(const std::string& serial, std::uint32_t flags, const std::vector<std::uint16_t>& chips,
                                const std::string& name) {
    // The fixed part is 7 + 3 + 4 + 2 = 16 bytes before the name. With flags 0x10, two chips and
    // name "probe" the total is 16 + 5 + 2 * (2 + 48) = 121 bytes.
    bytes out = serial7(serial) + bytes{1, 2, 3} + be32(flags) +
                bytes{std::uint8_t(chips.size()), std::uint8_t(name.size())} + ascii(name);
    for (std::size_t i = 0; i < chips.size(); ++i) {
        out = out + be16(chips[i]);
        if (flags & 0x10) {
            for (int k = 0; k < 6; ++k) {
                // Six doubles per channel, valued i*10 + k, so channel 0 carries 0 to 5 and
                // channel 1 carries 10 to 15.
                out = out + be_double(double(i * 10 + k));
            }
        }
    }
    return out;
}

inline bytes list_response(const std::vector<bytes>& devices) {
    // The code byte and a one-byte device count; the descriptions follow back to back with no
    // separators.
    bytes out{0x01, std::uint8_t(devices.size())};
    for (const auto& d : devices) {
        out = out + d;
    }
    return out;
}

inline bytes subscribe_response(const std::string& serial, std::uint8_t error = 0) {
    return bytes{0x02, error} + serial7(serial);
}
inline bytes unsubscribe_response(const std::string& serial, std::uint8_t error = 0) {
    return bytes{0x03, error} + serial7(serial);
}
inline bytes device_connect(const std::string& serial, std::uint32_t flags, const std::vector<std::uint16_t>& chips,
                            const std::string& name = "") {
    // The word64 is fixed at 256, so a bare connect with no chips and no name is 1 + 8 + 16 = 25
    // bytes.
    return bytes{0x05} + be64(256) + device_description(serial, flags, chips, name);
}
inline bytes device_disconnect(const std::string& serial) { return bytes{0x06} + be64(256) + serial7(serial); }

// A float channel value: unit, type 0, the float's bits.
inline bytes float_block(std::uint8_t unit, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bytes{unit, 0} + be32(bits);
}

// No device or value counts are written: each device is its serial followed by one 6-byte block
// per value, with units numbered from 1. One device with two values therefore adds 7 + 12 = 19
// bytes.
inline bytes data_response(std::uint64_t word64, const std::vector<std::pair<std::string, std::vector<float>>>& devices) {
    bytes out = bytes{0x04} + be64(word64);
    for (const auto& [serial, values] : devices) {
        out = out + serial7(serial);
        for (std::size_t i = 0; i < values.size(); ++i) {
            out = out + float_block(std::uint8_t(i + 1), values[i]);
        }
    }
    return out;
}

}  // namespace morvex::veskonet::testing
