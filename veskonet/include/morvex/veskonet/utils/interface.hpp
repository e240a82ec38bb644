#pragma once

// Interface tags with which the hub sources name themselves to the vault: the devices attached
// to a hub as "veskonet:<hub serial>", the hub itself as "lumivane:<host>:<port>". The bare
// words are tags too.

#include <cstdint>
#include <string>
#include <string_view>

namespace morvex::veskonet {

inline constexpr std::string_view veskonet_interface_word{"veskonet"};
inline constexpr std::string_view lumivane_interface_word{"lumivane"};

// The bare word for an empty hub serial, otherwise the word, a colon and the serial unchanged.
std::string make_veskonet_interface(const std::string& hub_serial);
// The bare word for an empty host (the port is then ignored), otherwise the word, a colon, the
// host unchanged, a colon and the port in decimal.
std::string make_lumivane_interface(const std::string& host, std::uint16_t port);

// True for the bare word, or the word followed by a colon and anything; byte-wise, case-sensitive.
bool is_veskonet_interface(const std::string& interface);
bool is_lumivane_interface(const std::string& interface);

}  // namespace morvex::veskonet
