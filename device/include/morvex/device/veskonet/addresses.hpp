#pragma once

// How the hub manager ranks the addresses of one hub: link-local literals on a direct link
// first, then routable literals, then link-local literals reached through a router, then names.

#include <cstdint>
#include <string>

namespace morvex::device::veskonet {

bool is_link_local(const std::string& address);
// Both ends of a connection are link-local.
bool is_direct_link(const std::string& peer, const std::string& local);
// The local address the host would use towards an address literal (a UDP connect sends
// nothing); empty on any failure.
std::string local_address_towards(const std::string& host, std::uint16_t port);
bool probe_direct_link(const std::string& host, std::uint16_t port);
// 0 direct link-local literal, 1 routable literal, 2 other link-local literal, 3 name.
unsigned address_tier(const std::string& host, bool direct);
// Whether a is strictly preferred over b.
bool is_preferred_address(const std::string& a, bool direct_a, const std::string& b, bool direct_b);

}  // namespace morvex::device::veskonet
