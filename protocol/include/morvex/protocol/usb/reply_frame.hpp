#pragma once

// The frame of every vendor reply: byte 0 echoes the request code, the last byte is the XOR of
// every byte before it, and what lies between is the payload.

#include <cstdint>
#include <span>
#include <vector>

namespace morvex::protocol::usb {

inline constexpr std::size_t reply_capacity = 64;

bool is_valid_reply(std::uint8_t request, std::span<const std::uint8_t> reply);

// The payload of a valid reply; empty for an invalid one.
std::vector<std::uint8_t> reply_payload(std::uint8_t request, std::span<const std::uint8_t> reply);

}  // namespace morvex::protocol::usb
