#pragma once

// The host's IPv4 networks that discovery probes: interfaces that are up and have a broadcast
// address (loopback and point-to-point links have none).

#include <string>
#include <vector>

#include <asio/ip/address_v4.hpp>

namespace morvex::veskonet::utils {

struct broadcast_interface {
    std::string name;
    asio::ip::address_v4 address;
    asio::ip::address_v4 netmask;
    asio::ip::address_v4 broadcast;

    // Whether an address lies in this interface's subnet.
    bool contains(const asio::ip::address_v4& other) const {
        return (other.to_uint() & netmask.to_uint()) == (address.to_uint() & netmask.to_uint());
    }
};

// Every IPv4 address of an interface that is up, marked broadcast-capable, not loopback and not
// point-to-point, in the order the system lists them; empty (error line) when the list cannot be
// read.
std::vector<broadcast_interface> get_broadcast_interfaces();

// The broadcast addresses of get_broadcast_interfaces(), in the same order, duplicates kept.
std::vector<asio::ip::address_v4> get_broadcast_addresses();

}  // namespace morvex::veskonet::utils
